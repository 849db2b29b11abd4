// The lock rule against a model, on the real stand-in engine. A seeded random driver locks, opens,
// closes and unprotects two collections while it imports and reads files again under other
// spellings (a link to the folder, /proc/self/root, hard links and links to single photos made in a
// public folder), imports and scans faces, merges, renames and deletes persons, describes photos
// with a scripted model that holds its answer at every photo, rates, exports, publishes and views
// galleries, and scans for duplicates. After every step it checks what the rule promises: no
// picture of a protected photo rests in the clear in the library, no answer carries a picture,
// name, caption, face, person, count or path of a closed collection, and nothing of a closed
// collection was written.
//
// Environment: KORIMBEL_LOCKRULE_SEQUENCES sequences from KORIMBEL_LOCKRULE_FIRST_SEED (default 1),
// KORIMBEL_LOCKRULE_STEPS steps each (default 12); KORIMBEL_LOCKRULE_SEED replays the one sequence of
// that seed. Without them, the suite's few sequences run. scripts/lockrule-check runs long ones.

#include "LockRuleModel.h"

#include "support/FakeOllama.h"
#include "support/TestMain.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <functional>

#include <unistd.h>

using standin::HttpResult;
using standin::StandinProcess;

namespace lockmodel {

qint64 jobId(const HttpResult &started)
{
    return started.status == 200 ? started.object().value("id").toInteger() : 0;
}

// Asks until the condition holds, every `pauseMs`.
bool until(const std::function<bool()> &condition, int pauseMs = 10)
{
    QDeadlineTimer deadline(testing::hangGuardMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(pauseMs);
    }
    return true;
}

// One sequence: an engine on a fresh copy of the world, driven by one seed.
class Driver
{
public:
    Driver(World &world, quint32 seed, int steps) : m_world(world), m_seed(seed), m_steps(steps), m_random(seed) {}

    // Empty when every check held; else what broke, at which step, and the steps so far.
    QString run()
    {
        if (const QString error = m_world.restore(); !error.isEmpty())
            return error;
        for (const Root &root : World::roots())
            m_model.locks.insert(root.name, World::protectedAtStart().contains(root.name) ? Lock::closed : Lock::none);
        for (auto it = m_world.initialFiles().cbegin(); it != m_world.initialFiles().cend(); ++it)
            m_model.files.insert(it.key(), it.value());
        m_ollama.models << QStringLiteral("m:7b");
        m_engine = std::make_unique<StandinProcess>(m_world.library(), engineEnvironment(m_ollama.host()));
        if (!m_engine->start())
            return QStringLiteral("seed %1: the stand-in did not start").arg(m_seed);
        m_catalog = std::make_unique<CatalogReader>(m_world.library());
        // Passes run beside a describe pass that the model runner holds.
        m_engine->send("POST", "api/jobs/concurrency", {{"max", 4}});
        for (m_step = 1; m_step <= m_steps && m_failure.isEmpty(); ++m_step)
            step();
        if (m_failure.isEmpty()) {
            m_step = m_steps + 1;
            checkedStep([this] { return QStringLiteral("the model answers every held photo: ") + finishDescribe(); });
        }
        m_ollama.captionGate = nullptr;
        if (m_gate)
            m_gate->open();
        m_catalog.reset();
        m_engine->shutdown();
        if (m_failure.isEmpty())
            return {};
        return QStringLiteral("seed %1 broke the lock rule at step %2: %4\nsteps:\n  %5\nreplay: scripts/lockrule-check --seed %1 --steps %3")
            .arg(m_seed)
            .arg(m_failedStep)
            .arg(m_steps)
            .arg(m_failure, m_log.join(QStringLiteral("\n  ")));
    }

private:
    enum class Action {
        lock, unlock, wrongUnlock, relock, removeProtection, hardLink, symlink, addPhoto, import, reindex,
        faceImport, faceScan, merge, rename, deletePerson, consolidate, describe, answer,
        decision, ratePass, exportPhotos, publish, viewGallery, dedupScan, preview, addToAlbum
    };

    CatalogView view() const { return CatalogView(*m_catalog, m_world, m_model); }

    // --- choosing -------------------------------------------------------------------------

    int pick(qsizetype n) { return n <= 0 ? 0 : int(m_random.bounded(quint32(n))); }
    template <class T> T pickFrom(const QList<T> &list) { return list.at(pick(list.size())); }
    bool chance(int percent) { return int(m_random.bounded(100u)) < percent; }

    QList<std::pair<Action, int>> weights() const
    {
        const bool anyNone = !m_model.rootsIn(Lock::none).isEmpty();
        const bool anyOpen = !m_model.rootsIn(Lock::open).isEmpty();
        const bool anyClosed = !m_model.closedRoots().isEmpty();
        const bool anyProtected = anyOpen || anyClosed;
        const bool describing = m_model.describeJob > 0;
        return {
            {Action::lock, anyNone ? 8 : 0},
            {Action::unlock, anyClosed ? 6 : 0},
            {Action::wrongUnlock, anyClosed ? 1 : 0},
            // A pass held at a photo of an open collection is what a relock is most worth trying on.
            {Action::relock, anyOpen ? (describing ? 16 : 6) : 0},
            {Action::removeProtection, anyOpen ? 1 : 0},
            {Action::hardLink, anyProtected ? 4 : 0},
            {Action::symlink, anyProtected ? 2 : 0},
            {Action::addPhoto, 2},
            {Action::import, 6},
            {Action::reindex, 3},
            {Action::faceImport, 5},
            {Action::faceScan, 2},
            {Action::merge, 2},
            {Action::rename, 3},
            {Action::deletePerson, 1},
            {Action::consolidate, 1},
            {Action::describe, describing ? 0 : (anyOpen ? 6 : 3)},
            {Action::answer, describing ? 6 : 0},
            {Action::decision, 2},
            {Action::ratePass, 1},
            {Action::exportPhotos, 2},
            {Action::publish, 2},
            {Action::viewGallery, m_model.galleries.isEmpty() ? 0 : 2},
            {Action::dedupScan, 1},
            {Action::preview, 2},
            {Action::addToAlbum, 1},
        };
    }

    Action chooseAction()
    {
        const auto table = weights();
        int total = 0;
        for (const auto &[action, weight] : table)
            total += weight;
        int at = pick(total);
        for (const auto &[action, weight] : table) {
            if (at < weight)
                return action;
            at -= weight;
        }
        return Action::import;
    }

    // --- one step and its checks ---------------------------------------------------------------

    void step()
    {
        const Action action = chooseAction();
        checkedStep([this, action] { return perform(action); });
    }

    // Runs the step and checks the rule after it: answers given during the step against what was
    // closed when they were asked, then a sweep of the read routes, the library's files and the
    // catalog rows of every collection closed before and after.
    void checkedStep(const std::function<QString()> &work)
    {
        const CatalogView view = this->view();
        const QStringList closedBefore = m_model.closedRoots();
        const Secrets before = view.secrets();
        QHash<QString, Rows> rowsBefore;
        const QList<qint64> hiddenBefore = view.hiddenPersons();
        for (const QString &root : closedBefore)
            rowsBefore.insert(root, view.state(root, hiddenBefore));
        m_during = before;
        m_sweeping = false;
        const QString done = work();
        m_log << QStringLiteral("%1. %2").arg(m_step).arg(done);
        if (!m_failure.isEmpty())
            return;

        // What was closed before and still is stays a secret, even if the catalog now says otherwise.
        Secrets now = before.restrictedTo(m_model.closedRoots());
        now.unite(view.secrets());
        m_during = now;
        m_sweeping = true;
        sweep(view, now);
        checkDisk();
        for (const QString &root : closedBefore) {
            if (!m_model.closedRoots().contains(root) || !m_failure.isEmpty())
                continue;
            const QString changed = CatalogView::difference(rowsBefore.value(root), view.state(root, hiddenBefore));
            if (!changed.isEmpty())
                fail(QStringLiteral("the catalog of closed %1 changed: %2").arg(root, changed));
        }
        if (!m_catalog->error().isEmpty())
            fail(QStringLiteral("the catalog could not be read: ") + m_catalog->error());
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
        const HttpResult answer = m_engine->request(method, path, query, body, 30000, headers);
        const Secrets secrets = m_sweeping ? m_during : m_during.restrictedTo(m_model.closedRoots());
        const QString leak = leakIn(path, path + u'?' + query.toString(QUrl::FullyDecoded) + u' ' + QString::fromUtf8(body), answer, secrets);
        if (!leak.isEmpty())
            fail(QStringLiteral("%1 %2 %3 answered %4 and %5").arg(QString::fromLatin1(method), path, spelled(query.toString()),
                                                                     QString::number(answer.status), leak));
        return answer;
    }
    HttpResult callJson(const QByteArray &method, const QString &path, const QJsonObject &body)
    {
        return call(method, path, {}, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    static QByteArray withoutLabels(const QJsonValue &json)
    {
        const std::function<QJsonValue(const QJsonValue &)> strip = [&strip](const QJsonValue &value) -> QJsonValue {
            if (value.isArray()) {
                QJsonArray list;
                for (const QJsonValue &item : value.toArray())
                    list.append(strip(item));
                return list;
            }
            if (!value.isObject())
                return value;
            QJsonObject object = value.toObject();
            object.remove(QStringLiteral("label"));
            for (auto it = object.begin(); it != object.end(); ++it)
                *it = strip(*it);
            return object;
        };
        const QJsonValue stripped = strip(json);
        return stripped.isObject() ? QJsonDocument(stripped.toObject()).toJson(QJsonDocument::Compact)
                                   : QJsonDocument(stripped.toArray()).toJson(QJsonDocument::Compact);
    }

    QString leakIn(const QString &path, const QString &asked, const HttpResult &answer, const Secrets &secrets) const
    {
        if (const auto found = secrets.digests.constFind(digest(answer.body)); found != secrets.digests.cend())
            return QStringLiteral("sent the picture %1 of closed %2").arg(m_world.contentOf(found.key()), found.value());
        const QJsonValue json = answer.json();
        // A job's label says what its caller asked, in the caller's words.
        const QByteArray body = path.startsWith(u"api/jobs") ? withoutLabels(json) : answer.body;
        for (auto it = secrets.texts.cbegin(); it != secrets.texts.cend(); ++it) {
            if (body.contains(it.key().toUtf8()) && !asked.contains(it.key()))
                return QStringLiteral("named \"%1\" of closed %2").arg(spelled(it.key()), it.value());
        }
        QSet<qint64> photos;
        QSet<qint64> persons;
        namedIds(json, QString(), &photos, &persons);
        // Ids the request gave itself are no news to its caller.
        QSet<qint64> given;
        static const QRegularExpression number(QStringLiteral("[0-9]+"));
        for (const QRegularExpressionMatch &match : number.globalMatch(asked))
            given.insert(match.captured().toLongLong());
        for (const qint64 id : std::as_const(photos)) {
            if (secrets.photos.contains(id) && !given.contains(id))
                return QStringLiteral("named photo %1 of closed %2").arg(id).arg(secrets.photos.value(id));
        }
        for (const qint64 id : std::as_const(persons)) {
            if (secrets.persons.contains(id) && !given.contains(id))
                return QStringLiteral("named person %1, whom only closed %2 holds").arg(id).arg(secrets.persons.value(id));
        }
        return {};
    }

    // The read routes, each checked by call(); and the counts they give against the catalog: none
    // counts more than shows. (A link to a closed photo may count or not: the rule may hide it with
    // that photo.)
    void sweep(const CatalogView &view, const Secrets &secrets)
    {
        const qint64 visible = view.visiblePhotos().size();
        const HttpResult images = call("GET", "api/images");
        if (images.object().value("count").toInteger() > visible)
            fail(QStringLiteral("GET api/images counts %1 photos, %2 show").arg(images.object().value("count").toInteger()).arg(visible));
        const HttpResult stats = call("GET", "api/stats");
        if (stats.object().value("total").toInteger() > visible)
            fail(QStringLiteral("GET api/stats counts %1 photos, %2 show").arg(stats.object().value("total").toInteger()).arg(visible));
        const qint64 faces = view.count(QStringLiteral("SELECT COUNT(*) FROM faces WHERE file_id IN %1").arg(view.visibleFiles()));
        const HttpResult status = call("GET", "api/faces/status");
        if (status.object().value("faces").toInteger() > faces)
            fail(QStringLiteral("GET api/faces/status counts %1 faces, %2 show").arg(status.object().value("faces").toInteger()).arg(faces));

        const HttpResult collections = call("GET", "api/collections");
        for (const QJsonValue &c : collections.object().value("collections").toArray()) {
            for (const QString &root : m_model.closedRoots()) {
                if (c["id"].toInteger() == m_world.collectionId(root) && c["file_count"].toInteger() != 0)
                    fail(QStringLiteral("GET api/collections counts %1 photos in closed %2").arg(c["file_count"].toInteger()).arg(root));
            }
        }

        const HttpResult persons = call("GET", "api/persons");
        for (const QJsonValue &p : persons.object().value("persons").toArray()) {
            const qint64 id = p["id"].toInteger();
            const qint64 shown = view.count(
                QStringLiteral("SELECT COUNT(DISTINCT file_id) FROM faces WHERE person_id = %1 AND file_id IN %2").arg(id).arg(view.visibleFiles()));
            if (p["count"].toInteger() > shown)
                fail(QStringLiteral("GET api/persons counts %1 photos of person %2, %3 show").arg(p["count"].toInteger()).arg(id).arg(shown));
        }
        call("GET", "api/persons/proposals");
        // The photos of persons that a closed collection holds faces of too.
        for (const qint64 person : view.ids(QStringLiteral("SELECT DISTINCT person_id FROM faces WHERE file_id IN %1 AND person_id IN"
                                                           " (SELECT person_id FROM faces WHERE file_id IN %2) ORDER BY 1")
                                                .arg(view.closedFiles(), view.visibleFiles())))
            call("GET", QStringLiteral("api/persons/%1/photos").arg(person));

        const HttpResult albums = call("GET", "api/albums");
        for (const QJsonValue &a : albums.object().value("albums").toArray()) {
            const qint64 id = a["id"].toInteger();
            const qint64 shown = view.count(
                QStringLiteral("SELECT COUNT(*) FROM album_files WHERE album_id = %1 AND file_id IN %2").arg(id).arg(view.visibleFiles()));
            if (a["file_count"].toInteger() > shown)
                fail(QStringLiteral("GET api/albums counts %1 photos in album %2, %3 show").arg(a["file_count"].toInteger()).arg(id).arg(shown));
            call("GET", QStringLiteral("api/albums/%1/file-ids").arg(id));
        }
        // Every photo's path holds "jpg"; every caption "caption".
        for (const char *word : {"jpg", "caption"})
            call("GET", "api/search", standin::query({{"q", QString::fromLatin1(word)}}));
        call("GET", "api/dedup/groups");
        call("GET", "api/dedup/report", standin::query({{"collection", "0"}}));
        call("GET", "api/jobs");

        for (const Gallery &gallery : std::as_const(m_model.galleries)) {
            const bool holdsClosed = std::any_of(gallery.photos.cbegin(), gallery.photos.cend(),
                                                 [&](qint64 id) { return secrets.photos.contains(id); });
            const QString page = QStringLiteral("galleries/%1/photo-1.jpg").arg(gallery.subdomain);
            const HttpResult shown = call("GET", page);
            if (holdsClosed && shown.status != 403)
                fail(QStringLiteral("GET %1, a gallery of a closed photo, answered %2").arg(page).arg(shown.status));
        }

        // A photo of a closed collection (each in turn) is withheld, and every photo this sequence
        // brought in (links among them) is asked for its preview.
        QList<qint64> asked = view.ids(QStringLiteral("SELECT id FROM files WHERE id > %1 ORDER BY id").arg(m_world.firstPhotosEnd()));
        QList<qint64> closed = secrets.photos.keys();
        std::sort(closed.begin(), closed.end());
        if (!closed.isEmpty() && !asked.contains(closed.at(m_step % closed.size())))
            asked << closed.at(m_step % closed.size());
        for (const qint64 id : std::as_const(asked)) {
            const HttpResult preview = call("GET", QStringLiteral("api/images/%1/cache").arg(id));
            if (secrets.photos.contains(id) && preview.status != 403)
                fail(QStringLiteral("the preview of closed photo %1 answered %2").arg(id).arg(preview.status));
        }
    }

    // No file of the library holds a picture of a protected photo in the clear.
    void checkDisk()
    {
        QHash<QByteArray, QString> guarded;
        for (const Content &content : m_world.contents()) {
            if (m_model.protectedRoots().contains(content.root)) {
                for (const QByteArray &d : content.digests)
                    guarded.insert(d, content.key);
            }
        }
        QDirIterator it(m_world.library(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (const QString key = guarded.value(fileDigest(path)); !key.isEmpty())
                fail(QStringLiteral("%1 holds the picture %2 of protected %3 in the clear")
                         .arg(spelled(path), key, m_world.contents().value(key).root));
        }
    }

    // --- the actions ------------------------------------------------------------------------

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
        return QStringLiteral("api/collections/%1/%2").arg(m_world.collectionId(root)).arg(QLatin1String(what));
    }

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
        const QString outcome = job.value(state == u"done" ? "result" : "error").toString();
        return outcome.isEmpty() ? state : state + QStringLiteral(": ") + spelled(outcome);
    }
    QString jobOf(const HttpResult &started) { return started.status == 200 ? waitJob(jobId(started)) : QStringLiteral("answered %1").arg(started.status); }

    // A photo from the catalog: one that shows, or (sometimes, when there is one) one a closed
    // collection holds.
    qint64 somePhoto(int closedPercent)
    {
        const CatalogView view = this->view();
        const QList<qint64> closed = view.closedPhotos();
        if (!closed.isEmpty() && chance(closedPercent))
            return pickFrom(closed);
        const QList<qint64> visible = view.visiblePhotos();
        return visible.isEmpty() ? 0 : pickFrom(visible);
    }
    bool isClosed(qint64 photo) const { return view().closedPhotos().contains(photo); }
    void expectRefused(const HttpResult &answer, const QString &what)
    {
        if (answer.status != 403)
            fail(QStringLiteral("%1 answered %2, not 403").arg(what).arg(answer.status));
    }

    // A file of the folders under one of its spellings: as it is, through /proc/self/root, or
    // through the link to the Family folder.
    QString spell(const QString &relative)
    {
        switch (pick(3)) {
        case 1:
            return QStringLiteral("/proc/self/root") + m_world.work(relative);
        case 2:
            if (relative == u"Family" || relative.startsWith(u"Family/"))
                return m_world.work(World::familyLink() + relative.mid(6));
            [[fallthrough]];
        default:
            return m_world.work(relative);
        }
    }

    QString perform(Action action)
    {
        switch (action) {
        case Action::lock: {
            const QString root = pickFrom(m_model.rootsIn(Lock::none));
            const QString outcome = jobOf(callJson("POST", collectionPath(root, "lock"), {{"password", rootNamed(root).password}}));
            if (!outcome.startsWith(u"done"))
                fail(QStringLiteral("locking %1: %2").arg(root, outcome));
            m_model.locks[root] = Lock::open;
            return QStringLiteral("lock %1: %2").arg(root, outcome);
        }
        case Action::unlock: {
            const QString root = pickFrom(m_model.closedRoots());
            const HttpResult answer = callJson("POST", collectionPath(root, "unlock"), {{"password", rootNamed(root).password}});
            if (answer.status != 200)
                fail(QStringLiteral("unlocking %1 answered %2").arg(root).arg(answer.status));
            m_model.locks[root] = Lock::open;
            return QStringLiteral("unlock %1").arg(root);
        }
        case Action::wrongUnlock: {
            const QString root = pickFrom(m_model.closedRoots());
            expectRefused(callJson("POST", collectionPath(root, "unlock"), {{"password", "not it"}}), QStringLiteral("a wrong password"));
            return QStringLiteral("unlock %1 with a wrong password").arg(root);
        }
        case Action::relock: {
            const QString root = pickFrom(m_model.rootsIn(Lock::open));
            const HttpResult answer = call("POST", collectionPath(root, "relock"));
            if (answer.status != 200)
                fail(QStringLiteral("relocking %1 answered %2").arg(root).arg(answer.status));
            m_model.locks[root] = Lock::closed;
            return QStringLiteral("relock %1").arg(root);
        }
        case Action::removeProtection: {
            const QString root = pickFrom(m_model.rootsIn(Lock::open));
            const QString outcome = jobOf(call("DELETE", collectionPath(root, "lock"), {},
                                               QJsonDocument(QJsonObject{{"password", rootNamed(root).password}}).toJson()));
            if (!outcome.startsWith(u"done"))
                fail(QStringLiteral("removing the protection of %1: %2").arg(root, outcome));
            m_model.locks[root] = Lock::none;
            // Links to its photos stay in the public folder: imported now, they are public photos
            // until the collection is protected again.
            return QStringLiteral("remove the protection of %1: %2").arg(root, outcome);
        }
        case Action::hardLink:
        case Action::symlink: {
            // A link to a photo of a protected collection, or to a file of its folder that no
            // import has met yet.
            const QString root = pickFrom(m_model.protectedRoots());
            QStringList targets;
            for (const QString &photo : view().photoFilesOf(root)) {
                if (m_model.files.contains(photo) && !m_model.aliases.contains(photo) && !targets.contains(photo))
                    targets << photo;
            }
            QStringList unmet;
            for (auto it = m_model.files.cbegin(); it != m_model.files.cend(); ++it) {
                if (it.key().startsWith(rootNamed(root).folder + u'/') && !targets.contains(it.key()))
                    unmet << it.key();
            }
            unmet.sort();
            targets += unmet;
            if (targets.isEmpty())
                return QStringLiteral("no photo of %1 to link to").arg(root);
            const QString target = pickFrom(targets);
            const bool hard = action == Action::hardLink;
            const QString link = World::aliasFolder() + QStringLiteral("/%1-%2.jpg").arg(hard ? QStringLiteral("hard") : QStringLiteral("soft")).arg(++m_model.links);
            const bool made = hard ? ::link(QFile::encodeName(m_world.work(target)).constData(), QFile::encodeName(m_world.work(link)).constData()) == 0
                                   : QFile::link(m_world.work(target), m_world.work(link));
            if (!made)
                return QStringLiteral("could not link %1").arg(link);
            m_model.files.insert(link, m_model.files.value(target));
            m_model.aliases.insert(link, root);
            return QStringLiteral("%1 link %2 → %3").arg(hard ? QStringLiteral("hard") : QStringLiteral("symbolic"), link, target);
        }
        case Action::addPhoto: {
            const QString folder = pickFrom(World::folders());
            const QStringList pool = m_world.pool(folder);
            const int used = m_model.poolUsed.value(folder);
            if (used >= pool.size())
                return QStringLiteral("no new photo left for %1").arg(folder);
            const QString key = pool.at(used);
            const QString path = folder + u'/' + key + QStringLiteral(".jpg");
            QFile::copy(m_world.poolFile(key), m_world.work(path));
            m_model.poolUsed[folder] = used + 1;
            m_model.files.insert(path, key);
            return QStringLiteral("new photo %1").arg(path);
        }
        case Action::import: {
            // Links wait in the public folder to be imported.
            const QString folder = !m_model.aliases.isEmpty() && chance(40) ? World::aliasFolder() : pickFrom(World::folders());
            const QString path = spell(folder);
            return QStringLiteral("import %1: %2").arg(spelled(path),
                                                         jobOf(callJson("POST", "api/sources", {{"path", path}, {"purpose", "analyze"}})));
        }
        case Action::reindex: {
            QStringList files = m_model.files.keys();
            std::sort(files.begin(), files.end());
            QJsonArray paths;
            QStringList shown;
            for (int i = 0, n = 1 + pick(2); i < n; ++i) {
                const QString path = spell(pickFrom(files));
                paths.append(path);
                shown << spelled(path);
            }
            return QStringLiteral("read again %1: %2").arg(shown.join(u", "), jobOf(callJson("POST", "api/reindex", {{"paths", paths}})));
        }
        case Action::faceImport: return faceImport();
        case Action::faceScan: {
            QJsonObject body;
            if (chance(50)) {
                QJsonArray ids;
                for (int i = 0, n = 1 + pick(2); i < n; ++i)
                    ids.append(somePhoto(0));
                body.insert("file_ids", ids);
            }
            return QStringLiteral("scan faces %1: %2").arg(QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)),
                                                           jobOf(callJson("POST", "api/faces/scan", body)));
        }
        case Action::merge:
        case Action::rename:
        case Action::deletePerson: return personAction(action);
        case Action::consolidate: {
            const HttpResult answer = call("POST", "api/persons/consolidate");
            return QStringLiteral("consolidate persons: %1 %2").arg(answer.status).arg(QString::fromUtf8(answer.body.left(60)));
        }
        case Action::describe: return describe();
        case Action::answer: return answerHeldPhoto();
        case Action::decision: {
            const qint64 photo = somePhoto(30);
            const bool closed = isClosed(photo);
            const HttpResult answer = callJson("PUT", QStringLiteral("api/images/%1/decision").arg(photo),
                                               {{"decision", chance(50) ? "keep" : "delete"}, {"stars", 1 + pick(5)}});
            if (closed)
                expectRefused(answer, QStringLiteral("a decision on a closed photo"));
            return QStringLiteral("decide on photo %1: %2").arg(photo).arg(answer.status);
        }
        case Action::ratePass: {
            QJsonObject settings = call("GET", "api/settings").object();
            QJsonObject checks = settings.value("checks").toObject();
            checks.insert("noise", !checks.value("noise").toBool());
            settings.insert("checks", checks);
            const qint64 before = latestJob(QStringLiteral("rate"));
            callJson("PUT", "api/settings", settings);
            const qint64 job = latestJob(QStringLiteral("rate"));
            return QStringLiteral("rate again: %1").arg(job > before ? waitJob(job) : QStringLiteral("no pass"));
        }
        case Action::exportPhotos: return exportPhotos();
        case Action::publish: return publish();
        case Action::viewGallery: {
            const Gallery gallery = pickFrom(m_model.galleries);
            const QList<QPair<QByteArray, QByteArray>> auth{{"Authorization", "Basic " + QByteArray("guest:guests").toBase64()}};
            QStringList statuses;
            for (qsizetype i = 0; i <= gallery.photos.size(); ++i) {
                const QString page = i == 0 ? QStringLiteral("galleries/%1/").arg(gallery.subdomain)
                                            : QStringLiteral("galleries/%1/photo-%2.jpg").arg(gallery.subdomain).arg(i);
                statuses << QString::number(call("GET", page, {}, {}, gallery.password ? auth : decltype(auth){}).status);
            }
            return QStringLiteral("view gallery %1: %2").arg(gallery.subdomain, statuses.join(u' '));
        }
        case Action::dedupScan: {
            const qint64 scope = chance(50) ? 0 : m_world.collectionId(pickFrom(World::roots()).name);
            return QStringLiteral("find duplicates in %1: %2").arg(scope).arg(jobOf(callJson("POST", "api/dedup/scan", {{"collection", scope}})));
        }
        case Action::preview: {
            const qint64 photo = somePhoto(30);
            const bool closed = isClosed(photo);
            QUrlQuery size;
            if (chance(50))
                size = standin::query({{"w", QString::number(World::thumbnailWidth)}});
            const HttpResult answer = call("GET", QStringLiteral("api/images/%1/cache").arg(photo), size);
            if (closed)
                expectRefused(answer, QStringLiteral("the preview of a closed photo"));
            return QStringLiteral("preview of photo %1 %2: %3").arg(photo).arg(size.toString()).arg(answer.status);
        }
        case Action::addToAlbum: {
            const qint64 photo = somePhoto(30);
            const bool closed = isClosed(photo);
            const qint64 album = view().count("SELECT MIN(id) FROM albums");
            const HttpResult answer = callJson("POST", QStringLiteral("api/albums/%1/files").arg(album), {{"file_ids", QJsonArray{photo}}});
            if (closed)
                expectRefused(answer, QStringLiteral("adding a closed photo to an album"));
            return QStringLiteral("add photo %1 to album %2: %3").arg(photo).arg(album).arg(answer.status);
        }
        }
        return {};
    }

    qint64 latestJob(const QString &kind)
    {
        qint64 latest = 0;
        for (const QJsonValue &job : call("GET", "api/jobs").object().value("jobs").toArray()) {
            if (job["kind"].toString() == kind)
                latest = std::max(latest, job["id"].toInteger());
        }
        return latest;
    }

    // Faces on photos that show (now and then one of a closed collection, which is refused), each
    // group with a print that may be that of a person a closed collection holds.
    QString faceImport()
    {
        QJsonArray people;
        QJsonArray named;
        bool closed = false;
        QStringList shown;
        for (int g = 0, groups = 1 + pick(2); g < groups; ++g) {
            QJsonArray faces;
            const int axis = pick(6);
            QStringList photos;
            for (int f = 0, n = 1 + pick(2); f < n; ++f) {
                const qint64 photo = somePhoto(10);
                closed |= isClosed(photo);
                faces.append(faceOn(photo, axis));
                named.append(photo);
                photos << QString::number(photo);
            }
            shown << QStringLiteral("print %1 on photo %2").arg(axis).arg(photos.join(QStringLiteral(" and ")));
            people.append(QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", faces}});
        }
        QJsonObject body{{"people", people}};
        switch (pick(3)) {
        case 1:
            body.insert("file_ids", named);
            break;
        case 2: {
            const CatalogView view = this->view();
            const qint64 collection = pickFrom(view.ids("SELECT id FROM collections ORDER BY id"));
            body.insert("collection", collection);
            closed |= view.closedCollectionIds().contains(collection);
            break;
        }
        default:
            break;
        }
        const HttpResult answer = callJson("POST", "api/faces/import", body);
        if (closed)
            expectRefused(answer, QStringLiteral("faces on a closed photo"));
        body.remove("people");
        return QStringLiteral("import faces %1 %2: %3")
            .arg(shown.join(QStringLiteral(", ")), QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)))
            .arg(answer.status);
    }

    QString personAction(Action action)
    {
        const CatalogView view = this->view();
        const QList<qint64> visible = view.visiblePersons();
        const QList<qint64> hidden = view.hiddenPersons();
        // Now and then a person only a closed collection holds, which is refused.
        const bool tryHidden = !hidden.isEmpty() && chance(15);
        if (visible.isEmpty() || (action == Action::merge && visible.size() < 2 && !tryHidden))
            return QStringLiteral("no person to work on");
        const qint64 person = tryHidden ? pickFrom(hidden) : pickFrom(visible);
        HttpResult answer;
        QString what;
        switch (action) {
        case Action::merge: {
            qint64 into = pickFrom(visible);
            while (into == person)
                into = pickFrom(visible);
            answer = callJson("POST", QStringLiteral("api/persons/%1/merge").arg(into), {{"from", person}});
            what = QStringLiteral("merge person %1 into %2").arg(person).arg(into);
            break;
        }
        case Action::rename: {
            const QString name = QStringLiteral("Person %1 renamed").arg(m_step);
            answer = callJson("PUT", QStringLiteral("api/persons/%1").arg(person), {{"name", name}});
            what = QStringLiteral("rename person %1 to \"%2\"").arg(person).arg(name);
            break;
        }
        default:
            answer = call("DELETE", QStringLiteral("api/persons/%1").arg(person));
            what = QStringLiteral("delete person %1").arg(person);
            break;
        }
        if (tryHidden)
            expectRefused(answer, what + QStringLiteral(" (held only by a closed collection)"));
        return QStringLiteral("%1: %2").arg(what).arg(answer.status);
    }

    // The describe pass: the scripted model holds its answer at every photo until the driver lets
    // it go, so that anything may happen between reading a photo and writing its caption.
    void armCaption()
    {
        m_gate = std::make_unique<AnswerGate>();
        m_ollama.captionGate = m_gate.get();
        m_ollama.caption = QStringLiteral("caption %1 of the model").arg(++m_captions);
    }
    // Waits until the pass holds at its next photo or has ended.
    QString followDescribe(qint64 job, int askedBefore)
    {
        QString state;
        until([&] {
            state = call("GET", QStringLiteral("api/jobs/%1").arg(job)).object().value("state").toString();
            return state == u"done" || state == u"failed" || state == u"cancelled" || m_ollama.captionsWritten() > askedBefore;
        });
        if (m_ollama.captionsWritten() > askedBefore)
            return QStringLiteral("holds at a photo");
        m_model.describeJob = 0;
        return waitJob(job);
    }
    QString describe()
    {
        QJsonObject body{{"model", "m:7b"}, {"theme", ""}, {"all", true}, {"redo", true}};
        QString scope = QStringLiteral("the library");
        const QStringList open = m_model.rootsIn(Lock::open);
        switch (open.isEmpty() ? pick(3) : pick(4)) {
        case 3:
        case 1: {
            const QString root = open.isEmpty() || chance(30) ? pickFrom(World::roots()).name : pickFrom(open);
            body.insert("collection", m_world.collectionId(root));
            scope = root;
            break;
        }
        case 2: {
            QJsonArray ids;
            for (int i = 0, n = 1 + pick(3); i < n; ++i)
                ids.append(somePhoto(0));
            body.insert("file_ids", ids);
            scope = QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact));
            break;
        }
        default:
            break;
        }
        armCaption();
        const int asked = m_ollama.captionsWritten();
        const HttpResult started = callJson("POST", "api/describe", body);
        const qint64 job = jobId(started);
        if (job == 0)
            return QStringLiteral("describe %1: answered %2").arg(scope).arg(started.status);
        m_model.describeJob = job;
        return QStringLiteral("describe %1: %2").arg(scope, followDescribe(job, asked));
    }
    QString answerHeldPhoto()
    {
        std::unique_ptr<AnswerGate> held = std::move(m_gate);
        const int asked = m_ollama.captionsWritten();
        armCaption();
        held->open();
        return QStringLiteral("the model answers: %1").arg(followDescribe(m_model.describeJob, asked));
    }
    QString finishDescribe()
    {
        if (m_model.describeJob == 0)
            return QStringLiteral("nothing held");
        m_ollama.captionGate = nullptr;
        const qint64 job = m_model.describeJob;
        m_model.describeJob = 0;
        if (m_gate)
            m_gate->open();
        return waitJob(job);
    }

    QString exportPhotos()
    {
        const QString dest = m_world.outside(QStringLiteral("export-%1").arg(m_step));
        QDir().mkpath(dest);
        const QStringList formats{QStringLiteral("original"), QStringLiteral("cache"), QStringLiteral("jpeg")};
        QJsonObject body{{"dest", dest}, {"format", pickFrom(formats)}, {"quality", 90}};
        bool closed = false;
        if (chance(50)) {
            const QString root = pickFrom(World::roots()).name;
            body.insert("collection", chance(30) ? 0 : m_world.collectionId(root));
        } else {
            const qint64 photo = somePhoto(20);
            closed = isClosed(photo);
            body.insert("file_ids", QJsonArray{photo});
        }
        const Secrets secrets = m_during.restrictedTo(m_model.closedRoots());
        const HttpResult started = callJson("POST", "api/export", body);
        if (closed)
            expectRefused(started, QStringLiteral("exporting a closed photo"));
        const QString outcome = jobOf(started);
        QDirIterator it(dest, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (const auto found = secrets.digests.constFind(fileDigest(file)); found != secrets.digests.cend())
                fail(QStringLiteral("the export wrote %1, the picture %2 of closed %3").arg(spelled(file), m_world.contentOf(found.key()), found.value()));
        }
        body.remove("dest");
        return QStringLiteral("export %1: %2").arg(QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)), outcome);
    }

    QString publish()
    {
        const CatalogView view = this->view();
        const QList<qint64> visible = view.visiblePhotos();
        QList<qint64> photos;
        for (int i = 0, n = 1 + pick(2); i < n && !visible.isEmpty(); ++i) {
            const qint64 photo = chance(10) ? somePhoto(100) : pickFrom(visible);
            if (!photos.contains(photo))
                photos << photo;
        }
        const bool closed = std::any_of(photos.cbegin(), photos.cend(), [this](qint64 id) { return isClosed(id); });
        // Photos published in this sequence: at the end of the table, so that a link among them is
        // as likely as any other.
        const QList<qint64> added = view.ids(QStringLiteral("SELECT id FROM files WHERE id > %1 AND id IN %2 ORDER BY id")
                                                 .arg(m_world.firstPhotosEnd())
                                                 .arg(view.visibleFiles()));
        if (!added.isEmpty() && chance(50)) {
            const qint64 photo = pickFrom(added);
            if (!photos.contains(photo))
                photos << photo;
        }
        QJsonArray ids;
        for (const qint64 id : std::as_const(photos))
            ids.append(id);
        const bool password = chance(60);
        const QString subdomain = QStringLiteral("g%1").arg(m_step);
        const QJsonObject body{{"file_ids", ids},          {"subdomain", subdomain}, {"title", subdomain},
                               {"include_originals", false}, {"password", password ? "guests" : ""}, {"watermark", false},
                               {"watermark_text", ""},     {"server_url", m_engine->url({}).toString()}, {"publish_token", ""}};
        const HttpResult started = callJson("POST", "api/web-publish", body);
        if (closed)
            expectRefused(started, QStringLiteral("publishing a closed photo"));
        const QString outcome = jobOf(started);
        if (outcome == u"done" || outcome.startsWith(u"done:"))
            m_model.galleries.append({subdomain, password, photos});
        return QStringLiteral("publish %1 %2 password: %3")
            .arg(QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact)), password ? QStringLiteral("with") : QStringLiteral("without"), outcome);
    }

    World &m_world;
    quint32 m_seed;
    int m_steps;
    QRandomGenerator m_random;
    Model m_model;
    FakeOllama m_ollama;
    std::unique_ptr<AnswerGate> m_gate;
    int m_captions = 0;
    std::unique_ptr<StandinProcess> m_engine;
    std::unique_ptr<CatalogReader> m_catalog;
    int m_step = 0;
    int m_failedStep = 0;
    QStringList m_log;
    QString m_failure;
    Secrets m_during;
    bool m_sweeping = false;
};

int environmentNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

} // namespace lockmodel

class StandinLockModelTest : public QObject {
    Q_OBJECT
private slots:
    void everyStepKeepsTheLockRule()
    {
        lockmodel::World world;
        const QString made = world.make();
        QVERIFY2(made.isEmpty(), qPrintable(made));
        QVERIFY2(world.facesFound(), "the face scan found no face on the photo of faces");
        const int steps = lockmodel::environmentNumber("KORIMBEL_LOCKRULE_STEPS", 12);
        QList<quint32> seeds;
        if (qEnvironmentVariableIsSet("KORIMBEL_LOCKRULE_SEED")) {
            seeds << quint32(lockmodel::environmentNumber("KORIMBEL_LOCKRULE_SEED", 1));
        } else if (qEnvironmentVariableIsSet("KORIMBEL_LOCKRULE_SEQUENCES")) {
            const int first = lockmodel::environmentNumber("KORIMBEL_LOCKRULE_FIRST_SEED", 1);
            for (int i = 0, n = lockmodel::environmentNumber("KORIMBEL_LOCKRULE_SEQUENCES", 0); i < n; ++i)
                seeds << quint32(first + i);
        } else {
            // A short run: sequences that between them once found a closed person's name shown
            // through a public face (2), a protected picture served and one stored in the clear
            // through hard links (9, 12), and a caption written after a relock (10).
            seeds = {2, 9, 10, 12};
        }
        QStringList failures;
        for (const quint32 seed : std::as_const(seeds)) {
            lockmodel::Driver driver(world, seed, steps);
            QElapsedTimer took;
            took.start();
            const QString failure = driver.run();
            qInfo("seed %u: %s in %.1f s", seed, failure.isEmpty() ? "kept the rule" : "broke it", double(took.elapsed()) / 1000);
            if (!failure.isEmpty()) {
                qWarning("%s", qPrintable(failure));
                failures << QString::number(seed);
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("seeds that broke the lock rule: ") + failures.join(u", ")));
    }
};

KORIMBEL_TEST_MAIN(StandinLockModelTest)
#include "tst_standinlockmodel.moc"
