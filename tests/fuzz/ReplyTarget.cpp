/*
 * Calls each engine operation against a local HTTP server that plays back one raw reply, and
 * checks how the call ends. The constructor fills a table from operation name to a call with fixed
 * arguments, and setUp() starts the server that run() and recordRequests() depend on.
 * mutatePayload() splits a reply into head and body, damages one side or the framing between them,
 * and joins them again. run() hands the reply to the server, starts the operation as a coroutine
 * and turns the event loop until it ends. A value or a DescribedError passes; another exception,
 * or an operation that outlives the abort of its transfer, comes back as a message.
 */
#include "ReplyTarget.h"

#include "Mutator.h"

#include "engine/EngineClient.h"
#include "engine/TransferThread.h"
#include "engine/models/Album.h"
#include "engine/models/BackupEstimate.h"
#include "engine/models/Bookmarks.h"
#include "engine/models/CollectionStats.h"
#include "engine/models/ComputeProfile.h"
#include "engine/models/DupGroup.h"
#include "engine/models/DupReport.h"
#include "engine/models/EngineSettings.h"
#include "engine/models/FaceScanPayload.h"
#include "engine/models/FacesStatus.h"
#include "engine/models/ImageItem.h"
#include "engine/models/InterruptedPass.h"
#include "engine/models/Job.h"
#include "engine/models/JobsResponse.h"
#include "engine/models/LearnSummary.h"
#include "engine/models/LightroomInfo.h"
#include "engine/models/NameProposal.h"
#include "engine/models/OllamaModel.h"
#include "engine/models/OllamaStatus.h"
#include "engine/models/Person.h"
#include "engine/models/PhotoCollection.h"
#include "engine/models/SmartCollection.h"
#include "engine/models/UsageStats.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QNetworkReply>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>

// Answers every request with the one raw reply it was given, then closes the connection.
class ScriptedHttpServer : public QObject {
public:
    // Port 0 lets the system choose a free port, so port() has a meaning only after this
    // succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }
    // The reply is read at the moment a request is complete, so it has to be set before the
    // operation starts.
    void setReply(QByteArray reply) { m_reply = std::move(reply); }
    QByteArray lastRequest() const { return m_lastRequest; }

    ScriptedHttpServer()
    {
        // One signal may stand for several waiting connections, so the loop takes them until none
        // is left.
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Dropping the entry here clears what a half-sent request left behind; otherwise a
                // later socket at the same address would inherit those bytes. The socket is
                // deleted later because this runs inside its own signal.
                QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_pending.remove(socket);
                    socket->deleteLater();
                });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readRequest(socket); });
            }
        });
    }

private:
    void readRequest(QTcpSocket *socket)
    {
        // A request may come in several pieces, so the bytes gather per socket across calls. The
        // first piece creates the entry. The reference is valid until the entry is removed below,
        // which is why the request is copied out before that.
        QByteArray &seen = m_pending[socket];
        seen += socket->readAll();
        const qsizetype headEnd = seen.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // Stays 0 for a request without the header, which is then complete at its blank line. The
        // header name with its colon is 15 characters long, and trimming removes the carriage
        // return that splitting at line feeds leaves: "Content-Length: 2\r" gives 2.
        qsizetype length = 0;
        for (const QByteArray &line : seen.left(headEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (seen.size() < headEnd + 4 + length)
            return;
        m_lastRequest = seen.left(headEnd + 4 + length);
        m_pending.remove(socket);
        socket->write(m_reply);
        // Closing waits until the written reply has gone out. For a reply whose framing promises
        // more than it holds, this close is what marks its end.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_reply;
    QByteArray m_lastRequest;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

namespace {

// A reply that has not ended by then counts as stalled; once aborted it must end within endMs.
constexpr int stallMs = 2000;
constexpr int endMs = 10000;

// Awaits the task and drops its value, so that operations with different results fit the one
// Operation type. An exception passes through the co_await and reaches run() unchanged.
template <class T>
QCoro::Task<> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// Rewrites the value of a Content-Length line that is already there; a head without one comes back
// unchanged. Splitting at line feeds leaves a carriage return at the end of each line, so the new
// line needs its own to keep the line break whole.
QByteArray withContentLength(const QByteArray &head, qsizetype length)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines)
        if (line.toLower().startsWith("content-length:"))
            line = "Content-Length: " + QByteArray::number(length) + '\r';
    return lines.join('\n');
}

// Frames the body as valid chunks of 1 to 64 bytes, with sizes in hexadecimal. For a body of 100
// bytes, draws of 63 and 49 give a first chunk of 64 bytes, announced as "40", and then the
// remaining 36, announced as "24". An empty body yields just the closing zero chunk.
QByteArray chunked(const QByteArray &body, Mutator &mutator)
{
    QByteArray out;
    for (qsizetype at = 0; at < body.size();) {
        const qsizetype size = qMin(body.size() - at, qsizetype(1 + mutator.below(64)));
        out += QByteArray::number(size, 16) + "\r\n" + body.mid(at, size) + "\r\n";
        at += size;
    }
    return out + "0\r\n\r\n";
}

} // namespace

ReplyTarget::ReplyTarget()
{
    // Every input is one reply to one try: a resend would meet the same damaged reply again and
    // stand for nothing here (the resends are tried on their own).
    EngineClient::setResendBound(std::chrono::milliseconds(0));
    using C = const EngineClient &;
    // Captured by copy below, because the stored calls outlive this constructor.
    const QList<qint64> ids{1, 2, 3};
    std::map<QString, Operation> &ops = m_operations;
    // The name is both the selector given to run() and the file name used by recordRequests(), so
    // it must be usable as a file name. The arguments are fixed because the reply is what varies,
    // but they do shape the recorded requests: changing one changes the seed written for it.
    ops["images"] = [](C c) { return discard(c.images(QStringLiteral("name"), 1, std::nullopt, 100, 0)); };
    ops["image"] = [](C c) { return discard(c.image(1)); };
    ops["stats"] = [](C c) { return discard(c.stats(1)); };
    ops["search"] = [](C c) { return discard(c.search(QStringLiteral("dog"))); };
    ops["imageDescription"] = [](C c) { return discard(c.imageDescription(1)); };
    ops["lightroomInfo"] = [](C c) { return discard(c.lightroomInfo(1)); };
    ops["setDecision"] = [](C c) { return discard(c.setDecision(1, QStringLiteral("keep"), 3)); };
    ops["learn"] = [](C c) { return discard(c.learn()); };
    ops["addSource"] = [](C c) { return discard(c.addSource(QStringLiteral("/photos"), QStringLiteral("import"), 1, false, true)); };
    ops["sidecarCount"] = [](C c) { return discard(c.sidecarCount(QStringLiteral("/photos"))); };
    ops["reindex"] = [](C c) { return discard(c.reindex({QStringLiteral("/photos/a.jpg")})); };
    // This operation yields no value, so its task already has the stored type and needs no
    // discard(). The same holds for the other entries that return their call directly.
    ops["setSourceRefs"] = [](C c) { return c.setSourceRefs({{QStringLiteral("/p/a.jpg"), QStringLiteral("applephotos:x")}}); };
    ops["deleteImages"] = [ids](C c) { return c.deleteImages(ids); };
    ops["rotate"] = [](C c) { return discard(c.rotate(1, true)); };
    ops["develop"] = [](C c) { return discard(c.develop(1, true)); };
    ops["collections"] = [](C c) { return discard(c.collections()); };
    ops["createCollection"] = [](C c) { return discard(c.createCollection(QStringLiteral("New"), 0)); };
    ops["renameCollection"] = [](C c) { return c.renameCollection(1, QStringLiteral("Name")); };
    ops["moveCollection"] = [](C c) { return c.moveCollection(2, 1); };
    ops["deleteCollection"] = [](C c) { return c.deleteCollection(1); };
    ops["lockCollection"] = [](C c) { return discard(c.lockCollection(1, QStringLiteral("lock"), QStringLiteral("POST"), QStringLiteral("pw"))); };
    ops["unlockCollection"] = [](C c) { return c.unlockCollection(1, QStringLiteral("pw")); };
    ops["relockCollection"] = [](C c) { return c.relockCollection(1); };
    ops["smartCollections"] = [](C c) { return discard(c.smartCollections()); };
    ops["createSmartCollection"] = [](C c) { return discard(c.createSmartCollection(QStringLiteral("S"), QStringLiteral("kept"), 1, 2, QStringLiteral("q"))); };
    ops["renameSmartCollection"] = [](C c) { return c.renameSmartCollection(1, QStringLiteral("S")); };
    ops["deleteSmartCollection"] = [](C c) { return c.deleteSmartCollection(1); };
    ops["bookmarks"] = [](C c) { return discard(c.bookmarks(1)); };
    ops["setBookmark"] = [](C c) { return c.setBookmark(1, QStringLiteral("photo"), QStringLiteral("3")); };
    ops["albums"] = [](C c) { return discard(c.albums()); };
    ops["createAlbum"] = [](C c) { return discard(c.createAlbum(QStringLiteral("A"), 0)); };
    ops["renameAlbum"] = [](C c) { return c.renameAlbum(1, QStringLiteral("A")); };
    ops["deleteAlbum"] = [](C c) { return c.deleteAlbum(1); };
    ops["moveAlbum"] = [](C c) { return c.moveAlbum(2, 1); };
    ops["addToAlbum"] = [ids](C c) { return discard(c.addToAlbum(1, ids, std::nullopt)); };
    ops["albumFileIDs"] = [](C c) { return discard(c.albumFileIDs(1)); };
    ops["startDedupScan"] = [](C c) { return discard(c.startDedupScan(1)); };
    ops["dedupReport"] = [](C c) { return discard(c.dedupReport(std::nullopt)); };
    ops["dedupGroups"] = [](C c) { return discard(c.dedupGroups(0, 50, std::nullopt)); };
    ops["markDuplicates"] = [ids](C c) { return c.markDuplicates(ids, QStringLiteral("delete")); };
    ops["dismissDuplicates"] = [ids](C c) { return c.dismissDuplicates(1, ids); };
    ops["clearDuplicates"] = [](C c) { return c.clearDuplicates(std::nullopt); };
    ops["persons"] = [](C c) { return discard(c.persons(std::nullopt)); };
    ops["imagePeople"] = [](C c) { return discard(c.imagePeople(1)); };
    ops["personPhotos"] = [](C c) { return discard(c.personPhotos(1, std::nullopt)); };
    ops["personSuggestions"] = [](C c) { return discard(c.personSuggestions(1, 5, true, false, 0.5)); };
    ops["nameProposals"] = [](C c) { return discard(c.nameProposals(0.4)); };
    ops["consolidatePersons"] = [](C c) { return discard(c.consolidatePersons(0.3)); };
    ops["splitPerson"] = [](C c) { return discard(c.splitPerson(1, 2, QStringLiteral("N"))); };
    ops["renamePerson"] = [](C c) { return c.renamePerson(1, QStringLiteral("N")); };
    ops["deletePerson"] = [](C c) { return c.deletePerson(1); };
    ops["mergePerson"] = [](C c) { return c.mergePerson(1, 2); };
    ops["dismissPerson"] = [](C c) { return c.dismissPerson(1, 2); };
    ops["facesStatus"] = [](C c) { return discard(c.facesStatus()); };
    ops["startFaceScan"] = [ids](C c) { return discard(c.startFaceScan(ids)); };
    ops["importFaces"] = [](C c) { return c.importFaces(FaceScanPayload{{{QStringLiteral("human"), 0, {}}}, 1, std::nullopt}); };
    ops["setThrottle"] = [](C c) { return c.setThrottle(QStringLiteral("moderate"), true); };
    ops["pendingPasses"] = [](C c) { return discard(c.pendingPasses()); };
    ops["resumePendingPasses"] = [ids](C c) { return c.resumePendingPasses(ids); };
    ops["jobs"] = [](C c) { return discard(c.jobs()); };
    ops["job"] = [](C c) { return discard(c.job(1)); };
    ops["jobAction"] = [](C c) { return c.jobAction(1, QStringLiteral("hold")); };
    ops["cancelJob"] = [](C c) { return c.cancelJob(1); };
    ops["reorderJobs"] = [ids](C c) { return c.reorderJobs(ids); };
    ops["setJobsPaused"] = [](C c) { return c.setJobsPaused(true); };
    ops["setJobConcurrency"] = [](C c) { return c.setJobConcurrency(2); };
    ops["clearFinishedJobs"] = [](C c) { return c.clearFinishedJobs(); };
    ops["ollamaStatus"] = [](C c) { return discard(c.ollamaStatus()); };
    ops["startOllama"] = [](C c) { return discard(c.startOllama()); };
    ops["checkVisionModel"] = [](C c) { return discard(c.checkVisionModel(QStringLiteral("m:7b"))); };
    ops["models"] = [](C c) { return discard(c.models()); };
    ops["pullModel"] = [](C c) { return discard(c.pullModel(QStringLiteral("m:7b"))); };
    ops["startExport"] = [ids](C c) { return discard(c.startExport(QStringLiteral("/out"), QStringLiteral("jpeg"), 90, std::nullopt, ids)); };
    ops["exportEstimate"] = [](C c) { return discard(c.exportEstimate(1, std::nullopt)); };
    ops["saveLibraryAs"] = [](C c) { return c.saveLibraryAs(QStringLiteral("/elsewhere/L.korimbel")); };
    ops["settings"] = [](C c) { return discard(c.settings()); };
    ops["saveSettings"] = [](C c) { return discard(c.saveSettings(EngineSettings::placeholder())); };
    ops["usage"] = [](C c) { return discard(c.usage()); };
    ops["computeProfile"] = [](C c) { return discard(c.computeProfile()); };
    ops["applePhotosIDs"] = [](C c) { return discard(c.applePhotosIDs()); };
}

// Defined here, where ScriptedHttpServer is a complete type; the unique_ptr in the header could
// not delete it from the forward declaration alone.
ReplyTarget::~ReplyTarget() = default;

// Must succeed before run() is called. The message is written on failure only.
bool ReplyTarget::setUp(QString *message)
{
    m_server = std::make_unique<ScriptedHttpServer>();
    if (!m_server->listen()) {
        *message = QStringLiteral("cannot listen on 127.0.0.1");
        return false;
    }
    return true;
}

// The names come in the sorted order of the map, so the list is the same on each run.
QStringList ReplyTarget::selectors() const
{
    QStringList names;
    for (const auto &[name, operation] : m_operations)
        names.append(name);
    return names;
}

// The head keeps one of the two line breaks that end it. Header lines can therefore be appended
// directly, and the final join supplies the blank line: with nothing changed, the result equals
// the payload. A payload without a blank line has no parts to treat separately and is damaged as
// plain bytes.
QByteArray ReplyTarget::mutatePayload(const QByteArray &payload, const QByteArray &otherPayload, Mutator &mutator)
{
    const qsizetype headEnd = payload.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return mutator.mutateBytes(payload);
    QByteArray head = payload.left(headEnd + 2); // ends with one line break
    QByteArray body = payload.mid(headEnd + 4);
    const qsizetype otherEnd = otherPayload.indexOf("\r\n\r\n");
    const QByteArray otherBody = otherEnd < 0 ? QByteArray() : otherPayload.mid(otherEnd + 4);
    // Besides common codes, the list has 204 and 304, which carry no body in HTTP although one may
    // still follow here, the interim codes 100 and 101, and values such as -1 that are no status
    // code at all.
    static const char *const statuses[] = {"200 OK", "201 Created", "204 No Content", "206 Partial", "299 X", "300 X",
                                           "301 Moved", "302 Found", "304 Not Modified", "307 Temporary", "400 Bad",
                                           "401 Unauthorized", "404 Not Found", "409 Conflict", "500 Error", "503 X",
                                           "100 Continue", "101 Switching", "199 X", "600 X", "999 X", "-1 X", "0 X"};
    // Four draws in ten damage the body under a correct length, so that the damage is met when the
    // JSON is read and not as a broken transfer. The other six kinds get one draw each.
    switch (mutator.below(10)) {
    case 0: case 1: case 2: case 3: // a damaged body that the head describes correctly
        body = mutator.mutate(body, otherBody);
        head = withContentLength(head, body.size());
        break;
    case 4: // a damaged body under the old Content-Length
        body = mutator.mutate(body, otherBody);
        break;
    case 5: // a damaged status line or header
        head = mutator.mutateBytes(head);
        break;
    case 6: { // another status
        // Always found, since the head was cut to end with a line break. The whole status line up
        // to there is replaced.
        const qsizetype lineEnd = head.indexOf("\r\n");
        head.replace(0, lineEnd, QByteArray("HTTP/1.1 ") + statuses[mutator.below(std::size(statuses))]);
        // Added whatever status was drawn, so a Location also appears beside codes that do not
        // redirect.
        if (mutator.chance(30))
            head += "Location: http://127.0.0.1:1/elsewhere\r\n";
        break;
    }
    case 7: // a lying Content-Length
        // The bound gives 0 to twice the size plus one: a body of 10 bytes is announced with 0 to
        // 21, so too short, too long and by chance right. An empty body is announced with 0 or 1.
        head = withContentLength(head, qsizetype(mutator.below(quint64(body.size()) * 2 + 2)));
        break;
    case 8: { // chunked instead
        // The old length goes, so that the chunks alone frame the body. The head ends with a line
        // break, which survives the split and join as an empty last item, so the new header starts
        // on its own line.
        QList<QByteArray> lines = head.split('\n');
        lines.removeIf([](const QByteArray &line) { return line.toLower().startsWith("content-length:"); });
        head = lines.join('\n') + "Transfer-Encoding: chunked\r\n";
        body = chunked(body, mutator);
        // Half of these replies keep valid framing; in the other half the damage may hit a chunk
        // size, a line break or the data.
        if (mutator.chance(50))
            body = mutator.mutateBytes(body);
        break;
    }
    default: // the connection cut part-way
        // The whole reply has two bytes more than head and body together, and the largest cut
        // keeps one more, so at least one byte is missing. A draw of 0 leaves an empty reply: the
        // connection just closes.
        return (head + "\r\n" + body).left(qsizetype(mutator.below(quint64(head.size() + body.size()) + 2)));
    }
    return head + "\r\n" + body;
}

// Returns nothing when the operation ended acceptably, otherwise the text of the failure. The
// payload is sent as it stands.
std::optional<QString> ReplyTarget::run(const QString &selector, const QByteArray &payload)
{
    m_server->setReply(payload);
    const EngineClient client(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server->port())));
    bool finished = false;
    std::exception_ptr error;
    // The references this lambda captures live in the lambda object, not in the coroutine's frame,
    // so it has a name and stays in scope while the coroutine runs. Called as a temporary, it
    // would leave the coroutine with dangling captures after its first suspension.
    auto call = [&]() -> QCoro::Task<> {
        // Whatever is thrown is kept for later, so that finished is set on this path too and the
        // wait below can end. A selector missing from the table makes at() throw here and is
        // reported like any other unexpected exception.
        try {
            co_await m_operations.at(selector)(client);
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
    };
    // The task starts at once and runs to its first suspension, so it may already have finished
    // when this returns.
    QCoro::Task<> running = call();
    // The server answers from signal handlers, which need the event loop; sleeping here would keep
    // the reply from being sent.
    const auto waitUpTo = [&](int ms) {
        QDeadlineTimer deadline(ms);
        while (!finished && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    // A stall is counted but is no failure in itself: what matters is whether the operation ends
    // after the abort.
    waitUpTo(stallMs);
    if (!finished) {
        // Qt's client does not notice a connection closed inside chunked framing and waits for its
        // transfer timeout (60 s). Aborting stands in for that timeout: the operation must then end.
        ++m_stalls;
        for (QNetworkReply *reply : EngineClient::network().findChildren<QNetworkReply *>())
            reply->abort();
        TransferThread::abortAll();
        // Both waits together take about 12 s, which stays below the 20 s of inputTimeoutMs().
        waitUpTo(endMs);
        if (!finished)
            return QStringLiteral("the operation did not end when its transfer was aborted");
    }
    if (!error)
        return std::nullopt;
    // Rethrown to sort the error by type. The first handler that fits is taken, so DescribedError
    // stands ahead of the wider std::exception.
    try {
        std::rethrow_exception(error);
    } catch (const DescribedError &) {
        // Every failure an operation may report: callers show its description.
    } catch (const std::exception &other) {
        return QStringLiteral("an error callers cannot describe: %1").arg(QString::fromUtf8(other.what()));
    } catch (...) {
        return QStringLiteral("an exception that is not an error");
    }
    return std::nullopt;
}

std::optional<QString> ReplyTarget::tearDown()
{
    std::printf("fuzz replies: %lld inputs stalled until their transfer was aborted\n", m_stalls);
    return std::nullopt;
}

// Starts its own server, so no earlier setUp() is needed. Returns 0 when each file could be
// opened, and 2 when the server, the folder or a file failed. How an operation ends is ignored, as
// the request is what counts.
int ReplyTarget::recordRequests(const QString &dir)
{
    QString message;
    if (!setUp(&message) || !QDir().mkpath(dir))
        return 2;
    // The port differs from run to run. Putting a placeholder in its place keeps the recorded
    // files independent of it, and RequestTarget::withHost() fills in the address of its own
    // engine.
    const QByteArray host = "127.0.0.1:" + QByteArray::number(m_server->port());
    for (const auto &[name, operation] : m_operations) {
        m_server->setReply("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
        run(name, {});
        QFile file(QDir(dir).filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return 2;
        file.write("request\n" + m_server->lastRequest().replace(host, "{host}"));
    }
    return 0;
}
