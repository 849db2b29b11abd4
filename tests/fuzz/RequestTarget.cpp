/*
 * Sends raw HTTP requests to an engine process running in a temporary folder and checks that it
 * survives them and keeps its data. setUp() writes photos, starts the engine, has it import them,
 * and then opens the catalog read-only and records the files outside the library; the later checks
 * compare against that state. mutatePayload() damages a seed while its placeholders are still in
 * it, and run() fills them in just before sending. After each request the engine must still be
 * alive and able to answer, and a refused one must have left the catalog as it was. tearDown()
 * stops the engine and then checks the catalog and the outside files.
 */
#include "RequestTarget.h"

#include "Mutator.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <sys/socket.h>

namespace {

constexpr int replyTimeoutMs = 10000;


// A few small photos, different enough to be scored and grouped.
bool writePhotos(const QString &dir)
{
    QDir().mkpath(dir);
    for (int i = 0; i < 4; ++i) {
        // The widths are 160, 176, 192 and 208, and the red ramp gets steeper with i: at x = 100
        // the first photo has 100 and the last 400 % 256 = 144.
        QImage image(160 + 16 * i, 120, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb((x * (i + 1)) % 256, (y * 3 + i * 40) % 256, ((x + y) * 2) % 256));
        if (!image.save(QDir(dir).filePath(QStringLiteral("photo_%1.jpg").arg(i)), "JPEG", 85))
            return false;
    }
    return true;
}

// Index of the blank line that ends the head, or -1 while there is none. The body starts 4 bytes
// after it.
qsizetype headerEnd(const QByteArray &data)
{
    return data.indexOf("\r\n\r\n");
}

// Rewrites each Content-Length line, or appends one when there is none and the length is above 0.
// The head must be empty or end with a line break, or the appended header would run into the last
// line. A request without a body and without the header thus stays free of it.
QByteArray setContentLength(const QByteArray &head, qsizetype length)
{
    QList<QByteArray> lines = head.split('\n');
    bool found = false;
    for (QByteArray &line : lines) {
        if (line.toLower().startsWith("content-length:")) {
            line = "Content-Length: " + QByteArray::number(length) + '\r';
            found = true;
        }
    }
    QByteArray out = lines.join('\n');
    if (!found && length > 0)
        out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    return out;
}

// Serves requests and replies alike. A missing or unreadable value counts as 0, and of several
// such lines the last one decides.
qsizetype contentLength(const QByteArray &head)
{
    qsizetype length = 0;
    for (const QByteArray &line : head.split('\n'))
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    return length;
}

// Whether the request is whole as far as this side can tell: its head, and as much body as it
// announces.
bool isComplete(const QByteArray &request)
{
    // With the blank line at 50 and 60 bytes in all, 60 - 50 - 4 = 6 bytes of body are there,
    // enough for an announced length of up to 6. Content-Length is the sole measure: a chunked
    // request counts as complete once its head is.
    const qsizetype end = headerEnd(request);
    return end >= 0 && request.size() - end - 4 >= contentLength(request.left(end));
}

// The stacks of a process that stopped answering, when a debugger is at hand.
QString threadStacks(qint64 pid)
{
    QProcess gdb;
    gdb.start(QStringLiteral("gdb"), {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"),
                                      QStringLiteral("-ex"), QStringLiteral("thread apply all bt 30")});
    // Also false when gdb could not be started, so without a debugger the report simply lacks the
    // stacks.
    if (!gdb.waitForFinished(60000))
        return {};
    return QString::fromLocal8Bit(gdb.readAllStandardOutput());
}

} // namespace

RequestTarget::RequestTarget() = default;

// Covers the runs that did not get through tearDown(), among them a failed setUp(), where the
// engine may not exist yet.
RequestTarget::~RequestTarget()
{
    if (m_engine && m_engine->state() != QProcess::NotRunning) {
        m_engine->kill();
        m_engine->waitForFinished(5000);
    }
    // The member has to let go of the connection first: removing one that is still referenced
    // makes Qt warn and leaves the queries on it unusable.
    m_catalog = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fuzz-catalog"));
}

// The order matters: the catalog is opened after the engine has created it, and the outside files
// are recorded last, so that what the start and the import left there belongs to the starting
// state. On failure the message says which step it was.
bool RequestTarget::setUp(QString *message)
{
    if (!m_root.isValid()) {
        *message = QStringLiteral("no temporary folder");
        return false;
    }
    const QDir root(m_root.path());
    m_library = root.filePath(QStringLiteral("library.korimbel"));
    const QString photos = root.filePath(QStringLiteral("photos"));
    if (!writePhotos(photos)) {
        *message = QStringLiteral("cannot write the photos");
        return false;
    }
    // The engine's own places are inside the watched folder, so that a stray write there shows.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each variable gets its own folder, made beforehand, so a changed file's path tells which
    // place was written to.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "TMPDIR"}) {
        const QString dir = root.filePath(QStringLiteral("env/") + QLatin1String(name));
        QDir().mkpath(dir);
        environment.insert(QLatin1String(name), dir);
    }
    environment.insert(QStringLiteral("OLLAMA_HOST"), QStringLiteral("127.0.0.1:9")); // nothing answers there
    // Port 0: the engine takes a free port and says which in its log.
    m_port = 0;
    m_engine = std::make_unique<QProcess>();
    m_engine->setProcessEnvironment(environment);
    // waitForHealth() finds the port in this log, and outsideFiles() leaves it out because it
    // keeps growing.
    m_engine->setStandardOutputFile(root.filePath(QStringLiteral("engine.log")));
    m_engine->setStandardErrorFile(root.filePath(QStringLiteral("engine.log")));
    // KORIMBEL_BIN_DIR has to name the folder of the executable; unset, the path would be
    // /korimbel.
    m_engine->start(qEnvironmentVariable("KORIMBEL_BIN_DIR") + QStringLiteral("/korimbel"),
                    {QStringLiteral("serve"), QStringLiteral("-addr"), QStringLiteral("127.0.0.1:0"), m_library});
    // A started process is not yet a serving one. waitForHealth() also sets m_port, without which
    // no request below could be addressed.
    if (!m_engine->waitForStarted(10000) || !waitForHealth(30000)) {
        *message = QStringLiteral("the stand-in engine did not start: %1").arg(standinLog());
        return false;
    }
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("path"), photos},
                                                      {QStringLiteral("purpose"), QStringLiteral("import")}})
                                .toJson(QJsonDocument::Compact);
    // The body already holds the real path, so its length is final and withHost() has just the
    // host to fill in.
    const Exchange import = exchange(withHost("POST /api/sources HTTP/1.1\r\nHost: {host}\r\nContent-Type: application/json\r\n"
                                              "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body),
                                     replyTimeoutMs);
    if (import.status != 200) {
        *message = QStringLiteral("the import was refused: %1").arg(QString::fromUtf8(import.body));
        return false;
    }
    // The import has to be over before fuzzing begins: unfinished jobs would keep run() from
    // judging catalog changes, and files still being written would blur the starting state.
    QDeadlineTimer deadline(120000);
    while (jobsBusy()) {
        if (deadline.hasExpired()) {
            *message = QStringLiteral("the import did not finish");
            return false;
        }
        QThread::msleep(100);
    }
    // The connection has a name of its own, under which the destructor removes it.
    m_catalog = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz-catalog"));
    m_catalog.setDatabaseName(QDir(m_library).filePath(QStringLiteral("catalog.sqlite")));
    // Read-only, so the checks cannot alter what they check. The timeout lets a read wait up to 5
    // s for a lock held by the engine before it fails.
    m_catalog.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_catalog.open()) {
        *message = QStringLiteral("cannot read the catalog: %1").arg(m_catalog.lastError().text());
        return false;
    }
    m_outsideBefore = outsideFiles();
    return true;
}

// The last 4000 bytes, or nothing when the log cannot be opened. The line with the port has to be
// within them when waitForHealth() looks.
QString RequestTarget::standinLog() const
{
    QFile log(QDir(m_root.path()).filePath(QStringLiteral("engine.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll().right(4000));
}

// Works on the raw text, so damaged requests pass through too; without a blank line the whole
// request is treated as head. The host is filled in there alone, the photo folder in both parts.
QByteArray RequestTarget::withHost(QByteArray request) const
{
    // The seeds name the engine's address and the photo folder by placeholders; a body's
    // Content-Length grows by what its placeholders grew, so that a length that lied still lies.
    const qsizetype end = headerEnd(request);
    QByteArray head = end < 0 ? request : request.left(end + 4);
    QByteArray body = end < 0 ? QByteArray() : request.mid(end + 4);
    const QByteArray host = "127.0.0.1:" + QByteArray::number(m_port);
    const QByteArray photos = QDir(m_root.path()).filePath(QStringLiteral("photos")).toUtf8();
    head.replace("{host}", host).replace("{photos}", photos);
    const qsizetype before = body.size();
    body.replace("{photos}", photos);
    // If the 8 characters of {photos} become a path of 30, the body grows by 22. A true length of
    // 40 becomes 62, and one that lied with 45 becomes 67, still 5 too many.
    if (body.size() != before) {
        QList<QByteArray> lines = head.split('\n');
        for (QByteArray &line : lines) {
            bool number = false;
            // Read before the header name is checked, so for other lines the result is
            // meaningless; the condition below discards it. Its upper bound also keeps the sum far
            // from overflow.
            const qint64 told = line.mid(15).trimmed().toLongLong(&number);
            // A length that is no number, or one far beyond any body, stays as it was.
            if (line.toLower().startsWith("content-length:") && number && told >= 0 && told < (qint64(1) << 40))
                line = "Content-Length: " + QByteArray::number(told + body.size() - before) + '\r';
        }
        head = lines.join('\n');
    }
    return head + body;
}

// Uses a new connection for each request, so the remains of a damaged one cannot spill into the
// next. It ends in one of three ways: a whole reply with status and body, closed set when the
// connection ended before that, or neither when time ran out or no connection came about.
// Connecting, writing and reading each get the full timeout, so a call may take longer than
// timeoutMs.
RequestTarget::Exchange RequestTarget::exchange(const QByteArray &request, int timeoutMs) const
{
    Exchange result;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    if (!socket.waitForConnected(timeoutMs))
        return result;
    socket.write(request);
    socket.waitForBytesWritten(timeoutMs);
    // An incomplete request is followed by the end of the stream, which the engine must take as
    // such, not wait on. A complete one keeps the connection open: the engine may answer late.
    if (!isComplete(request))
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    QByteArray reply;
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qsizetype end = headerEnd(reply);
        if (end >= 0) {
            // A reply without the header counts as having no body and is complete once its head is
            // in; whatever follows is dropped.
            const qsizetype length = contentLength(reply.left(end));
            if (reply.size() >= end + 4 + length) {
                // The second word of the status line: "HTTP/1.1 404 Not Found" gives 404. A first
                // line without a number there gives 0, which run() takes neither for a refusal nor
                // for silence.
                const QList<QByteArray> status = reply.left(reply.indexOf("\r\n")).split(' ');
                result.status = status.value(1).toInt();
                result.body = reply.mid(end + 4, length);
                return result;
            }
        }
        // Checked after the parsing above, so a reply that arrives together with the close still
        // counts as a reply. Bytes waiting in the socket are read first.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) {
            result.closed = true;
            return result;
        }
        if (deadline.hasExpired())
            return result;
        // The deadline may pass between the check above and this call, hence the minimum of 1 ms.
        // The wait also fails when the other side closes, and the second branch then collects what
        // is left.
        if (socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            reply += socket.readAll();
        else if (socket.state() != QAbstractSocket::ConnectedState)
            reply += socket.readAll();
    }
}

// Works in two stages: it reads the port from the log while m_port is 0, then asks for /healthz
// until that gives 200. Called again from run(), it goes straight to the second stage. An engine
// that has ended gives false at once, without using up the timeout.
bool RequestTarget::waitForHealth(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The multiline option lets ^ and $ match at each line of the log; without it the pattern
    // would have to fit the text as a whole.
    static const QRegularExpression listening(QStringLiteral("^korimbel: serving .* port (\\d+)$"), QRegularExpression::MultilineOption);
    while (!deadline.hasExpired()) {
        if (m_engine->state() == QProcess::NotRunning)
            return false;
        if (m_port == 0) {
            if (const QRegularExpressionMatch said = listening.match(standinLog()); said.hasMatch())
                m_port = quint16(said.captured(1).toUInt());
            QThread::msleep(50);
            continue;
        }
        // The shorter limit leaves time for further tries when one request hangs.
        if (exchange(withHost("GET /healthz HTTP/1.1\r\nHost: {host}\r\n\r\n"), 2000).status == 200)
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Asks over HTTP, because setUp() calls it before the catalog is open.
bool RequestTarget::jobsBusy() const
{
    const Exchange jobs = exchange(withHost("GET /api/jobs HTTP/1.1\r\nHost: {host}\r\n\r\n"), replyTimeoutMs);
    const QJsonArray list = QJsonDocument::fromJson(jobs.body).object().value(QStringLiteral("jobs")).toArray();
    for (const QJsonValue &job : list) {
        const QString state = job.toObject().value(QStringLiteral("state")).toString();
        if (state == u"queued" || state == u"running")
            return true;
    }
    // Without a proper answer the jobs count as busy, so that setUp() goes on waiting instead of
    // taking an error for the end of the import.
    return jobs.status != 200;
}

bool RequestTarget::jobsRunning()
{
    // If the catalog cannot be read, jobs count as running. run() then leaves a change unjudged
    // rather than blaming the request for it.
    QSqlQuery query(m_catalog);
    // A held job goes back to the queue by itself when its hold ends, which writes to the catalog too.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM jobs WHERE state IN ('queued', 'running', 'held')")) || !query.next())
        return true;
    return query.value(0).toLongLong() > 0;
}

// Describes the jobs for a failure message, as "3 scan queued, 4 scan held" would; empty when the
// query fails.
QString RequestTarget::jobRows()
{
    QSqlQuery query(m_catalog);
    QStringList rows;
    if (query.exec(QStringLiteral("SELECT id, kind, state FROM jobs ORDER BY id")))
        while (query.next())
            rows.append(QStringLiteral("%1 %2 %3").arg(query.value(0).toString(), query.value(1).toString(), query.value(2).toString()));
    return rows.join(QStringLiteral(", "));
}

// The number says that something was committed, not what. Its values can be compared only on one
// and the same connection, which is why m_catalog stays open for the whole run.
qint64 RequestTarget::catalogVersion()
{
    // Changes when another connection committed since this one last looked.
    QSqlQuery query(m_catalog);
    if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

// Maps each path to a fingerprint: the size, and for readable files also a hash, so that a change
// that keeps the size shows too. Folders are entered as well, so creating or removing an empty one
// is noticed. Hidden entries are included because programs like to write dotfiles to their home
// folder.
QHash<QString, QByteArray> RequestTarget::outsideFiles() const
{
    QHash<QString, QByteArray> files;
    const QString log = QDir(m_root.path()).filePath(QStringLiteral("engine.log"));
    QDirIterator it(m_root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The added slash limits the exception to the library's own contents: a neighbour such as
        // library.korimbel-old is still watched.
        if (path == m_library || path.startsWith(m_library + u'/') || path == log)
            continue;
        QByteArray fingerprint = QByteArray::number(it.fileInfo().size());
        QFile file(path);
        if (it.fileInfo().isFile() && file.open(QIODevice::ReadOnly))
            fingerprint += QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
        files.insert(path, fingerprint);
    }
    return files;
}

// A match makes run() skip the request. The test is deliberately wide: a harmless request that
// happens to match costs one input, while a missed one would be sent.
bool RequestTarget::reachesUnsentRoute(const QByteArray &request)
{
    // Whatever the encoding or the punctuation, the letters of the path must not spell one of them.
    QByteArray path = request.left(request.indexOf('\n'));
    // Each round removes one layer of percent encoding: %252573 becomes %2573, then %73, then s.
    for (int i = 0; i < 3; ++i)
        path = QByteArray::fromPercentEncoding(path);
    // With the punctuation gone, /save-as, /save_as and /save/as all contain "saveas".
    QByteArray letters;
    for (char c : path.toLower())
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            letters.append(c);
    if (letters.contains("shutdown") || letters.contains("saveas") || letters.contains("webpublish"))
        return true;
    // The estimate is the one export route let through: /api/export/estimate is reduced to
    // "apiexportestimate", while /api/export alone is held back.
    return letters.contains("export") && !letters.contains("apiexportestimate");
}

// Splits the request into request line, headers and body, damages one of them and joins them
// again. The lengths written here count the placeholders as they stand; withHost() corrects them
// when it fills those in.
QByteArray RequestTarget::mutatePayload(const QByteArray &payload, const QByteArray &otherPayload, Mutator &mutator)
{
    const qsizetype end = headerEnd(payload);
    if (end < 0)
        return mutator.mutateBytes(payload);
    QByteArray head = payload.left(end + 2);
    QByteArray body = payload.mid(end + 4);
    const qsizetype otherEnd = headerEnd(otherPayload);
    const QByteArray otherBody = otherEnd < 0 ? QByteArray() : otherPayload.mid(otherEnd + 4);
    const qsizetype lineEnd = head.indexOf("\r\n");
    QByteArray requestLine = head.left(lineEnd);
    QByteArray headers = head.mid(lineEnd + 2);
    switch (mutator.below(10)) {
    case 0: case 1: case 2: case 3: // a damaged body, its length told right
        // An empty body becomes {} first, so that requests which normally carry none are also
        // tried with JSON. The type header is added where it is missing, without doubling one that
        // is there.
        body = mutator.mutate(body.isEmpty() ? QByteArray("{}") : body, otherBody);
        headers = setContentLength(headers, body.size());
        if (!headers.toLower().contains("content-type"))
            headers += "Content-Type: application/json\r\n";
        break;
    case 4: { // a damaged path: a segment or an id replaced
        // Method, target and version are needed to put the line together again; with fewer parts
        // the request is damaged as plain bytes.
        const QList<QByteArray> parts = requestLine.split(' ');
        if (parts.size() < 3)
            return mutator.mutateBytes(payload);
        QByteArray target = parts.at(1);
        const qsizetype query = target.indexOf('?');
        QList<QByteArray> segments = target.left(query < 0 ? target.size() : query).split('/');
        // The leading slash makes segment 0 empty, so the choice starts at 1: /api/images/7 has
        // four segments and the draw gives 1 to 3. A target without a slash has one segment, and
        // the check below then leaves it unchanged.
        const qsizetype pick = 1 + qsizetype(mutator.below(quint64(qMax<qsizetype>(1, segments.size() - 1))));
        // Among them are 2^53 + 1, the first whole number a double cannot hold, and 2^63, one more
        // than a signed 64-bit number holds, along with dot segments and broken percent escapes.
        static const char *const replacements[] = {"0", "-1", "9007199254740993", "9223372036854775808", "1e3", "0x10",
                                                   "%2e%2e", "..", ".", "", "%00", "%ff", "%2F", "%", "%zz", "1%20",
                                                   "+1", "00000000000000000001", "\xc3\xa9", "a\x00" "b"};
        // One time in five the segment becomes a run of 1 to 8192 letters, a power of two in
        // length.
        if (pick < segments.size())
            segments[pick] = mutator.chance(80) ? QByteArray(replacements[mutator.below(std::size(replacements))])
                                                : QByteArray(qsizetype(1) << mutator.below(14), 'a');
        target = segments.join('/') + (query < 0 ? QByteArray() : target.mid(query));
        requestLine = parts.at(0) + ' ' + target + ' ' + parts.at(2);
        break;
    }
    case 5: // damaged query items
        // The last space stands before the version, so GET /api/jobs HTTP/1.1 gets its query at
        // the end of the path. The damage then covers the whole line and may hit the method or the
        // version as well.
        if (!requestLine.contains('?'))
            requestLine.insert(requestLine.lastIndexOf(' '), "?collection=1");
        requestLine = mutator.mutateBytes(requestLine);
        break;
    case 6: { // another method
        static const char *const methods[] = {"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS", "get", "BREW"};
        requestLine.replace(0, requestLine.indexOf(' '), methods[mutator.below(std::size(methods))]);
        break;
    }
    case 7: // damaged headers
        headers = mutator.mutateBytes(headers);
        break;
    case 8: // a lying Content-Length
        // Gives 0 to twice the body size plus one. Where more is announced than follows,
        // exchange() sees an incomplete request and closes its sending side.
        headers = setContentLength(headers, qsizetype(mutator.below(quint64(body.size()) * 2 + 2)));
        break;
    default: // a request cut part-way
        // Keeps between none and all of the bytes, so now and then the request goes out whole.
        return payload.left(qsizetype(mutator.below(quint64(payload.size()) + 1)));
    }
    return requestLine + "\r\n" + headers + "\r\n" + body;
}

// The selector is not used: the request itself names its route. Nothing is returned when the
// engine behaved or the request was skipped, otherwise the text of the failure.
std::optional<QString> RequestTarget::run(const QString &, const QByteArray &payload)
{
    if (reachesUnsentRoute(payload))
        return std::nullopt;
    // Jobs first: one that ends between the two reads would otherwise look like the request's own write.
    const bool busyBefore = jobsRunning();
    const qint64 before = catalogVersion();
    const Exchange answer = exchange(withHost(payload), replyTimeoutMs);
    // A connection closed without a reply is accepted as long as the process lives; silence on an
    // open one calls for the health check.
    if (answer.status < 0 && !answer.closed && m_engine->state() != QProcess::NotRunning) {
        // No reply in time: a request still waiting for its body may be dropped, but the engine must
        // still answer others.
        if (!waitForHealth(replyTimeoutMs) && m_engine->state() != QProcess::NotRunning)
            return QStringLiteral("the stand-in engine stopped answering; where its threads stood:\n%1\n%2")
                .arg(threadStacks(m_engine->processId()), standinLog());
    }
    // Any end of the process is a failure here, even one with exit code 0.
    if (m_engine->state() == QProcess::NotRunning)
        return QStringLiteral("the stand-in engine ended: %1").arg(standinLog());
    // Accepted requests may write, so just the refused ones are held against the catalog version
    // read before sending. A version that goes from 7 to 8 is reported if no job was pending
    // before or after.
    if (answer.status >= 400) {
        ++m_refused;
        // A job that ran meanwhile writes to the catalog too; then the change can't be told apart.
        if (catalogVersion() != before && !busyBefore && !jobsRunning())
            return QStringLiteral("HTTP %1 was answered but the catalog changed: %2\njobs: %3")
                .arg(answer.status)
                .arg(QString::fromUtf8(answer.body.left(300)), jobRows());
    }
    return std::nullopt;
}

// Needs a setUp() that succeeded. The checks follow the stop, so nothing changes under them, and
// the first one that fails is returned.
std::optional<QString> RequestTarget::tearDown()
{
    // A clean stop first: the catalog is checked as the engine leaves it.
    m_engine->terminate();
    if (!m_engine->waitForFinished(30000))
        return QStringLiteral("the stand-in engine did not stop");
    // The engine has to end by itself with code 0 after the request to stop; being ended by a
    // signal counts as a failure.
    if (m_engine->exitStatus() != QProcess::NormalExit || m_engine->exitCode() != 0)
        return QStringLiteral("the stand-in engine ended with code %1: %2").arg(m_engine->exitCode()).arg(standinLog());
    QSqlQuery check(m_catalog);
    if (!check.exec(QStringLiteral("PRAGMA integrity_check")) || !check.next())
        return QStringLiteral("the catalog's integrity check did not run: %1").arg(check.lastError().text());
    // SQLite answers with the single row "ok" for a sound database; otherwise the first row
    // describes a problem.
    if (check.value(0).toString() != u"ok")
        return QStringLiteral("the catalog failed its integrity check: %1").arg(check.value(0).toString());
    // Takes two passes. The first finds new and changed paths: a new one has an empty value in the
    // earlier record, which no fingerprint equals because each begins with a size. The second
    // finds the paths that are gone.
    const QHash<QString, QByteArray> after = outsideFiles();
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (m_outsideBefore.value(it.key()) != it.value())
            return QStringLiteral("%1 outside the library was created or changed").arg(it.key());
    for (auto it = m_outsideBefore.cbegin(); it != m_outsideBefore.cend(); ++it)
        if (!after.contains(it.key()))
            return QStringLiteral("%1 outside the library was removed").arg(it.key());
    std::printf("fuzz requests: %lld refused\n", m_refused);
    return std::nullopt;
}
