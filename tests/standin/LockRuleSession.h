#pragma once

// One sequence of the lock rule's check: the stand-in it drives (started, stopped, killed; its hold
// points let go of but for those held on purpose), the model's bookkeeping of the protections and
// of what each closed collection held as it closed, and the requests, each answer checked at once
// against what must not show.

#include "EngineHolds.h"
#include "LockRuleModel.h"

#include "support/FakeOllama.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using standin::HttpResult;
using standin::StandinProcess;

namespace lockmodel {

// An id no table ever gave: what a closed collection's ids must answer like.
constexpr qint64 neverGiven = 987654321;

inline qint64 jobId(const HttpResult &started)
{
    return started.status == 200 ? started.object().value("id").toInteger() : 0;
}

// Asks until the condition holds, every `pauseMs`.
inline bool until(const std::function<bool()> &condition, int pauseMs = 10)
{
    QDeadlineTimer deadline(testing::hangGuardMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(pauseMs);
    }
    return true;
}

// The error text of an answer.
inline QString errorOf(const HttpResult &answer)
{
    return answer.object().value("error").toString();
}

// The answer about an id never given, as it would read had it named the closed id instead.
inline QByteArray asIfNamed(QByteArray body, qint64 id)
{
    return body.replace(QByteArray::number(neverGiven), QByteArray::number(id));
}

// The numbers of an import's result, by what they count ("added", "already in the library", ...).
inline QHash<QString, int> importCounts(const QString &result)
{
    QHash<QString, int> counts;
    static const QRegularExpression part(QStringLiteral("([0-9]+) ([^,]+)"));
    for (const QRegularExpressionMatch &match : part.globalMatch(result))
        counts.insert(match.captured(2).trimmed(), match.captured(1).toInt());
    return counts;
}

// A request about an id, as sameAsNeverGiven() asks it of a closed id and of an id never given.
struct Ask
{
    QByteArray method;
    QString path;
    QJsonObject body;
    bool hasBody = true;
};

// Requests about an id, by what they ask.
using Probes = QList<std::pair<const char *, std::function<Ask(qint64)>>>;

// The sequence's engine and model; the driver acts through it, the inspector checks through it.
class Session
{
public:
    explicit Session(World &world) : m_world(world)
    {
        QObject::connect(&m_releaser, &QTimer::timeout, [this] { releaseHolds(); });
        m_releaser.setInterval(2);
    }

    // --- the engine -----------------------------------------------------------------------------

    static QStringList holdPoints() { return {QStringLiteral("hash"), QStringLiteral("faces-save"), QStringLiteral("export-write")}; }

    bool startEngine()
    {
        // Each run of the engine counts its arrivals at the hold points from 1: a folder of its own.
        m_holds = std::make_unique<standin::EngineHolds>(holdPoints());
        m_released.clear();
        m_holding.clear();
        if (!m_holds->shiftDevices(quint64(m_deviceShift)))
            return false;
        m_engine = std::make_unique<StandinProcess>(m_world.library(), m_holds->environment(engineEnvironment(m_ollama.host())));
        m_releaser.start();
        // A reader kept across a stop may go on seeing the catalog as it was: each run gets its own.
        m_catalog.reset();
        if (!m_engine->start())
            return false;
        m_catalog = std::make_unique<CatalogReader>(m_world.library());
        // Passes run beside a describe pass that the model runner holds.
        m_engine->send("POST", "api/jobs/concurrency", {{"max", 4}});
        return true;
    }

    // Lets the engine go on from every hold point it waits at, but those held on purpose.
    void releaseHolds()
    {
        if (!m_holds)
            return;
        for (const QString &point : holdPoints()) {
            const int arrived = m_holds->arrivals(point);
            int &released = m_released[point];
            while (released < arrived && !m_holding.contains(point)) {
                ++released;
                m_holds->release(point, released);
            }
        }
    }
    // Holds the next arrival at the point; its number.
    int holdNext(const QString &point)
    {
        releaseHolds();
        m_holding.insert(point);
        return m_released.value(point) + 1;
    }
    bool waitHeld(const QString &point, int n) { return until([&] { return m_holds->reached(point, n); }, 2); }
    void letGo(const QString &point)
    {
        m_holding.remove(point);
        releaseHolds();
    }

    // --- the model's bookkeeping ---------------------------------------------------------------

    QStringList rootsIn(Lock state) const
    {
        QStringList names;
        for (const Root &root : World::roots()) {
            if (m_locks.value(root.name) == state && m_rootIds.value(root.name) > 0)
                names << root.name;
        }
        return names;
    }
    QStringList closedRoots() const { return rootsIn(Lock::closed); }
    QStringList openRoots() const { return rootsIn(Lock::open); }
    QStringList protectedRoots() const { return openRoots() + closedRoots(); }
    qint64 rootId(const QString &root) const { return m_rootIds.value(root); }
    Root rootNamed(const QString &name) const
    {
        for (const Root &root : World::roots()) {
            if (root.name == name)
                return root;
        }
        return {};
    }
    QString collectionPath(const QString &root, const char *what) const
    {
        return QStringLiteral("api/collections/%1/%2").arg(rootId(root)).arg(QLatin1String(what));
    }
    // A root's collection, found again after it was deleted and its folder imported anew.
    void findRoots()
    {
        for (const Root &root : World::roots()) {
            if (rootId(root.name) > 0)
                continue;
            const QString folder = QFileInfo(m_world.work(root.folder)).canonicalFilePath();
            for (const QVariantList &row : m_catalog->rows(QStringLiteral("SELECT id, dir_path FROM collections WHERE parent_id = 0 ORDER BY id"))) {
                if (!folder.isEmpty() && QFileInfo(row.value(1).toString()).canonicalFilePath() == folder) {
                    m_rootIds[root.name] = row.value(0).toLongLong();
                    break;
                }
            }
        }
    }

    // The closed collections' secrets now. A text of one that shows by right now (a person's name
    // that an opened collection gave back) is noted: its bytes may rest in the catalog's log after
    // it stops showing.
    Secrets secretsNow()
    {
        const Shown shown = Shown::read(*m_catalog, m_world);
        Secrets all;
        for (const QString &root : closedRoots()) {
            const Snapshot &sealed = m_sealed[root];
            Secrets secrets = secretsOf(sealed, shown, m_world);
            // The names and paths its tree had before (a collection renamed, a folder moved) are its
            // secrets too: in a job's label as the label quotes them, or whole.
            const TreeNames &named = m_everNamed.value(root);
            for (const QString &name : named.names) {
                if (name.isEmpty() || shown.texts.contains(name))
                    continue;
                secrets.names.insert(name, root);
                secrets.texts.insert(QStringLiteral("\u201C%1\u201D").arg(name), root);
            }
            for (const QString &path : named.paths) {
                if (!path.isEmpty() && !shown.texts.contains(path))
                    secrets.texts.insert(path, root);
            }
            for (const qint64 person : m_givenBack.value(root))
                secrets.persons.remove(person);
            all.unite(secrets);
            for (const QString &text : secretsOf(sealed, Shown{}, m_world).texts.keys()) {
                if (shown.texts.contains(text) || shown.names.contains(text))
                    m_shownSince[root].insert(text);
            }
            for (const QString &content : sealed.contents) {
                if (shown.contents.contains(content)) {
                    m_contentsShownSince[root].insert(content);
                    m_publicBesideProtected.insert(content); // still by right once it opens
                }
            }
        }
        return all;
    }

    // Before a close: what the collection holds now.
    Snapshot captureRoot(const QString &root) const { return capture(*m_catalog, m_world, root, rootId(root)); }

    // What each open protection's tree is called now, kept for when it is closed: a name or path it
    // had before a rename stays its own.
    struct TreeNames
    {
        QSet<QString> names;
        QSet<QString> paths;
    };
    void noteNames()
    {
        for (const QString &root : openRoots()) {
            TreeNames &named = m_everNamed[root];
            const QString tree = treeSql(rootId(root));
            for (const QVariantList &row : m_catalog->rows(tree + QStringLiteral("SELECT name, dir_path FROM collections WHERE id IN tree"))) {
                named.names.insert(row.value(0).toString());
                named.paths.insert(row.value(1).toString());
            }
            for (const QVariantList &row : m_catalog->rows(tree + QStringLiteral("SELECT path FROM files WHERE id IN treeFiles")))
                named.paths.insert(row.value(0).toString());
        }
    }

    // After a close: what it took away with it, and its sealed record as it rests.
    void closed(const QString &root, Snapshot snapshot)
    {
        const QSet<qint64> groups = Shown::read(*m_catalog, m_world).groups;
        for (const qint64 group : snapshot.table(QStringLiteral("dup_groups")).ids()) {
            if (!groups.contains(group))
                snapshot.groupsGone.insert(group);
        }
        snapshot.sealedDigest = sealedRecord(rootId(root));
        snapshot.lock = lockRow(rootId(root));
        if (snapshot.sealedDigest.isEmpty())
            fail(QStringLiteral("%1 closed without a sealed record").arg(root));
        m_sealed.insert(root, snapshot);
        m_locks[root] = Lock::closed;
        m_said.remove(root);
        m_shownSince.remove(root);
        m_contentsShownSince.remove(root);
        m_givenBack.remove(root);
    }
    QByteArray sealedRecord(qint64 id) const
    {
        const QVariant data = m_catalog->value(QStringLiteral("SELECT data FROM sealed_collections WHERE collection_id = %1").arg(id));
        return data.isValid() ? digest(data.toByteArray()) : QByteArray();
    }
    QList<QVariantList> lockRow(qint64 id) const
    {
        return m_catalog->rows(QStringLiteral("SELECT collection_id, verifier, salt, seal_key, open FROM collection_locks WHERE collection_id = %1").arg(id));
    }

    // After an opening: everything back, as `pre` and the sealed record say.
    void opened(const QString &root, const CatalogState &pre)
    {
        // What waited for both collections is given back with this one's own rows.
        Snapshot expected = m_sealed.value(root);
        for (const Table &waiting : std::as_const(m_waiting)) {
            Table &table = expected.tables[waiting.name];
            if (table.columns.isEmpty()) {
                table.name = waiting.name;
                table.columns = waiting.columns;
            }
            table.rows += waiting.rows;
        }
        QSet<qint64> closedScopes;
        for (const QString &other : closedRoots()) {
            if (other != root)
                closedScopes.insert(rootId(other));
        }
        const CatalogState post = CatalogState::read(*m_catalog);
        const QStringList differences = openDifferences(expected, pre, post, closedScopes);
        m_waiting = stillWaiting(expected, post, closedScopes);
        if (!differences.isEmpty())
            fail(QStringLiteral("opening %1 did not give back what it held: %2").arg(root, differences.join(QStringLiteral("; "))));
        // A person it held with another collection still closed is back by right, faces or not.
        const QSet<qint64> back = m_sealed.value(root).persons() + m_sealed.value(root).table(QStringLiteral("shared_persons")).ids();
        for (const QString &other : closedRoots()) {
            if (other != root)
                m_givenBack[other] += back;
        }
        m_sealed.remove(root);
        m_locks[root] = Lock::open;
    }

    void fail(const QString &what)
    {
        if (!m_failure.isEmpty())
            return;
        m_failure = what;
        m_failedStep = m_step;
    }

    QString spelled(const QString &text) const
    {
        QString shown = text;
        return shown.replace(m_world.work() + u'/', QStringLiteral("<work>/")).replace(m_world.outside() + u'/', QStringLiteral("<out>/"));
    }

    // Every answer passes through here and is checked at once.
    HttpResult call(const QByteArray &method, const QString &path, const QUrlQuery &query = {}, const QByteArray &body = {},
                    const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        const QString asked = path + u'?' + query.toString(QUrl::FullyDecoded) + u' ' + QString::fromUtf8(body);
        for (const QString &root : closedRoots())
            m_said[root] << asked;
        const HttpResult answer = m_engine->request(method, path, query, body, 30000, headers);
        checkAnswer(QString::fromLatin1(method), path, query, asked, answer);
        return answer;
    }
    HttpResult callJson(const QByteArray &method, const QString &path, const QJsonObject &body)
    {
        return call(method, path, {}, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    void checkAnswer(const QString &method, const QString &path, const QUrlQuery &query, const QString &asked, const HttpResult &answer)
    {
        const Secrets secrets = m_sweeping ? m_during : m_during.restrictedTo(closedRoots());
        const QString leak = leakIn(path, asked, answer, secrets);
        if (!leak.isEmpty())
            fail(QStringLiteral("%1 %2 %3 answered %4 and %5").arg(method, path, spelled(query.toString()), QString::number(answer.status), leak));
    }

    // Whether the driver named the id itself (as a whole number) while some collection was closed.
    bool saidId(const QString &id) const
    {
        const QRegularExpression number(QStringLiteral("\\b%1\\b").arg(id));
        for (const QStringList &asked : m_said) {
            for (const QString &words : asked) {
                if (number.match(words).hasMatch())
                    return true;
            }
        }
        return false;
    }

    // Whether the picture `d` of closed `root` showed by right in a public copy since it closed.
    bool publishedByRight(const QByteArray &d, const QString &root) const
    {
        const QSet<QString> contents = m_contentsShownSince.value(root);
        return std::any_of(contents.cbegin(), contents.cend(),
                           [&](const QString &content) { return m_world.contents().value(content).digests.contains(d); });
    }

    // A name as a job's label quotes it, bare: a label made of the request's own words (an import's
    // folder) names nothing the request did not.
    static QString unquoted(const QString &text)
    {
        return text.size() > 2 && text.startsWith(QChar(0x201C)) && text.endsWith(QChar(0x201D)) ? text.mid(1).chopped(1) : text;
    }

    // Whether `text` is the label the import of a folder so named gives, asked by the driver itself
    // while `root` was closed: the caller's own words, whatever its job meets.
    bool importLabelAsked(const QString &text, const QString &root) const
    {
        const QString name = unquoted(text);
        if (name == text)
            return false;
        const QStringList asked = m_said.value(root);
        return std::any_of(asked.cbegin(), asked.cend(), [&](const QString &words) {
            if (!words.startsWith(u"api/sources?"))
                return false;
            const QString folder = QJsonDocument::fromJson(words.section(u' ', 1).toUtf8()).object().value(u"path").toString();
            return !folder.isEmpty() && QFileInfo(QDir::cleanPath(folder)).fileName() == name;
        });
    }

    QString leakIn(const QString &path, const QString &asked, const HttpResult &answer, const Secrets &secrets) const
    {
        if (const auto found = secrets.digests.constFind(digest(answer.body));
            found != secrets.digests.cend() && !(path.startsWith(u"galleries/") && publishedByRight(found.key(), found.value())))
            return QStringLiteral("sent the picture %1 of closed %2").arg(m_world.contentOf(found.key()), found.value());
        const QJsonValue json = answer.json();
        // A job's label and outcome rest sealed while what it touched is closed, the caller's own words
        // too: only the request that asks names what it names.
        const QByteArray &body = answer.body;
        for (auto it = secrets.texts.cbegin(); it != secrets.texts.cend(); ++it) {
            if (body.contains(it.key().toUtf8()) && !asked.contains(unquoted(it.key())) && !importLabelAsked(it.key(), it.value()))
                return QStringLiteral("named \"%1\" of closed %2").arg(spelled(it.key()), it.value());
        }
        for (auto it = secrets.names.cbegin(); it != secrets.names.cend(); ++it) {
            const QByteArray whole = QJsonDocument(QJsonArray{it.key()}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
            if (body.contains(whole) && !asked.contains(it.key()))
                return QStringLiteral("named its collection \"%1\" of closed %2").arg(it.key(), it.value());
        }
        Named named;
        namedIds(json, QString(), &named);
        // Ids the request gave itself are no news to its caller.
        QSet<qint64> given;
        static const QRegularExpression number(QStringLiteral("[0-9]+"));
        for (const QRegularExpressionMatch &match : number.globalMatch(asked))
            given.insert(match.captured().toLongLong());
        const auto news = [&given](const QSet<qint64> &ids, const QHash<qint64, QString> &closed, const char *what) -> QString {
            for (const qint64 id : ids) {
                if (closed.contains(id) && !given.contains(id))
                    return QStringLiteral("named %1 %2 of closed %3").arg(QLatin1String(what)).arg(id).arg(closed.value(id));
            }
            return {};
        };
        for (const QString &found : {news(named.photos, secrets.photos, "photo"), news(named.persons, secrets.persons, "person"),
                                     news(named.collections, secrets.collections, "collection"),
                                     news(named.groups, secrets.groups, "duplicate group")}) {
            if (!found.isEmpty())
                return found;
        }
        return {};
    }

    // The collections whose keys a gallery's sealed copies need, and the photos it copies, as the
    // engine keeps them beside the gallery.
    QJsonArray copiesOf(const QString &subdomain) const
    {
        QFile file(m_world.library() + QStringLiteral("/galleries/.access/%1.copies").arg(subdomain));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object().value("copies").toArray() : QJsonArray();
    }
    QSet<qint64> sealersOf(const QString &subdomain) const
    {
        QSet<qint64> sealers;
        for (const QJsonValue &copy : copiesOf(subdomain)) {
            if (copy["sealed_by"].toInteger() > 0)
                sealers.insert(copy["sealed_by"].toInteger());
        }
        return sealers;
    }

    // --- ids of closed things against ids never given --------------------------------------------

    // Asks the same of the closed id and of an id never given: the answers must be alike, status and
    // body, and so must the jobs they start.
    HttpResult sameAsNeverGiven(const QString &what, qint64 id, const std::function<Ask(qint64)> &make)
    {
        const auto ask = [this](const Ask &request) {
            return request.hasBody && request.method != "GET" ? callJson(request.method, request.path, request.body)
                                                              : call(request.method, request.path);
        };
        const HttpResult closedAnswer = ask(make(id));
        const HttpResult neverAnswer = ask(make(neverGiven));
        QByteArray closedBody = closedAnswer.body;
        QByteArray neverBody = asIfNamed(neverAnswer.body, id);
        if (closedAnswer.status == 200 && neverAnswer.status == 200 && closedAnswer.object().contains("kind")
            && closedAnswer.object().contains("state")) {
            closedBody = waitJob(jobId(closedAnswer)).toUtf8();
            neverBody = asIfNamed(waitJob(jobId(neverAnswer)).toUtf8(), id);
        }
        if (closedAnswer.status != neverAnswer.status || closedBody != neverBody)
            fail(QStringLiteral("%1 answered %2 %3, an id never given %4 %5")
                     .arg(what)
                     .arg(closedAnswer.status)
                     .arg(QString::fromUtf8(closedBody.left(300)))
                     .arg(neverAnswer.status)
                     .arg(QString::fromUtf8(neverBody.left(300))));
        return closedAnswer;
    }

    // Each request of the list naming `id` of a closed `kind`, against an id never given.
    void sameAsNeverGiven(const QString &kind, qint64 id, const Probes &probes)
    {
        for (const auto &[what, make] : probes)
            sameAsNeverGiven(QStringLiteral("%1 of %2 %3").arg(QLatin1String(what), kind).arg(id), id, make);
    }

    // --- jobs ---------------------------------------------------------------------------------

    QString waitJob(qint64 id)
    {
        if (id == 0)
            return QStringLiteral("refused");
        QJsonObject job;
        const bool ended = until([&] {
            job = call("GET", QStringLiteral("api/jobs/%1").arg(id)).object();
            const QString state = job.value("state").toString();
            return state == u"done" || state == u"failed" || state == u"cancelled";
        }, 40);
        if (!ended)
            fail(QStringLiteral("job %1 never ended").arg(id));
        const QString state = job.value("state").toString();
        // No step of the check gives a job a cause to fail on the catalog.
        if (state == u"failed" && job.value("error").toString().contains(QStringLiteral("catalog")))
            fail(QStringLiteral("job %1 failed: %2").arg(id).arg(spelled(job.value("error").toString())));
        const QString outcome = job.value(state == u"done" ? "result" : "error").toString();
        return outcome.isEmpty() ? state : state + QStringLiteral(": ") + spelled(outcome);
    }
    QString jobOf(const HttpResult &started) { return started.status == 200 ? waitJob(jobId(started)) : QStringLiteral("answered %1").arg(started.status); }
    qint64 latestJob(const QString &kind)
    {
        qint64 latest = 0;
        for (const QJsonValue &job : call("GET", "api/jobs").object().value("jobs").toArray()) {
            if (job["kind"].toString() == kind)
                latest = std::max(latest, job["id"].toInteger());
        }
        return latest;
    }

    QList<qint64> closedPhotos() const
    {
        QList<qint64> ids;
        for (const QString &root : closedRoots())
            ids += m_sealed.value(root).photos().values();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    bool isClosedPhoto(qint64 id) const { return closedPhotos().contains(id); }
    QList<qint64> closedPersons() const
    {
        QList<qint64> ids = m_during.persons.keys();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    QList<qint64> shownPersons() const { return m_catalog->ids(QStringLiteral("SELECT DISTINCT person_id FROM faces ORDER BY 1")); }
    QList<qint64> closedCollections() const
    {
        QList<qint64> ids;
        for (const QString &root : closedRoots())
            ids += m_sealed.value(root).collections().values();
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // The protected root whose tree holds a collection, if any.
    QString rootOf(qint64 collection) const
    {
        for (const QString &root : protectedRoots()) {
            if (rootId(root) == collection)
                return root;
        }
        return {};
    }

    // With the engine down: what each tree still in the catalog holds as the engine closes it.
    QHash<QString, Snapshot> closingInOrder(const QList<std::pair<QString, qint64>> &roots)
    {
        QTemporaryDir copy;
        for (const char *suffix : {"", "-wal", "-shm"}) {
            const QString file = QStringLiteral("/catalog.sqlite") + QLatin1String(suffix);
            if (QFileInfo::exists(m_world.library() + file))
                QFile::copy(m_world.library() + file, copy.path() + file);
        }
        return captureInOrder(copy.path(), m_world, roots);
    }

    World &m_world;
    QHash<QString, Lock> m_locks;
    QHash<QString, qint64> m_rootIds;
    QHash<QString, Snapshot> m_sealed;           // the closed collections, as they closed
    QList<Table> m_waiting;                      // rows naming two protected collections, one closed
    QHash<QString, QStringList> m_said;          // what the driver asked while each was closed
    QHash<QString, TreeNames> m_everNamed;           // the names and paths each protected tree had
    QHash<QString, QSet<QString>> m_shownSince;  // its texts that showed by right since it closed
    // Its pictures a public copy showed since it closed: a gallery published from that copy keeps
    // them by right when the copy goes.
    QHash<QString, QSet<QString>> m_contentsShownSince;
    // Pictures of a protection that a public copy showed beside it, open or closed.
    QSet<QString> m_publicBesideProtected;
    QHash<QString, QSet<qint64>> m_givenBack;    // its persons another opening gave back since it closed
    QList<Gallery> m_galleries;
    QString m_mark;
    FakeOllama m_ollama;
    qint64 m_describeJob = 0;
    QNetworkAccessManager m_network;
    std::unique_ptr<standin::EngineHolds> m_holds;
    QTimer m_releaser;
    QHash<QString, int> m_released;
    QSet<QString> m_holding;
    std::unique_ptr<StandinProcess> m_engine;
    // What the engine adds to every device number it reads: the drives were mounted again.
    int m_deviceShift = 0;
    std::unique_ptr<CatalogReader> m_catalog;
    int m_step = 0;
    int m_failedStep = 0;
    QStringList m_log;
    QString m_failure;
    Secrets m_during;
    bool m_sweeping = false;
};

} // namespace lockmodel
