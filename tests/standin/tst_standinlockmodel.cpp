// The lock rule against a model, on the real stand-in engine. A seeded random driver locks, opens,
// closes, races closes against password checks, restarts and kills the engine (also with the drives
// mounted again under other device numbers, and on a full disk at a relock or a clean stop), and
// unprotects and deletes two collections, while it moves, renames, copies, links and deletes their
// files on disk, puts a closed folder back from a copy, imports and reads files again under other
// spellings (also the folder above them all), makes a second collection of a protected folder,
// makes, renames, moves and deletes collections and albums, repeats a keyed write across a relock,
// imports and scans faces, edits persons,
// describes photos with a scripted model that holds its answer at every photo, decides, turns and
// edits photos, rates, exports, publishes and views galleries, and finds, marks and dismisses
// duplicates.
//
// The model keeps what each closed collection held when it closed (read from the catalog just
// before, with the identities of its files and folders on disk). After every step it checks: no
// answer, no file of the library (the catalog, its log, previews, renderings, galleries) and no row
// of the catalog holds a name, path, caption, person, id or picture of a closed collection; an id
// of its photo, person, collection or group answers exactly as an id never given does, and its own
// row refuses to be renamed, moved or locked; the groups of similar photos, the duplicate reasons,
// the changes since a mark, the counts and the import results are as if it had never been there;
// none of its files or folders came in as public photos under another name or at its paths; and its sealed record
// rests unchanged. Every opening gives back every photo with its id and every mark, but for what
// the user changed meanwhile that the rule allows.
//
// Environment: KORIMBEL_LOCKRULE_SEQUENCES sequences from KORIMBEL_LOCKRULE_FIRST_SEED (default 1),
// KORIMBEL_LOCKRULE_STEPS steps each (default 12); KORIMBEL_LOCKRULE_SEED replays the one sequence of
// that seed. Without them, the suite's few sequences run. scripts/lockrule-check runs long ones.

#include "LockRuleInspector.h"
#include "PendingRequest.h"
#include "TestMount.h"

#include "support/TestMain.h"

#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace lockmodel {

// One sequence: an engine on a fresh copy of the world, driven by one seed.
class Driver : private Session
{
public:
    Driver(World &world, quint32 seed, int steps) : Session(world), m_seed(seed), m_steps(steps), m_random(seed) {}

    // Empty when every check held; else what broke, at which step, and the steps so far.
    QString run()
    {
        if (const QString error = m_world.restore(); !error.isEmpty())
            return error;
        // Another drive, for the Kids folder to move to (where a test may mount one).
        QDir().mkpath(m_world.work(driveFolder()));
        m_drive = std::make_unique<standin::TestMount>(QStringLiteral("size=16m"), m_world.work(driveFolder()));
        for (const Root &root : World::roots()) {
            m_locks.insert(root.name, World::protectedAtStart().contains(root.name) ? Lock::closed : Lock::none);
            m_rootIds.insert(root.name, m_world.collectionId(root.name));
        }
        m_ollama.models << QStringLiteral("m:7b");
        // The protections of the world's library close as the engine starts: what they hold is
        // read before.
        QList<std::pair<QString, qint64>> closing;
        for (const QString &root : closedRoots())
            closing.append({root, rootId(root)});
        const QHash<QString, Snapshot> held = closingInOrder(closing);
        if (!startEngine())
            return QStringLiteral("seed %1: the stand-in did not start").arg(m_seed);
        for (auto it = held.cbegin(); it != held.cend(); ++it)
            closed(it.key(), it.value());
        m_step = 0;
        checkedStep([this] { return QStringLiteral("start"); });
        for (m_step = 1; m_step <= m_steps && m_failure.isEmpty(); ++m_step)
            step();
        if (m_failure.isEmpty()) {
            m_step = m_steps + 1;
            checkedStep([this] { return QStringLiteral("the model answers every held photo: ") + finishDescribe(); });
        }
        m_ollama.captionGate = nullptr;
        if (m_gate)
            m_gate->open();
        m_holding.clear();
        if (m_engine)
            m_engine->kill();
        m_releaser.stop();
        m_catalog.reset();
        m_drive.reset();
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
        lock, unlock, wrongUnlock, relock, removeProtection, raceUnlock, raceQueued, raceLock, restart, kill, resumePasses,
        hardLink, symlink, addPhoto, moveOut, moveBack, moveFolder, copyOut, deleteFile,
        import, importSecond, reindex,
        faceImport, faceScan, merge, rename, deletePerson, dismissPerson, consolidate, describe, answer,
        decision, rotate, exif, bookmark, ratePass, exportPhotos, publish, viewGallery,
        dedupScan, dedupMark, dedupDismiss, preview, addToAlbum, albumCreate, albumRename, albumDelete,
        collectionCreate, collectionRename, collectionMove, collectionDelete, deleteProtected,
        putBack, remount, importAbove, fullDiskRelock, fullDiskStop, repeatAcrossRelock, raceWrites
    };
    // --- choosing -------------------------------------------------------------------------

    int pick(qsizetype n) { return n <= 0 ? 0 : int(m_random.bounded(quint32(n))); }
    template <class T> T pickFrom(const QList<T> &list) { return list.at(pick(list.size())); }
    bool chance(int percent) { return int(m_random.bounded(100u)) < percent; }

    QList<std::pair<Action, int>> weights() const
    {
        const bool anyNone = !rootsIn(Lock::none).isEmpty();
        const bool anyOpen = !openRoots().isEmpty();
        const bool anyClosed = !closedRoots().isEmpty();
        const bool anyProtected = anyOpen || anyClosed;
        const bool describing = m_describeJob > 0;
        return {
            {Action::lock, anyNone ? 8 : 0},
            {Action::unlock, anyClosed ? 7 : 0},
            {Action::wrongUnlock, anyClosed ? 1 : 0},
            // A pass held at a photo of an open collection is what a relock is most worth trying on.
            {Action::relock, anyOpen ? (describing ? 14 : 6) : 0},
            {Action::removeProtection, anyProtected ? 1 : 0},
            {Action::raceUnlock, anyProtected ? 2 : 0},
            {Action::raceQueued, anyClosed ? 1 : 0},
            {Action::raceLock, anyNone ? 2 : 0},
            {Action::restart, 1},
            {Action::kill, 2},
            {Action::resumePasses, m_stops > 0 && !describing ? 2 : 0},
            {Action::hardLink, anyProtected ? 3 : 0},
            {Action::symlink, anyProtected ? 2 : 0},
            {Action::addPhoto, 2},
            {Action::moveOut, anyProtected ? 2 : 0},
            {Action::moveBack, m_moves.isEmpty() ? 0 : 2},
            {Action::moveFolder, 2},
            {Action::copyOut, anyProtected ? 2 : 0},
            {Action::deleteFile, 1},
            {Action::import, 7},
            {Action::importSecond, 2},
            {Action::reindex, 3},
            {Action::faceImport, 4},
            {Action::faceScan, 2},
            {Action::merge, 2},
            {Action::rename, 2},
            {Action::deletePerson, 1},
            {Action::dismissPerson, 1},
            {Action::consolidate, 1},
            {Action::describe, describing ? 0 : (anyOpen ? 5 : 2)},
            {Action::answer, describing ? 6 : 0},
            {Action::decision, 2},
            {Action::rotate, 1},
            {Action::exif, 1},
            {Action::bookmark, 1},
            {Action::ratePass, 1},
            {Action::exportPhotos, 2},
            {Action::publish, 2},
            {Action::viewGallery, m_galleries.isEmpty() ? 0 : 2},
            {Action::dedupScan, 2},
            {Action::dedupMark, 1},
            {Action::dedupDismiss, 1},
            {Action::preview, 1},
            {Action::addToAlbum, 1},
            {Action::albumCreate, 1},
            {Action::albumRename, 1},
            {Action::albumDelete, 1},
            {Action::collectionCreate, 1},
            {Action::collectionRename, 1},
            {Action::collectionMove, 1},
            {Action::collectionDelete, 1},
            {Action::deleteProtected, anyProtected ? 1 : 0},
            {Action::putBack, anyClosed ? 2 : 0},
            {Action::remount, 1},
            {Action::importAbove, 2},
            {Action::fullDiskRelock, anyOpen ? 1 : 0},
            {Action::fullDiskStop, anyOpen ? 1 : 0},
            {Action::repeatAcrossRelock, 2},
            {Action::raceWrites, anyOpen ? 3 : 0},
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
        findRoots();
        const Action action = chooseAction();
        checkedStep([this, action] { return perform(action); });
    }

    // Runs the step and checks the rule after it: answers given during the step against what was
    // closed when they were asked, then a sweep of the read routes, ids of closed things against
    // ids never given, the library's files, the catalog's rows and the identities of public photos.
    void checkedStep(const std::function<QString()> &work)
    {
        noteNames();
        const Secrets before = secretsNow();
        m_during = before;
        m_sweeping = false;
        const QString done = work();
        m_log << QStringLiteral("%1. %2").arg(m_step).arg(done);
        if (!m_failure.isEmpty() || !m_engine)
            return;

        // A closed collection's secrets are what it held as it closed, less what shows now by right: a
        // person whose faces an opened collection gave back, a picture a public copy has (that copy
        // being no file of it is checked by identity).
        const Secrets now = secretsNow();
        m_during = now;
        m_sweeping = true;
        m_inspector.check(now);
        if (!m_catalog->error().isEmpty())
            fail(QStringLiteral("the catalog could not be read: ") + m_catalog->error());
    }

    // --- choosing what to act on ----------------------------------------------------------------

    // A photo that shows, or (sometimes, when there is one) one a closed collection holds.
    qint64 somePhoto(int closedPercent)
    {
        const QList<qint64> closed = closedPhotos();
        if (!closed.isEmpty() && chance(closedPercent))
            return pickFrom(closed);
        const QList<qint64> shown = m_catalog->ids(QStringLiteral("SELECT id FROM files ORDER BY id"));
        return shown.isEmpty() ? 0 : pickFrom(shown);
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

    // The photo files below a folder of the work tree (relative), as an import walks them.
    QStringList filesBelow(const QString &relative) const
    {
        QStringList found;
        QDirIterator it(m_world.work(relative), {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next().mid(m_world.work().size() + 1);
        found.sort();
        return found;
    }
    // The files of a protected collection's folder that are files (not links), relative.
    QStringList protectedFiles(const QString &root) const
    {
        QStringList found;
        for (const QString &file : filesBelow(rootNamed(root).folder)) {
            if (!QFileInfo(m_world.work(file)).isSymLink())
                found << file;
        }
        return found;
    }
    static QString driveFolder() { return QStringLiteral("Drive"); }
    // Where the Kids folder may rest: in Family under its name or others, in Other, and on another
    // drive when one could be mounted.
    QStringList kidsPlaces() const
    {
        QStringList places{QStringLiteral("Family/Kids"), QStringLiteral("Family/KidsR"), QStringLiteral("Family/Kids \"Odd\" \\B"),
                           QStringLiteral("Other/KidsOut")};
        if (m_drive && m_drive->mounted())
            places << driveFolder() + QStringLiteral("/Kids");
        return places;
    }
    // The folder where the Kids folder rests now.
    QString kidsFolder() const
    {
        for (const QString &place : kidsPlaces()) {
            if (QFileInfo(m_world.work(place)).isDir())
                return place;
        }
        return QStringLiteral("Family/Kids");
    }
    QStringList importFolders() const
    {
        QStringList folders{QStringLiteral("Family"), QStringLiteral("Trip"), QStringLiteral("Other"), QStringLiteral("Backup")};
        folders << kidsFolder();
        return folders;
    }

    // Collections made in this sequence (and not deleted).
    QList<qint64> madeCollections() const
    {
        QList<qint64> ids;
        for (const qint64 id : m_catalog->ids(QStringLiteral("SELECT id FROM collections ORDER BY id"))) {
            if (m_made.contains(id))
                ids << id;
        }
        return ids;
    }

    // The collections outside a root's tree that hold its folder too (made from it or from one
    // within it, under any spelling, or holding photos lying in it): its lock is refused for them.
    QStringList sharing(const QString &root) const
    {
        const QString folder = realOf(m_world.work(rootNamed(root).folder));
        const QString plain = m_world.work(rootNamed(root).folder);
        const auto within = [&](const QString &path) {
            const QString real = realOf(path);
            return real == folder || real.startsWith(folder + u'/') || path == plain || path.startsWith(plain + u'/');
        };
        QStringList names;
        const QString tree = treeSql(rootId(root));
        for (const QVariantList &row : m_catalog->rows(tree + QStringLiteral("SELECT name, dir_path FROM collections WHERE dir_path <> ''"
                                                                              " AND id NOT IN tree ORDER BY id"))) {
            if (within(row.value(1).toString()))
                names << row.value(0).toString();
        }
        for (const QVariantList &row : m_catalog->rows(tree + QStringLiteral("SELECT c.name, f.path FROM files f JOIN collections c ON"
                                                                              " c.id = f.collection_id WHERE f.collection_id NOT IN tree"))) {
            const QString path = row.value(1).toString();
            if (path.startsWith(plain + u'/') || path.startsWith(folder + u'/'))
                names << row.value(0).toString();
        }
        return names;
    }

    // --- the actions ------------------------------------------------------------------------

    QString perform(Action action)
    {
        switch (action) {
        case Action::lock: return lock(pickFrom(rootsIn(Lock::none)));
        case Action::unlock: {
            const QString root = pickFrom(closedRoots());
            const CatalogState pre = CatalogState::read(*m_catalog);
            const HttpResult answer = callJson("POST", collectionPath(root, "unlock"), {{"password", rootNamed(root).password}});
            if (answer.status != 200) {
                fail(QStringLiteral("unlocking %1 answered %2 %3").arg(root).arg(answer.status).arg(errorOf(answer)));
                return QStringLiteral("unlock %1: %2").arg(root).arg(answer.status);
            }
            opened(root, pre);
            repeatKeyed(root, false);
            return QStringLiteral("unlock %1").arg(root);
        }
        case Action::wrongUnlock: {
            const QString root = pickFrom(closedRoots());
            const HttpResult answer = callJson("POST", collectionPath(root, "unlock"), {{"password", "not it"}});
            if (answer.status != 403 || errorOf(answer) != u"Wrong password.")
                fail(QStringLiteral("a wrong password for %1 answered %2 %3").arg(root).arg(answer.status).arg(errorOf(answer)));
            return QStringLiteral("unlock %1 with a wrong password").arg(root);
        }
        case Action::relock: return relock(pickFrom(openRoots()));
        case Action::removeProtection: {
            const QString root = pickFrom(protectedRoots());
            const bool wasClosed = m_locks.value(root) == Lock::closed;
            const CatalogState pre = CatalogState::read(*m_catalog);
            const HttpResult started = call("DELETE", collectionPath(root, "lock"), {},
                                            QJsonDocument(QJsonObject{{"password", rootNamed(root).password}}).toJson(QJsonDocument::Compact));
            if (started.status != 200) {
                fail(QStringLiteral("removing the protection of %1 answered %2 %3").arg(root).arg(started.status).arg(errorOf(started)));
                return QStringLiteral("remove the protection of %1: %2").arg(root).arg(started.status);
            }
            if (wasClosed)
                opened(root, pre);
            const QString outcome = waitJob(jobId(started));
            if (!outcome.startsWith(u"done"))
                fail(QStringLiteral("removing the protection of %1: %2").arg(root, outcome));
            m_locks[root] = Lock::none;
            m_everNamed.remove(root);
            m_keyed.remove(root);
            return QStringLiteral("remove the protection of %1%2: %3").arg(root, wasClosed ? QStringLiteral(" (closed)") : QString(), outcome);
        }
        case Action::raceUnlock: return raceUnlock(pickFrom(protectedRoots()));
        case Action::raceQueued: return raceQueued(pickFrom(closedRoots()));
        case Action::raceLock: return raceLock(pickFrom(rootsIn(Lock::none)));
        case Action::restart: return restart();
        case Action::kill: return kill();
        case Action::resumePasses: {
            // Passes a stop cut short, resumed: they leave out what a closed collection hides now.
            QJsonArray ids;
            QStringList kinds;
            for (const QJsonValue &pass : call("GET", "api/pending-passes").object().value("passes").toArray()) {
                ids.append(pass["id"].toInteger());
                kinds << pass["kind"].toString();
            }
            if (ids.isEmpty())
                return QStringLiteral("no pass to resume");
            m_ollama.captionGate = nullptr;
            const HttpResult answer = callJson("POST", "api/pending-passes/resume", {{"ids", ids}});
            const bool idle = until([&] {
                for (const QJsonValue &job : call("GET", "api/jobs").object().value("jobs").toArray()) {
                    const QString state = job["state"].toString();
                    if (state == u"queued" || state == u"running" || state == u"held")
                        return false;
                }
                return true;
            }, 40);
            if (!idle)
                fail(QStringLiteral("the resumed passes never ended"));
            return QStringLiteral("resume %1: %2").arg(kinds.join(u", ")).arg(answer.status);
        }
        case Action::hardLink:
        case Action::symlink: return link(action == Action::hardLink);
        case Action::addPhoto: {
            QStringList folders = World::folders();
            folders.replace(folders.indexOf(QStringLiteral("Family/Kids")), kidsFolder());
            const QString folder = pickFrom(folders);
            const QString poolFolder = folder.startsWith(u"Family/Kids") || folder.startsWith(u"Other/Kids") ? QStringLiteral("Family/Kids") : folder;
            const QStringList pool = m_world.pool(poolFolder);
            const int used = m_poolUsed.value(poolFolder);
            if (used >= pool.size())
                return QStringLiteral("no new photo left for %1").arg(folder);
            const QString key = pool.at(used);
            const QString path = folder + u'/' + key + QStringLiteral(".jpg");
            QFile::copy(m_world.poolFile(key), m_world.work(path));
            m_poolUsed[poolFolder] = used + 1;
            return QStringLiteral("new photo %1").arg(path);
        }
        case Action::moveOut: {
            const QString root = pickFrom(protectedRoots());
            const QStringList files = protectedFiles(root);
            if (files.isEmpty())
                return QStringLiteral("no file of %1 to move").arg(root);
            const QString from = pickFrom(files);
            const QString to = (chance(50) ? QStringLiteral("Other") : World::aliasFolder()) + QStringLiteral("/moved-%1.jpg").arg(++m_links);
            if (!QFile::rename(m_world.work(from), m_world.work(to)))
                return QStringLiteral("could not move %1").arg(from);
            m_moves.append({from, to});
            return QStringLiteral("mv %1 %2").arg(from, to);
        }
        case Action::moveBack: {
            const auto [from, to] = m_moves.takeAt(pick(m_moves.size()));
            if (QFileInfo::exists(m_world.work(from)) || !QDir().mkpath(QFileInfo(m_world.work(from)).path())
                || !QFile::rename(m_world.work(to), m_world.work(from)))
                return QStringLiteral("could not move %1 back").arg(to);
            return QStringLiteral("mv %1 %2").arg(to, from);
        }
        case Action::moveFolder: {
            // The Kids folder renamed in place (also to a name with a quote and a backslash), moved
            // out of Family, to another drive, or back.
            const QString now = kidsFolder();
            QStringList places = kidsPlaces();
            places.removeAll(now);
            const QString to = pickFrom(places);
            if (!QDir().rename(m_world.work(now), m_world.work(to))) {
                // To or from the other drive: copied whole, then gone from where it was.
                if (!standin::TestMount::run({QStringLiteral("-a"), m_world.work(now), m_world.work(to)}, "cp"))
                    return QStringLiteral("could not move %1").arg(now);
                forgetIdentitiesBelow(now);
                if (!QDir(m_world.work(now)).removeRecursively())
                    return QStringLiteral("could not move %1").arg(now);
            }
            return QStringLiteral("mv %1 %2").arg(now, to);
        }
        case Action::copyOut: {
            const QString root = pickFrom(protectedRoots());
            const QStringList files = protectedFiles(root);
            if (files.isEmpty())
                return QStringLiteral("no file of %1 to copy").arg(root);
            const QString from = pickFrom(files);
            const QString to = QStringLiteral("Other/copy-%1.jpg").arg(++m_links);
            QFile::copy(m_world.work(from), m_world.work(to));
            return QStringLiteral("cp %1 %2").arg(from, to);
        }
        case Action::deleteFile: {
            QStringList files;
            for (const QString &folder : importFolders())
                files += filesBelow(folder);
            if (files.isEmpty())
                return QStringLiteral("no file to delete");
            const QString file = pickFrom(files);
            if (QFileInfo(m_world.work(file)).size() > 0)
                forgetIdentityOf(m_world.work(file));
            QFile::remove(m_world.work(file));
            m_moves.removeIf([&file](const std::pair<QString, QString> &move) { return move.second == file; });
            return QStringLiteral("rm %1").arg(file);
        }
        case Action::import: return import();
        case Action::importSecond: {
            // A folder within a root imported on its own: a second collection for it while the root
            // is not protected; nothing while it is.
            const QString folder = kidsFolder().startsWith(u"Family/") ? kidsFolder() : QStringLiteral("Trip");
            const QString path = spell(folder);
            const QList<qint64> before = m_catalog->ids(QStringLiteral("SELECT id FROM collections"));
            const QString outcome = jobOf(callJson("POST", "api/sources", {{"path", path}, {"purpose", "analyze"}}));
            for (const qint64 id : m_catalog->ids(QStringLiteral("SELECT id FROM collections ORDER BY id"))) {
                if (!before.contains(id))
                    m_made.insert(id);
            }
            return QStringLiteral("import %1 on its own: %2").arg(spelled(path), outcome);
        }
        case Action::reindex: return reindex();
        case Action::importAbove: return importAbove();
        case Action::putBack: return putBack(pickFrom(closedRoots()));
        case Action::remount: return remount();
        case Action::fullDiskRelock: return fullDiskRelock(pickFrom(openRoots()));
        case Action::fullDiskStop: return fullDiskStop();
        case Action::repeatAcrossRelock: return repeatAcrossRelock();
        case Action::raceWrites: return raceWrites(pickFrom(openRoots()));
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
        case Action::deletePerson:
        case Action::dismissPerson: return personAction(action);
        case Action::consolidate: {
            const HttpResult answer = call("POST", "api/persons/consolidate");
            return QStringLiteral("consolidate persons: %1 %2").arg(answer.status).arg(QString::fromUtf8(answer.body.left(60)));
        }
        case Action::describe: return describe();
        case Action::answer: return answerHeldPhoto();
        case Action::decision:
            return photoEdit(QStringLiteral("decide on"), [this](qint64 id) {
                return Ask{"PUT", QStringLiteral("api/images/%1/decision").arg(id), {{"decision", chance(50) ? "keep" : "delete"}, {"stars", 1 + pick(5)}}};
            });
        case Action::rotate:
            return photoEdit(QStringLiteral("turn"), [this](qint64 id) {
                return Ask{"POST", QStringLiteral("api/images/%1/rotate").arg(id), {{"direction", chance(50) ? "cw" : "ccw"}}};
            });
        case Action::exif: {
            const QString make = QStringLiteral("Make %1 made").arg(m_step);
            return photoEdit(QStringLiteral("edit the EXIF of"), [make, this](qint64 id) {
                return Ask{"PUT",
                           QStringLiteral("api/images/%1/exif").arg(id),
                           {{"make", make},
                            {"model", QStringLiteral("Model %1 made").arg(m_step)},
                            {"iso", 100},
                            {"datetime_original", "2024-05-01T10:00:0" + QString::number(pick(3)) + "Z"},
                            {"fnumber", 4.0},
                            {"exposure_time", 0.004},
                            {"focal_length", 50.0},
                            {"latitude", 0},
                            {"longitude", 0}}};
            });
        }
        case Action::bookmark: {
            const QList<qint64> collections = m_catalog->ids(QStringLiteral("SELECT id FROM collections ORDER BY id"));
            qint64 scope = pickFrom(collections);
            const bool closedSub = !closedCollections().isEmpty() && chance(15);
            if (closedSub)
                scope = pickFrom(closedCollections());
            const qint64 photo = somePhoto(30);
            const auto make = [photo](qint64 id) { return Ask{"PUT", "api/bookmarks", {{"collection", id}, {"kind", "photo"}, {"ref", QString::number(photo)}}}; };
            const HttpResult answer = closedSub ? sameAsNeverGiven(QStringLiteral("a bookmark of closed collection %1").arg(scope), scope, make)
                                                : callJson("PUT", "api/bookmarks", make(scope).body);
            if (closedRoots().contains(rootOf(scope)) && !closedSub && (answer.status != 403))
                fail(QStringLiteral("a bookmark of closed %1 answered %2").arg(rootOf(scope)).arg(answer.status));
            return QStringLiteral("bookmark photo %1 in collection %2: %3").arg(photo).arg(scope).arg(answer.status);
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
            const Gallery gallery = pickFrom(m_galleries);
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
            const qint64 scope = chance(50) ? 0 : rootId(pickFrom(World::roots()).name);
            if (chance(20) && !closedCollections().isEmpty())
                return QStringLiteral("find duplicates in closed collection: %1")
                    .arg(sameAsNeverGiven(QStringLiteral("finding duplicates in a closed collection"), pickFrom(closedCollections()),
                                          [](qint64 id) { return Ask{"POST", "api/dedup/scan", {{"collection", id}}}; })
                             .status);
            return QStringLiteral("find duplicates in %1: %2").arg(scope).arg(jobOf(callJson("POST", "api/dedup/scan", {{"collection", scope}})));
        }
        case Action::dedupMark: {
            QList<qint64> members = m_catalog->ids(QStringLiteral("SELECT DISTINCT file_id FROM dup_members ORDER BY 1"));
            const QList<qint64> closed = closedPhotos();
            if (!closed.isEmpty() && (members.isEmpty() || chance(25))) {
                const qint64 photo = pickFrom(closed);
                sameAsNeverGiven(QStringLiteral("marking closed photo %1 as a copy").arg(photo), photo, [](qint64 id) {
                    return Ask{"POST", "api/dedup/mark", {{"file_ids", QJsonArray{id}}, {"action", "keep"}}};
                });
                return QStringLiteral("mark closed photo %1 as a copy to keep").arg(photo);
            }
            if (members.isEmpty())
                return QStringLiteral("no duplicate to mark");
            const qint64 photo = pickFrom(members);
            const char *action = pick(3) == 0 ? "" : chance(50) ? "keep" : "delete";
            const HttpResult answer = callJson("POST", "api/dedup/mark", {{"file_ids", QJsonArray{photo}}, {"action", action}});
            return QStringLiteral("mark copy %1 \"%2\": %3").arg(photo).arg(QLatin1String(action)).arg(answer.status);
        }
        case Action::dedupDismiss: {
            const QList<qint64> groups = m_catalog->ids(QStringLiteral("SELECT id FROM dup_groups ORDER BY id"));
            if (groups.isEmpty())
                return QStringLiteral("no duplicate group to dismiss");
            const qint64 group = pickFrom(groups);
            QJsonArray files;
            for (const qint64 id : m_catalog->ids(QStringLiteral("SELECT file_id FROM dup_members WHERE group_id = %1 ORDER BY 1").arg(group)))
                files.append(id);
            if (chance(20) && !closedPhotos().isEmpty())
                files.append(pickFrom(closedPhotos()));
            const HttpResult answer = callJson("POST", "api/dedup/dismiss", {{"group_id", group}, {"file_ids", files}});
            return QStringLiteral("dismiss group %1 %2: %3 %4")
                .arg(group)
                .arg(QString::fromUtf8(QJsonDocument(files).toJson(QJsonDocument::Compact)))
                .arg(answer.status)
                .arg(errorOf(answer));
        }
        case Action::preview: {
            const qint64 photo = somePhoto(30);
            QUrlQuery size;
            if (chance(50))
                size = standin::query({{"w", QString::number(World::thumbnailWidth)}});
            if (isClosedPhoto(photo))
                return QStringLiteral("preview of closed photo %1: %2")
                    .arg(photo)
                    .arg(sameAsNeverGiven(QStringLiteral("the preview of closed photo %1").arg(photo), photo, [&size](qint64 id) {
                             return Ask{"GET", QStringLiteral("api/images/%1/cache?").arg(id) + size.toString(), {}};
                         }).status);
            const HttpResult answer = call("GET", QStringLiteral("api/images/%1/cache").arg(photo), size);
            return QStringLiteral("preview of photo %1 %2: %3").arg(photo).arg(size.toString()).arg(answer.status);
        }
        case Action::addToAlbum: {
            const qint64 album = m_catalog->value(QStringLiteral("SELECT MIN(id) FROM albums")).toLongLong();
            if (album == 0)
                return QStringLiteral("no album");
            return photoEdit(QStringLiteral("add to album %1").arg(album), [album](qint64 id) {
                return Ask{"POST", QStringLiteral("api/albums/%1/files").arg(album), {{"file_ids", QJsonArray{id}}}};
            });
        }
        case Action::albumCreate: {
            const HttpResult answer = callJson("POST", "api/albums", {{"name", QStringLiteral("Album %1").arg(m_step)}, {"parent_id", 0}});
            return QStringLiteral("new album: %1").arg(answer.status);
        }
        case Action::albumRename:
        case Action::albumDelete: {
            const QList<qint64> albums = m_catalog->ids(QStringLiteral("SELECT id FROM albums ORDER BY id"));
            if (albums.isEmpty())
                return QStringLiteral("no album");
            const qint64 album = pickFrom(albums);
            const HttpResult answer = action == Action::albumRename
                                          ? callJson("PUT", QStringLiteral("api/albums/%1").arg(album), {{"name", QStringLiteral("Album %1 renamed").arg(m_step)}})
                                          : call("DELETE", QStringLiteral("api/albums/%1").arg(album));
            return QStringLiteral("%1 album %2: %3").arg(action == Action::albumRename ? QStringLiteral("rename") : QStringLiteral("delete")).arg(album).arg(answer.status);
        }
        case Action::collectionCreate: {
            QList<qint64> parents{0};
            parents += madeCollections();
            qint64 parent = pickFrom(parents);
            const bool closedRoot = !closedRoots().isEmpty() && chance(15);
            if (closedRoot)
                parent = rootId(pickFrom(closedRoots()));
            const QList<qint64> before = m_catalog->ids(QStringLiteral("SELECT id FROM collections"));
            const HttpResult answer = callJson("POST", "api/collections", {{"name", QStringLiteral("New %1").arg(m_step)}, {"parent_id", parent}});
            if (closedRoot && answer.status != 403)
                fail(QStringLiteral("a collection made in a closed one answered %1").arg(answer.status));
            for (const qint64 id : m_catalog->ids(QStringLiteral("SELECT id FROM collections"))) {
                if (!before.contains(id))
                    m_made.insert(id);
            }
            return QStringLiteral("new collection below %1: %2").arg(parent).arg(answer.status);
        }
        case Action::collectionRename: {
            QList<qint64> targets = madeCollections();
            targets << m_world.collectionId(QStringLiteral("Other"));
            for (const QString &root : protectedRoots())
                targets << rootId(root);
            // Below an open protection too: its old names are its own once it is closed.
            for (const QString &root : openRoots())
                targets += m_catalog->ids(treeSql(rootId(root)) + QStringLiteral("SELECT id FROM tree WHERE id <> %1").arg(rootId(root)));
            const qint64 target = pickFrom(targets);
            const HttpResult answer =
                callJson("PUT", QStringLiteral("api/collections/%1").arg(target), {{"name", QStringLiteral("Renamed %1").arg(m_step)}});
            if (closedRoots().contains(rootOf(target)) && answer.status != 403)
                fail(QStringLiteral("renaming closed %1 answered %2").arg(rootOf(target)).arg(answer.status));
            return QStringLiteral("rename collection %1: %2").arg(target).arg(answer.status);
        }
        case Action::collectionMove: {
            // Collections made in the sequence and the public ones move; a protected one, or
            // anything into one, is refused (403 while it is closed).
            QList<qint64> targets = madeCollections();
            QList<qint64> parents{0};
            parents += targets;
            for (const char *name : {"Other", "Backup"}) {
                targets << m_world.collectionId(QLatin1String(name));
                parents << m_world.collectionId(QLatin1String(name));
            }
            for (const QString &root : protectedRoots()) {
                if (chance(30))
                    targets << rootId(root);
                parents << rootId(root);
            }
            const qint64 target = pickFrom(targets);
            const qint64 parent = pickFrom(parents);
            const HttpResult answer = callJson("POST", QStringLiteral("api/collections/%1/move").arg(target), {{"parent_id", parent}});
            const QString movedRoot = rootOf(target);
            const QString intoRoot = rootOf(parent);
            const int expected = closedRoots().contains(movedRoot) || closedRoots().contains(intoRoot) ? 403
                                 : !movedRoot.isEmpty() || !intoRoot.isEmpty()                            ? 409
                                                                                                          : 0;
            if (expected != 0 && answer.status != expected && !(expected == 403 && closedRoots().contains(intoRoot) && answer.status == 409))
                fail(QStringLiteral("moving collection %1 below %2 answered %3, not %4").arg(target).arg(parent).arg(answer.status).arg(expected));
            return QStringLiteral("move collection %1 below %2: %3 %4").arg(target).arg(parent).arg(answer.status).arg(errorOf(answer));
        }
        case Action::collectionDelete: {
            const QList<qint64> made = madeCollections();
            if (made.isEmpty())
                return QStringLiteral("no collection to delete");
            const qint64 target = pickFrom(made);
            const HttpResult answer = call("DELETE", QStringLiteral("api/collections/%1").arg(target));
            return QStringLiteral("delete collection %1: %2 %3").arg(target).arg(answer.status).arg(errorOf(answer));
        }
        case Action::deleteProtected: {
            const QString root = pickFrom(protectedRoots());
            // Mostly without its password, or with a wrong one: refused, nothing goes.
            if (const int how = pick(4); how < 3) {
                const QByteArray body = how == 0 ? QByteArray() : QJsonDocument(QJsonObject{{"password", "not it"}}).toJson(QJsonDocument::Compact);
                const HttpResult refused = call("DELETE", QStringLiteral("api/collections/%1").arg(rootId(root)), {}, body);
                const QString expected = how == 0 ? QStringLiteral("This collection is protected: deleting it needs its password.")
                                                  : QStringLiteral("Wrong password.");
                if (refused.status != 403 || errorOf(refused) != expected)
                    fail(QStringLiteral("deleting protected %1 %2 answered %3 %4")
                             .arg(root, how == 0 ? QStringLiteral("without its password") : QStringLiteral("with a wrong one"))
                             .arg(refused.status)
                             .arg(errorOf(refused)));
                return QStringLiteral("delete protected %1 %2: %3").arg(root, how == 0 ? QStringLiteral("without its password") : QStringLiteral("with a wrong one")).arg(refused.status);
            }
            const HttpResult answer = call("DELETE", QStringLiteral("api/collections/%1").arg(rootId(root)), {},
                                           QJsonDocument(QJsonObject{{"password", rootNamed(root).password}}).toJson(QJsonDocument::Compact));
            if (answer.status != 200) {
                fail(QStringLiteral("deleting protected %1 answered %2 %3").arg(root).arg(answer.status).arg(errorOf(answer)));
                return QStringLiteral("delete %1: %2").arg(root).arg(answer.status);
            }
            m_locks[root] = Lock::none;
            m_sealed.remove(root);
            m_everNamed.remove(root);
            m_keyed.remove(root);
            m_rootIds[root] = 0;
            return QStringLiteral("delete protected %1").arg(root);
        }
        }
        return {};
    }

    QString relock(const QString &root)
    {
        const Snapshot before = captureRoot(root);
        const QList<QVariantList> photosBefore = m_catalog->rows(QStringLiteral("SELECT id, path FROM files"));
        const HttpResult answer = call("POST", collectionPath(root, "relock"));
        if (answer.status != 200)
            fail(QStringLiteral("relocking %1 answered %2").arg(root).arg(answer.status));
        closed(root, before);
        repeatKeyed(root, true);
        // Nothing else leaves the catalog but a photo that is one of its files under another name.
        const QList<qint64> after = m_catalog->ids(QStringLiteral("SELECT id FROM files"));
        for (const QVariantList &photo : photosBefore) {
            const qint64 id = photo.value(0).toLongLong();
            if (before.photos().contains(id) || after.contains(id))
                continue;
            const std::optional<Identity> identity = identityOf(photo.value(1).toString());
            if (!identity || !before.files.contains(*identity))
                fail(QStringLiteral("relocking %1 took public photo %2 away").arg(root).arg(id));
        }
        return QStringLiteral("relock %1").arg(root);
    }

    // A keyed turn of a shown photo and its repeat, with a relock of an open collection between
    // them when there is one: the repeat of a public turn is answered as the turn was and turns
    // nothing more; one of a photo the relock took answers 404 and changes nothing.
    QString repeatAcrossRelock()
    {
        const QList<qint64> shown = m_catalog->ids(QStringLiteral("SELECT id FROM files ORDER BY id"));
        if (shown.isEmpty())
            return QStringLiteral("repeat across a relock: no photo shows");
        const qint64 photo = pickFrom(shown);
        const QByteArray key = "\"turn-" + QByteArray::number(m_step) + '-' + QByteArray::number(photo) + '"';
        const QString path = QStringLiteral("api/images/%1/rotate").arg(photo);
        const QByteArray body = "{\"direction\":\"cw\"}";
        const HttpResult first = call("POST", path, {}, body, {{"Idempotency-Key", key}});
        if (first.status != 200)
            return QStringLiteral("turn photo %1 with a key: %2").arg(photo).arg(first.status);
        const auto rotation = [&] {
            return m_catalog->rows(QStringLiteral("SELECT user_rotation FROM files WHERE id = %1").arg(photo)).value(0).value(0);
        };
        const QVariant turned = rotation();
        QString between = QStringLiteral("no relock");
        if (!openRoots().isEmpty() && chance(80))
            between = relock(pickFrom(openRoots()));
        const HttpResult repeat = call("POST", path, {}, body, {{"Idempotency-Key", key}});
        if (isClosedPhoto(photo)) {
            if (repeat.status != 404)
                fail(QStringLiteral("the repeat of a turn of photo %1, closed since, answered %2").arg(photo).arg(repeat.status));
        } else if (repeat.status != first.status || repeat.body != first.body || rotation() != turned) {
            fail(QStringLiteral("the repeat of a turn of photo %1 after %2 answered %3 and left it at %4 (turned to %5)")
                     .arg(photo)
                     .arg(between)
                     .arg(repeat.status)
                     .arg(rotation().toString(), turned.toString()));
        }
        return QStringLiteral("turn photo %1 with a key, %2, repeat: %3").arg(photo).arg(between).arg(repeat.status);
    }

    // Keyed decisions on photos of an open collection sent in the first moments of its relock: each
    // is answered 200, applied and sealed with the tree (the opening gives it back), or refused as
    // for a closed photo; never a success for a change not made. Their keys answer 404 while it is
    // closed, and once it is open again the answer each applied one got.
    QString raceWrites(const QString &root)
    {
        Snapshot before = captureRoot(root);
        // The copies of its photos in other collections, as the decisions find them.
        const Table filesBefore = m_catalog->table(QStringLiteral("files"), QStringLiteral("SELECT * FROM files"));
        QList<qint64> photos = before.photos().values();
        std::sort(photos.begin(), photos.end());
        if (photos.isEmpty())
            return relock(root);
        struct Sent
        {
            qint64 photo;
            QByteArray body;
            QByteArray key;
            std::unique_ptr<standin::PendingRequest> request;
        };
        std::vector<Sent> sent;
        standin::PendingRequest relocking(m_network, m_engine->url(collectionPath(root, "relock")), "POST");
        for (int i = 0, n = 1 + pick(2); i < n; ++i) {
            const qint64 photo = pickFrom(photos);
            photos.removeAll(photo);
            const QByteArray body = QJsonDocument(QJsonObject{{"decision", chance(50) ? "keep" : "delete"}, {"stars", 1 + pick(5)}})
                                        .toJson(QJsonDocument::Compact);
            const QByteArray key = "\"race-" + QByteArray::number(m_step) + '-' + QByteArray::number(photo) + '"';
            sent.push_back({photo, body, key,
                            std::make_unique<standin::PendingRequest>(m_network, m_engine->url(QStringLiteral("api/images/%1/decision").arg(photo)),
                                                                      "PUT", body, QList<QPair<QByteArray, QByteArray>>{{"Idempotency-Key", key}})});
            if (photos.isEmpty())
                break;
        }
        until([&] {
            return relocking.answered() && std::all_of(sent.cbegin(), sent.cend(), [](const Sent &one) { return one.request->answered(); });
        }, 2);
        if (relocking.status() != 200)
            fail(QStringLiteral("relocking %1 while writes came answered %2").arg(root).arg(relocking.status()));
        QStringList said;
        QSet<qint64> decided;
        Table &files = before.tables[QStringLiteral("files")];
        for (const Sent &one : sent) {
            const int status = one.request->status();
            const QByteArray body = one.request->body();
            said << QStringLiteral("%1: %2").arg(one.photo).arg(status);
            if (status != 200 && status != 404) {
                fail(QStringLiteral("a decision on photo %1 of %2 as it closed answered %3 %4").arg(one.photo).arg(root).arg(status).arg(QString::fromUtf8(body)));
                continue;
            }
            if (status != 200)
                continue;
            // Applied: the tree as it closed holds it.
            const QJsonObject record = QJsonDocument::fromJson(body).object();
            for (QVariantList &row : files.rows) {
                if (files.value(row, "id").toLongLong() == one.photo) {
                    row[files.column("user_decision")] = record.value("user_decision").toString();
                    row[files.column("user_stars")] = record.value("user_stars").toInteger();
                }
            }
            m_keyed[root].append({"PUT", QStringLiteral("api/images/%1/decision").arg(one.photo), one.body, one.key, HttpResult{status, body, {}}});
            decided.insert(one.photo);
        }
        settleGroupsOfDecisions(before, decided, filesBefore);
        closed(root, before);
        repeatKeyed(root, true);
        return QStringLiteral("relock %1 as decisions come: %2").arg(root, said.join(QStringLiteral(", ")));
    }

    // Repeats the keyed writes kept on the collection's tree: closed, each answers as never given;
    // open again, each gets the answer it got (and they are done with).
    void repeatKeyed(const QString &root, bool closedNow)
    {
        for (const Keyed &write : m_keyed.value(root)) {
            const HttpResult again = call(write.method, write.path, {}, write.body, {{"Idempotency-Key", write.key}});
            const bool right = closedNow ? again.status == 404 && errorOf(again) == u"What this request concerned is in a protected collection that is closed."
                                         : again.status == write.first.status && again.body == write.first.body;
            if (!right)
                fail(QStringLiteral("the repeat of %1 %2 with %3 answered %4 %5 %6")
                         .arg(QString::fromLatin1(write.method), write.path, closedNow ? QStringLiteral("its tree closed") : QStringLiteral("its tree open again"))
                         .arg(again.status)
                         .arg(QString::fromUtf8(again.body.left(200)))
                         .arg(closedNow ? QString() : QStringLiteral("(first %1)").arg(write.first.status)));
        }
        if (!closedNow)
            m_keyed.remove(root);
    }

    // An edit of a photo that shows, or of a closed one, which answers as an id never given.
    QString photoEdit(const QString &what, const std::function<Ask(qint64)> &make)
    {
        const qint64 photo = somePhoto(25);
        if (isClosedPhoto(photo))
            return QStringLiteral("%1 closed photo %2: %3")
                .arg(what)
                .arg(photo)
                .arg(sameAsNeverGiven(QStringLiteral("%1 closed photo %2").arg(what).arg(photo), photo, make).status);
        const Ask request = make(photo);
        const HttpResult answer = callJson(request.method, request.path, request.body);
        return QStringLiteral("%1 photo %2: %3").arg(what).arg(photo).arg(answer.status);
    }

    QString lock(const QString &root)
    {
        const QStringList others = sharing(root);
        const Snapshot before = captureRoot(root);
        const HttpResult started = callJson("POST", collectionPath(root, "lock"), {{"password", rootNamed(root).password}});
        if (!others.isEmpty()) {
            const bool named = std::any_of(others.cbegin(), others.cend(), [&](const QString &name) {
                return errorOf(started).contains(QStringLiteral("\u201C%1\u201D holds this collection's folder too").arg(name));
            });
            if (started.status != 409 || !named)
                fail(QStringLiteral("locking %1, whose folder %2 holds too, answered %3 %4")
                         .arg(root, others.join(QStringLiteral(", ")))
                         .arg(started.status)
                         .arg(errorOf(started)));
            return QStringLiteral("lock %1: refused (%2)").arg(root, errorOf(started));
        }
        const QList<QVariantList> photosBefore =
            m_catalog->rows(treeSql(rootId(root)) + QStringLiteral("SELECT id, path FROM files WHERE id NOT IN treeFiles ORDER BY id"));
        const QString outcome = started.status == 200 ? jobOf(started) : QStringLiteral("answered %1 %2").arg(started.status).arg(errorOf(started));
        if (!outcome.startsWith(u"done"))
            fail(QStringLiteral("locking %1: %2").arg(root, outcome));
        m_locks[root] = Lock::open;
        // The lock takes from other collections only their links to its files.
        const QList<qint64> after = m_catalog->ids(QStringLiteral("SELECT id FROM files"));
        const QString folder = realOf(m_world.work(rootNamed(root).folder));
        for (const QVariantList &photo : photosBefore) {
            const QString path = photo.value(1).toString();
            const auto identity = identityOf(path);
            const bool link = realOf(path).startsWith(folder + u'/') || (identity && before.files.contains(*identity));
            if (!after.contains(photo.value(0).toLongLong()) && !link)
                fail(QStringLiteral("locking %1 took photo %2 (%3) of another collection away").arg(root).arg(photo.value(0).toLongLong()).arg(spelled(path)));
        }
        return QStringLiteral("lock %1: %2").arg(root, outcome);
    }

    // Sends the collection's `what` ("unlock" or "lock") with its password, holds it while the
    // password is hashed, relocks the collection meanwhile and lets the hash go on: the close wins,
    // the request answers 409 with `expected`. Empty, or what went otherwise.
    QString closeWhileHashing(const QString &root, const char *what, const QString &expected)
    {
        const int held = holdNext(QStringLiteral("hash"));
        const QByteArray password = QJsonDocument(QJsonObject{{"password", rootNamed(root).password}}).toJson(QJsonDocument::Compact);
        standin::PendingRequest asked(m_network, m_engine->url(collectionPath(root, what)), "POST", password);
        if (!waitHeld(QStringLiteral("hash"), held)) {
            letGo(QStringLiteral("hash"));
            return QStringLiteral("the %1 of %2 never hashed").arg(QLatin1String(what), root);
        }
        const HttpResult relocked = call("POST", collectionPath(root, "relock"));
        letGo(QStringLiteral("hash"));
        until([&] { return asked.answered(); }, 2);
        const QByteArray body = asked.body();
        checkAnswer(QStringLiteral("POST"), collectionPath(root, what), {}, QString::fromUtf8(password), HttpResult{asked.status(), body, {}});
        const QString error = QJsonDocument::fromJson(body).object().value("error").toString();
        if (relocked.status != 200 || asked.status() != 409 || error != expected)
            return QStringLiteral("relocking %1 while its %2 hashed answered %3, the %2 %4 %5")
                .arg(root, QLatin1String(what))
                .arg(relocked.status)
                .arg(asked.status())
                .arg(error);
        return {};
    }

    // A close while an unlock of the collection waits for its password to be checked: the close
    // wins, the unlock answers that it was closed meanwhile.
    QString raceUnlock(const QString &root)
    {
        const bool wasOpen = m_locks.value(root) == Lock::open;
        const Snapshot before = wasOpen ? captureRoot(root) : Snapshot{};
        const QString wrong =
            closeWhileHashing(root, "unlock", QStringLiteral("The collection was closed while its password was being checked: it stays closed."));
        if (!wrong.isEmpty())
            fail(wrong);
        if (wasOpen)
            closed(root, before);
        return QStringLiteral("relock %1 while an unlock of it hashes: %2").arg(root, wrong.isEmpty() ? QStringLiteral("409") : wrong);
    }

    // A close while wrong unlocks hash and a right one that waited its turn behind them hashes too.
    QString raceQueued(const QString &root)
    {
        const int held = holdNext(QStringLiteral("hash"));
        const QByteArray wrong = QJsonDocument(QJsonObject{{"password", "not it"}}).toJson(QJsonDocument::Compact);
        const QByteArray right = QJsonDocument(QJsonObject{{"password", rootNamed(root).password}}).toJson(QJsonDocument::Compact);
        const QUrl url = m_engine->url(collectionPath(root, "unlock"));
        std::vector<std::unique_ptr<standin::PendingRequest>> wrongs;
        for (int i = 0; i < 2; ++i)
            wrongs.push_back(std::make_unique<standin::PendingRequest>(m_network, url, "POST", wrong));
        if (!waitHeld(QStringLiteral("hash"), held) || !waitHeld(QStringLiteral("hash"), held + 1)) {
            letGo(QStringLiteral("hash"));
            fail(QStringLiteral("the wrong unlocks of %1 never hashed").arg(root));
            return QStringLiteral("race unlocks of %1").arg(root);
        }
        // Both hashing places taken: the right one waits for its turn, and takes the first that
        // frees (its arrival tells the engine has it).
        standin::PendingRequest waiting(m_network, url, "POST", right);
        m_holds->release(QStringLiteral("hash"), held);
        m_released[QStringLiteral("hash")] = held;
        if (!waitHeld(QStringLiteral("hash"), held + 2)) {
            letGo(QStringLiteral("hash"));
            fail(QStringLiteral("the right unlock of %1 never hashed").arg(root));
            return QStringLiteral("race unlocks of %1").arg(root);
        }
        const HttpResult relocked = call("POST", collectionPath(root, "relock"));
        letGo(QStringLiteral("hash"));
        until([&] { return waiting.answered() && wrongs[0]->answered() && wrongs[1]->answered(); }, 2);
        const QByteArray body = waiting.body();
        checkAnswer(QStringLiteral("POST"), collectionPath(root, "unlock"), {}, QString::fromUtf8(right), HttpResult{waiting.status(), body, {}});
        if (relocked.status != 200 || waiting.status() != 409 || wrongs[0]->status() != 403 || wrongs[1]->status() != 403)
            fail(QStringLiteral("relocking %1 while a right unlock that waited behind two wrong ones hashed: %2, the right one %3 %4,"
                                " the wrong %5 %6")
                     .arg(root)
                     .arg(relocked.status)
                     .arg(waiting.status())
                     .arg(QString::fromUtf8(body))
                     .arg(wrongs[0]->status())
                     .arg(wrongs[1]->status()));
        return QStringLiteral("relock %1 while a right unlock that waited behind two wrong ones hashes: %2").arg(root).arg(waiting.status());
    }

    // A close while a lock's password is hashed: the collection ends protected and closed.
    QString raceLock(const QString &root)
    {
        if (!sharing(root).isEmpty())
            return lock(root);
        const Snapshot before = captureRoot(root);
        const QString wrong = closeWhileHashing(root, "lock",
                                                QStringLiteral("The collection was closed while its lock was being set: it is protected and"
                                                               " closed; its password opens it."));
        if (!wrong.isEmpty())
            fail(wrong);
        const QString job = waitJob(latestJob(QStringLiteral("lock")));
        closed(root, before);
        return QStringLiteral("relock %1 while its lock hashes: %2; the lock job %3").arg(root, wrong.isEmpty() ? QStringLiteral("409") : wrong, job);
    }

    // --- restarts and kills ---------------------------------------------------------------------

    // Before the engine is killed: what each open protection holds now (one a close in flight
    // seals is sealed alone, the others still open).
    QHash<QString, Snapshot> captureOpen() const
    {
        QHash<QString, Snapshot> held;
        for (const QString &root : openRoots())
            held.insert(root, captureRoot(root));
        return held;
    }
    // Before a clean stop: what each open protection holds as the stop closes it, one after the
    // other (a person two of them share is the last one's alone by then).
    QHash<QString, Snapshot> captureClosingAtStop()
    {
        QList<std::pair<QString, qint64>> open;
        for (const QString &root : openRoots())
            open.append({root, rootId(root)});
        return closingInOrder(open);
    }
    // Once the engine is down, the catalog says which protections there are; every one comes back
    // closed. A tree still in the catalog is read again (the step cut short may have changed it).
    QString restartAfterStop(QHash<QString, Snapshot> held, const QString &how)
    {
        ++m_stops;
        m_ollama.captionGate = nullptr;
        if (m_gate)
            m_gate->open();
        m_describeJob = 0;
        m_catalog = std::make_unique<CatalogReader>(m_world.library(), CatalogReader::Access::write);
        QStringList protectedNow;
        for (const Root &root : World::roots()) {
            if (rootId(root.name) > 0 && !lockRow(rootId(root.name)).isEmpty())
                protectedNow << root.name;
        }
        QList<std::pair<QString, qint64>> inCatalog;
        for (const Root &root : World::roots()) {
            const bool isProtected = protectedNow.contains(root.name);
            if (!isProtected) {
                m_locks[root.name] = Lock::none;
                m_sealed.remove(root.name);
                continue;
            }
            if (m_locks.value(root.name) == Lock::closed && m_sealed.contains(root.name))
                continue;
            if (sealedRecord(rootId(root.name)).isEmpty() || !held.contains(root.name))
                inCatalog.append({root.name, rootId(root.name)});
        }
        // Trees still in the catalog close as the engine starts, one after the other.
        held.insert(closingInOrder(inCatalog));
        if (!startEngine()) {
            fail(QStringLiteral("the stand-in did not start again after %1").arg(how));
            return how;
        }
        QStringList closedNow;
        for (const QString &root : protectedNow) {
            if (m_locks.value(root) == Lock::closed && m_sealed.contains(root))
                continue;
            closed(root, held.value(root));
            closedNow << root;
        }
        for (const QString &root : protectedNow) {
            if (lockRow(rootId(root)).value(0).value(4).toInt() != 0 || sealedRecord(rootId(root)).isEmpty())
                fail(QStringLiteral("%1 came back open or unsealed after %2").arg(root, how));
        }
        return QStringLiteral("%1; protected: %2").arg(how, protectedNow.join(QStringLiteral(", ")));
    }

    QString restart()
    {
        if (m_describeJob > 0)
            return kill();
        const QHash<QString, Snapshot> held = captureClosingAtStop();
        const bool stopped = m_engine->shutdown();
        m_releaser.stop();
        if (!stopped)
            fail(QStringLiteral("the stand-in did not stop when asked"));
        return restartAfterStop(held, QStringLiteral("restart the engine"));
    }

    QString kill()
    {
        QHash<QString, Snapshot> held = captureOpen();
        QString how;
        std::unique_ptr<standin::PendingRequest> cut;
        const QStringList closedNow = closedRoots();
        const QStringList none = rootsIn(Lock::none);
        const QStringList open = openRoots();
        switch (pick(5)) {
        case 1:
            if (!closedNow.isEmpty() || !none.isEmpty()) {
                // At a password being hashed: an unlock of a closed collection, or a lock.
                const bool unlocking = !closedNow.isEmpty() && (none.isEmpty() || chance(50));
                const QString root = unlocking ? pickFrom(closedNow) : pickFrom(none);
                if (!unlocking && !sharing(root).isEmpty())
                    break;
                const int held = holdNext(QStringLiteral("hash"));
                const QByteArray password = QJsonDocument(QJsonObject{{"password", rootNamed(root).password}}).toJson(QJsonDocument::Compact);
                cut = std::make_unique<standin::PendingRequest>(m_network, m_engine->url(collectionPath(root, unlocking ? "unlock" : "lock")), "POST", password);
                waitHeld(QStringLiteral("hash"), held);
                how = QStringLiteral(" while the password of %1's %2 hashes").arg(root, unlocking ? QStringLiteral("unlock") : QStringLiteral("lock"));
            }
            break;
        case 2:
            if (!open.isEmpty()) {
                // Just after a relock was sent.
                const QString root = pickFrom(open);
                cut = std::make_unique<standin::PendingRequest>(m_network, m_engine->url(collectionPath(root, "relock")), "POST");
                QTest::qWait(1);
                how = QStringLiteral(" just after relocking %1").arg(root);
            }
            break;
        case 3:
            if (!none.isEmpty()) {
                // While a lock's job seals the previews.
                const QString root = pickFrom(none);
                if (!sharing(root).isEmpty())
                    break;
                held.insert(root, captureRoot(root));
                const HttpResult started = callJson("POST", collectionPath(root, "lock"), {{"password", rootNamed(root).password}});
                how = QStringLiteral(" while locking %1 (%2)").arg(root).arg(started.status);
            }
            break;
        case 4: {
            // While a face scan waits to save what it found.
            const int held = holdNext(QStringLiteral("faces-save"));
            const HttpResult started = callJson("POST", "api/faces/scan", {});
            if (started.status == 200 && waitHeld(QStringLiteral("faces-save"), held))
                how = QStringLiteral(" while a face scan saves");
            break;
        }
        default:
            break;
        }
        if (m_describeJob > 0)
            how += QStringLiteral(" (a describe pass held at a photo)");
        m_engine->kill();
        m_releaser.stop();
        return restartAfterStop(held, QStringLiteral("kill the engine") + how);
    }

    // The drives mounted again: the engine stops and starts with every device number changed, so
    // that no identity it recorded before names a file any more. A closed collection's files are
    // known by their paths only from then on: one moved or linked elsewhere is a new file.
    QString remount()
    {
        if (m_describeJob > 0)
            return kill();
        const QHash<QString, Snapshot> held = captureClosingAtStop();
        QStringList recordedBefore = closedRoots();
        recordedBefore += held.keys();
        const bool stopped = m_engine->shutdown();
        m_releaser.stop();
        if (!stopped)
            fail(QStringLiteral("the stand-in did not stop when asked"));
        m_deviceShift += 1 << 20;
        const QString done = restartAfterStop(held, QStringLiteral("mount the drives again (new device numbers)"));
        for (const QString &root : std::as_const(recordedBefore)) {
            if (!m_sealed.contains(root))
                continue;
            Snapshot &sealed = m_sealed[root];
            sealed.files.clear();
            sealed.gone.clear();
            sealed.folders.clear();
            sealed.goneFolders.clear();
        }
        return done;
    }

    // A full disk at a relock: it answers 500 and the collection stays open.
    QString fullDiskRelock(const QString &root)
    {
        m_holds->failStep(QStringLiteral("close"), true);
        const HttpResult answer = call("POST", collectionPath(root, "relock"));
        m_holds->failStep(QStringLiteral("close"), false);
        if (answer.status != 500)
            fail(QStringLiteral("relocking %1 on a full disk answered %2").arg(root).arg(answer.status));
        if (lockRow(rootId(root)).value(0).value(4).toInt() == 0 || !sealedRecord(rootId(root)).isEmpty())
            fail(QStringLiteral("relocking %1 on a full disk closed it").arg(root));
        return QStringLiteral("relock %1 on a full disk: %2 %3").arg(root).arg(answer.status).arg(errorOf(answer));
    }

    // A full disk at a clean stop: the close, or emptying the catalog's log after it, fails. The
    // engine says so and exits with 4; the next start (with room again) closes what is still open.
    QString fullDiskStop()
    {
        if (m_describeJob > 0)
            return kill();
        const bool log = chance(50);
        const QStringList open = openRoots();
        // A close that fails leaves the tree in the catalog, to close at the next start, as after a kill.
        const QHash<QString, Snapshot> held = log ? captureClosingAtStop() : captureOpen();
        // The engine names each collection as it is called now (the user may have renamed it).
        QHash<QString, QString> names;
        for (const QString &root : open) {
            const QList<QVariantList> row = m_catalog->rows(QStringLiteral("SELECT name FROM collections WHERE id = %1").arg(rootId(root)));
            names.insert(root, row.isEmpty() ? root : row.first().value(0).toString());
        }
        m_holds->failStep(log ? QStringLiteral("truncate-log") : QStringLiteral("close"), true);
        m_engine->request("POST", QStringLiteral("api/shutdown"));
        const bool exited = m_engine->waitForExit();
        m_releaser.stop();
        QProcess &process = m_engine->process();
        const QString said = QString::fromUtf8(process.readAllStandardError());
        const int expected = open.isEmpty() ? 0 : 4;
        if (!exited || process.exitStatus() != QProcess::NormalExit || process.exitCode() != expected)
            fail(QStringLiteral("a stop on a full disk exited with %1, not %2").arg(exited ? process.exitCode() : -1).arg(expected));
        for (const QString &root : open) {
            const QString line = log ? QStringLiteral("the catalog's log could not be emptied")
                                     : QStringLiteral("the protected collection \u201C%1\u201D (%2) could not be closed").arg(names.value(root)).arg(rootId(root));
            if (!said.contains(line))
                fail(QStringLiteral("a stop on a full disk did not say \"%1\": %2").arg(line, spelled(said.right(600))));
        }
        return restartAfterStop(held, QStringLiteral("stop on a full disk (%1)").arg(log ? QStringLiteral("its log") : QStringLiteral("the close")));
    }

    // --- files on disk ---------------------------------------------------------------------------

    // A closed collection's folder put back from a copy (a backup restored): the same files under
    // new identities. The engine still refuses its old ones; the new ones are refused at its paths.
    QString putBack(const QString &root)
    {
        const QString folder = rootNamed(root).folder;
        const QString aside = m_world.outside(QStringLiteral("restoring-%1").arg(++m_links));
        QProcess copy;
        copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), m_world.work(folder), aside});
        if (!copy.waitForFinished(testing::hangGuardMs) || copy.exitCode() != 0 || !QDir(m_world.work(folder)).removeRecursively()
            || !QDir().rename(aside, m_world.work(folder)))
            return QStringLiteral("could not put %1 back from a copy").arg(folder);
        Snapshot &sealed = m_sealed[root];
        sealed.gone += sealed.files;
        sealed.files.clear();
        // Its old folders are gone: a file or folder made later (another collection's, put back from
        // a copy too) may be given one of their numbers, and is no folder of this one, though the
        // engine refuses it. Its paths still are its own.
        sealed.goneFolders += sealed.folders;
        sealed.folders.clear();
        return QStringLiteral("put %1 back from a copy (new identities)").arg(folder);
    }

    // A file or folder about to go from disk (not a link, and a file with no other name): its number
    // may be given to a new one, which is no closed collection's (the engine still refuses it).
    void forgetIdentityOf(const QString &path)
    {
        const auto identity = identityOf(path);
        struct stat status
        {
        };
        if (!identity || ::lstat(QFile::encodeName(path).constData(), &status) != 0 || S_ISLNK(status.st_mode))
            return;
        const bool isFolder = S_ISDIR(status.st_mode);
        if (!isFolder && status.st_nlink != 1)
            return;
        for (Snapshot &sealed : m_sealed) {
            if (!isFolder && sealed.files.remove(*identity))
                sealed.gone.insert(*identity);
            if (isFolder && sealed.folders.remove(*identity))
                sealed.goneFolders.insert(*identity);
        }
    }

    // A folder about to go from disk: the numbers of everything below it, and its own.
    void forgetIdentitiesBelow(const QString &folder)
    {
        forgetIdentityOf(m_world.work(folder));
        QDirIterator it(m_world.work(folder), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            forgetIdentityOf(it.next());
    }

    // A link to a file of a protected collection's folder in the public folder.
    QString link(bool hard)
    {
        const QString root = pickFrom(protectedRoots());
        const QStringList targets = protectedFiles(root);
        if (targets.isEmpty())
            return QStringLiteral("no file of %1 to link to").arg(root);
        const QString target = pickFrom(targets);
        const QString link = World::aliasFolder() + QStringLiteral("/%1-%2.jpg").arg(hard ? QStringLiteral("hard") : QStringLiteral("soft")).arg(++m_links);
        const bool made = hard ? ::link(QFile::encodeName(m_world.work(target)).constData(), QFile::encodeName(m_world.work(link)).constData()) == 0
                               : QFile::link(m_world.work(target), m_world.work(link));
        if (!made)
            return QStringLiteral("could not link %1").arg(link);
        return QStringLiteral("%1 link %2 → %3").arg(hard ? QStringLiteral("hard") : QStringLiteral("symbolic"), link, target);
    }

    // Whether a file lies in a closed collection by identity, folder or content, or an open one's real
    // folder.
    bool isProtectedFile(const QString &path) const
    {
        const QString real = QFileInfo(path).canonicalFilePath();
        const auto identity = identityOf(path);
        for (const QString &root : protectedRoots()) {
            const QString folder = QFileInfo(m_world.work(rootNamed(root).folder)).canonicalFilePath();
            if (!real.isEmpty() && real.startsWith(folder + u'/'))
                return true;
        }
        // An open one's files by identity: its photos' and those below its folder (hard links).
        for (const QString &root : openRoots()) {
            QStringList files = filesBelow(rootNamed(root).folder);
            for (QString &file : files)
                file = m_world.work(file);
            for (const QVariantList &row : m_catalog->rows(treeSql(rootId(root)) + QStringLiteral("SELECT path FROM files WHERE id IN treeFiles")))
                files << row.value(0).toString();
            for (const QString &file : std::as_const(files)) {
                if (identity && identityOf(file) == identity)
                    return true;
            }
        }
        // A closed one's files by content too: a copy of one anywhere is its own.
        const QString content = m_world.contentOf(fileDigest(path));
        for (const QString &root : closedRoots()) {
            if (identity && (m_sealed.value(root).files.contains(*identity) || m_sealed.value(root).gone.contains(*identity)))
                return true;
            if (!content.isEmpty() && m_sealed.value(root).contents.contains(content))
                return true;
            QString current = real;
            while (!current.isEmpty() && current != u"/") {
                if (const auto folder = identityOf(current);
                    folder && (m_sealed.value(root).folders.contains(*folder) || m_sealed.value(root).goneFolders.contains(*folder)))
                    return true;
                current = QFileInfo(current).path();
            }
        }
        return false;
    }

    // An import's counts tell of the files it met only: what it left out of a protected collection
    // counts files that are one, and what is already in the library counts photos that show.
    void checkImportCounts(const QString &what, const QStringList &files, const QString &outcome)
    {
        if (!outcome.startsWith(u"done"))
            return;
        QSet<QString> known;
        for (const QVariantList &row : m_catalog->rows(QStringLiteral("SELECT path FROM files"))) {
            known.insert(row.value(0).toString());
            const QString real = QFileInfo(row.value(0).toString()).canonicalFilePath();
            if (!real.isEmpty())
                known.insert(real);
        }
        int guarded = 0;
        for (const QString &file : files) {
            if (isProtectedFile(file))
                ++guarded;
        }
        const QHash<QString, int> counts = importCounts(outcome);
        const int leftOut = counts.value(QStringLiteral("in a locked collection left out")) + counts.value(QStringLiteral("of a protected collection left out"));
        if (leftOut > guarded)
            fail(QStringLiteral("%1 left out %2 photos of protected collections; %3 of the %4 files it met are such").arg(what).arg(leftOut).arg(guarded).arg(files.size()));
        if (counts.value(QStringLiteral("added")) + counts.value(QStringLiteral("updated")) + counts.value(QStringLiteral("unreadable"))
                + counts.value(QStringLiteral("already in the library")) + leftOut
            > files.size())
            fail(QStringLiteral("%1 counts more than the %2 files it met: %3").arg(what).arg(files.size()).arg(outcome));
    }

    // The protected root whose folder the relative path is or lies in, by path.
    QString rootOfFolder(const QString &folder) const
    {
        for (const QString &root : protectedRoots()) {
            const QString own = rootNamed(root).folder;
            if (folder == own || folder.startsWith(own + u'/'))
                return root;
        }
        return {};
    }

    QString import()
    {
        const QString folder = chance(30) ? World::aliasFolder() : pickFrom(importFolders());
        const QString path = spell(folder);
        QStringList files;
        QDirIterator walk(path, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext())
            files << walk.next();
        const QList<qint64> before = m_catalog->ids(QStringLiteral("SELECT id FROM collections"));
        // Now and then with a key: the answer kept touches the folder's collection.
        const QString root = rootOfFolder(folder);
        const QByteArray body = QJsonDocument(QJsonObject{{"path", path}, {"purpose", "analyze"}}).toJson(QJsonDocument::Compact);
        QList<QPair<QByteArray, QByteArray>> headers;
        if (chance(40))
            headers.append({"Idempotency-Key", "\"import-" + QByteArray::number(m_step) + '"'});
        const HttpResult started = call("POST", "api/sources", {}, body, headers);
        // A closed collection's folder is refused as its files are.
        if (closedRoots().contains(root) && (started.status != 403 || errorOf(started) != u"This collection is locked."))
            fail(QStringLiteral("importing closed %1's folder %2 answered %3 %4").arg(root, spelled(path)).arg(started.status).arg(errorOf(started)));
        if (!headers.isEmpty() && started.status == 200 && openRoots().contains(root))
            m_keyed[root].append({"POST", QStringLiteral("api/sources"), body, headers.constFirst().second, started});
        const QString outcome = jobOf(started);
        checkImportCounts(QStringLiteral("importing %1").arg(spelled(path)), files, outcome);
        for (const qint64 id : m_catalog->ids(QStringLiteral("SELECT id FROM collections ORDER BY id"))) {
            if (!before.contains(id) && m_catalog->count(QStringLiteral("SELECT parent_id FROM collections WHERE id = %1").arg(id)) == 0
                && folder != u"Family" && folder != u"Trip")
                m_made.insert(id);
        }
        return QStringLiteral("import %1: %2").arg(spelled(path), outcome);
    }

    // The folder above every other imported: a closed collection's folder within it is left out.
    QString importAbove()
    {
        const QString path = chance(50) ? m_world.work() : QStringLiteral("/proc/self/root") + m_world.work();
        // What the import walks: not the library, nor folders met through a link.
        QStringList files;
        QDirIterator walk(path, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString file = walk.next();
            const QString relative = file.mid(path.size() + 1);
            if (!relative.startsWith(World::familyLink() + u'/') && !relative.contains(QStringLiteral(".korimbel/")))
                files << file;
        }
        const QList<qint64> before = m_catalog->ids(QStringLiteral("SELECT id FROM collections"));
        const QString outcome = jobOf(callJson("POST", "api/sources", {{"path", path}, {"purpose", "analyze"}}));
        checkImportCounts(QStringLiteral("importing %1").arg(spelled(path)), files, outcome);
        for (const qint64 id : m_catalog->ids(QStringLiteral("SELECT id FROM collections ORDER BY id"))) {
            if (!before.contains(id) && m_catalog->count(QStringLiteral("SELECT parent_id FROM collections WHERE id = %1").arg(id)) == 0)
                m_made.insert(id);
        }
        return QStringLiteral("import %1: %2").arg(spelled(path), outcome);
    }

    QString reindex()
    {
        QStringList files;
        for (const QString &folder : importFolders())
            files += filesBelow(folder);
        files.removeDuplicates();
        // Now and then a path that no longer is: a file moved or deleted.
        for (const auto &[from, to] : std::as_const(m_moves))
            files << from;
        if (files.isEmpty())
            return QStringLiteral("nothing to read again");
        QJsonArray paths;
        QStringList shown;
        QStringList met;
        for (int i = 0, n = 1 + pick(2); i < n; ++i) {
            const QString path = spell(pickFrom(files));
            paths.append(path);
            shown << spelled(path);
            if (QFileInfo(path).isFile())
                met << path;
        }
        const QString outcome = jobOf(callJson("POST", "api/reindex", {{"paths", paths}}));
        checkImportCounts(QStringLiteral("reading %1 again").arg(shown.join(u", ")), met, outcome);
        return QStringLiteral("read again %1: %2").arg(shown.join(u", "), outcome);
    }

    // --- faces and persons ---------------------------------------------------------------------

    // Faces on photos that show (now and then one of a closed collection, which answers as an id
    // never given), each group with a print that may be that of a person a closed collection holds.
    QString faceImport()
    {
        // Groups of faces: a print each, on photos.
        QList<std::pair<int, QList<qint64>>> groups;
        QStringList shown;
        qint64 closed = 0;
        for (int g = 0, count = 1 + pick(2); g < count; ++g) {
            const int axis = pick(7);
            QList<qint64> photos;
            QStringList names;
            for (int f = 0, n = 1 + pick(2); f < n; ++f) {
                const qint64 photo = somePhoto(10);
                if (isClosedPhoto(photo))
                    closed = photo;
                photos << photo;
                names << QString::number(photo);
            }
            groups.append({axis, photos});
            shown << QStringLiteral("print %1 on photo %2").arg(axis).arg(names.join(QStringLiteral(" and ")));
        }
        const int scope = pick(3);
        const qint64 collection = scope == 2 ? pickFrom(m_catalog->ids(QStringLiteral("SELECT id FROM collections ORDER BY id"))) : 0;
        // The request, with the closed photo (if any) named as `id`.
        const auto make = [groups, scope, collection, closed](qint64 id) {
            QJsonArray people;
            QJsonArray named;
            for (const auto &[axis, photos] : groups) {
                QJsonArray faces;
                for (const qint64 photo : photos) {
                    const qint64 asked = photo == closed ? id : photo;
                    faces.append(faceOn(asked, axis));
                    named.append(asked);
                }
                people.append(QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", faces}});
            }
            QJsonObject body{{"people", people}};
            if (scope == 1)
                body.insert("file_ids", named);
            else if (scope == 2)
                body.insert("collection", collection);
            return Ask{"POST", "api/faces/import", body};
        };
        const HttpResult answer = closed > 0 ? sameAsNeverGiven(QStringLiteral("faces on closed photo %1").arg(closed), closed, make)
                                             : callJson("POST", "api/faces/import", make(0).body);
        return QStringLiteral("import faces %1%2: %3")
            .arg(shown.join(QStringLiteral(", ")),
                 scope == 1 ? QStringLiteral(" naming the photos") : scope == 2 ? QStringLiteral(" in collection %1").arg(collection) : QString())
            .arg(answer.status);
    }

    QString personAction(Action action)
    {
        const QList<qint64> visible = shownPersons();
        const QList<qint64> hidden = closedPersons();
        // Now and then a person only a closed collection holds, which answers as an id never given.
        const bool tryHidden = !hidden.isEmpty() && chance(15);
        if (visible.isEmpty() || ((action == Action::merge || action == Action::dismissPerson) && visible.size() < 2 && !tryHidden))
            return QStringLiteral("no person to work on");
        const qint64 person = tryHidden ? pickFrom(hidden) : pickFrom(visible);
        qint64 other = pickFrom(visible);
        while (other == person && visible.size() > 1)
            other = pickFrom(visible);
        std::function<Ask(qint64)> make;
        QString what;
        switch (action) {
        case Action::merge:
            make = [other](qint64 id) { return Ask{"POST", QStringLiteral("api/persons/%1/merge").arg(other), {{"from", id}}}; };
            what = QStringLiteral("merge person %1 into %2").arg(person).arg(other);
            break;
        case Action::dismissPerson:
            make = [other](qint64 id) { return Ask{"POST", QStringLiteral("api/persons/%1/dismiss").arg(id), {{"other", other}}}; };
            what = QStringLiteral("tell person %1 from %2").arg(person).arg(other);
            break;
        case Action::rename: {
            const QString name = QStringLiteral("Person %1 renamed").arg(m_step);
            make = [name](qint64 id) { return Ask{"PUT", QStringLiteral("api/persons/%1").arg(id), {{"name", name}}}; };
            what = QStringLiteral("rename person %1 to \"%2\"").arg(person).arg(name);
            break;
        }
        default:
            make = [](qint64 id) { return Ask{"DELETE", QStringLiteral("api/persons/%1").arg(id), {}, false}; };
            what = QStringLiteral("delete person %1").arg(person);
            break;
        }
        HttpResult answer;
        if (tryHidden) {
            answer = sameAsNeverGiven(what + QStringLiteral(" (held only by a closed collection)"), person, make);
        } else {
            const Ask request = make(person);
            answer = request.hasBody ? callJson(request.method, request.path, request.body) : call(request.method, request.path);
        }
        return QStringLiteral("%1: %2").arg(what).arg(answer.status);
    }

    // --- the describe pass ---------------------------------------------------------------------

    // The scripted model holds its answer at every photo until the driver lets it go, so that
    // anything may happen between reading a photo and writing its caption.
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
        m_describeJob = 0;
        return waitJob(job);
    }
    QString describe()
    {
        QJsonObject body{{"model", "m:7b"}, {"theme", ""}, {"all", true}, {"redo", true}};
        QString scope = QStringLiteral("the library");
        const QStringList open = openRoots();
        switch (open.isEmpty() ? pick(3) : pick(4)) {
        case 3:
        case 1: {
            const QString root = open.isEmpty() || chance(30) ? pickFrom(World::roots()).name : pickFrom(open);
            body.insert("collection", rootId(root));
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
        m_describeJob = job;
        return QStringLiteral("describe %1: %2").arg(scope, followDescribe(job, asked));
    }
    QString answerHeldPhoto()
    {
        std::unique_ptr<AnswerGate> held = std::move(m_gate);
        const int asked = m_ollama.captionsWritten();
        armCaption();
        held->open();
        return QStringLiteral("the model answers: %1").arg(followDescribe(m_describeJob, asked));
    }
    QString finishDescribe()
    {
        if (m_describeJob == 0)
            return QStringLiteral("nothing held");
        m_ollama.captionGate = nullptr;
        const qint64 job = m_describeJob;
        m_describeJob = 0;
        if (m_gate)
            m_gate->open();
        return waitJob(job);
    }

    // --- export and galleries ----------------------------------------------------------------

    QString exportPhotos()
    {
        const QString dest = m_world.outside(QStringLiteral("export-%1").arg(m_step));
        QDir().mkpath(dest);
        const QStringList formats{QStringLiteral("original"), QStringLiteral("cache"), QStringLiteral("jpeg")};
        QJsonObject body{{"dest", dest}, {"format", pickFrom(formats)}, {"quality", 90}};
        QString outcome;
        if (chance(50)) {
            const QString root = pickFrom(World::roots()).name;
            body.insert("collection", chance(30) ? 0 : rootId(root));
            outcome = jobOf(callJson("POST", "api/export", body));
        } else {
            const qint64 photo = somePhoto(20);
            if (isClosedPhoto(photo)) {
                outcome = QString::number(sameAsNeverGiven(QStringLiteral("exporting closed photo %1").arg(photo), photo, [body](qint64 id) {
                                              QJsonObject asked = body;
                                              asked.insert("file_ids", QJsonArray{id});
                                              return Ask{"POST", "api/export", asked};
                                          }).status);
            } else {
                body.insert("file_ids", QJsonArray{photo});
                outcome = jobOf(callJson("POST", "api/export", body));
            }
        }
        const Secrets secrets = m_during.restrictedTo(closedRoots());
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
        const QList<qint64> visible = m_catalog->ids(QStringLiteral("SELECT id FROM files ORDER BY id"));
        QList<qint64> photos;
        for (int i = 0, n = 1 + pick(2); i < n && !visible.isEmpty(); ++i) {
            const qint64 photo = chance(10) ? somePhoto(100) : pickFrom(visible);
            if (!photos.contains(photo))
                photos << photo;
        }
        // Photos brought in this sequence: at the end of the table, so that a link among them is
        // as likely as any other.
        const QList<qint64> added = m_catalog->ids(QStringLiteral("SELECT id FROM files WHERE id > %1 ORDER BY id").arg(m_world.firstPhotosEnd()));
        if (!added.isEmpty() && chance(50)) {
            const qint64 photo = pickFrom(added);
            if (!photos.contains(photo))
                photos << photo;
        }
        const bool password = chance(60);
        const QString subdomain = QStringLiteral("g%1").arg(m_step);
        const auto body = [&](const QList<qint64> &ids) {
            QJsonArray list;
            for (const qint64 id : ids)
                list.append(id);
            return QJsonObject{{"file_ids", list},          {"subdomain", subdomain}, {"title", subdomain},
                               {"include_originals", false}, {"password", password ? "guests" : ""}, {"watermark", false},
                               {"watermark_text", ""},      {"server_url", m_engine->url({}).toString()}, {"publish_token", ""}};
        };
        const auto closedOne = std::find_if(photos.cbegin(), photos.cend(), [this](qint64 id) { return isClosedPhoto(id); });
        QString outcome;
        if (closedOne != photos.cend()) {
            const qint64 closed = *closedOne;
            outcome = QString::number(sameAsNeverGiven(QStringLiteral("publishing closed photo %1").arg(closed), closed, [&](qint64 id) {
                                          QList<qint64> ids = photos;
                                          ids.replace(ids.indexOf(closed), id);
                                          return Ask{"POST", "api/web-publish", body(ids)};
                                      }).status);
        } else {
            outcome = jobOf(callJson("POST", "api/web-publish", body(photos)));
            if (outcome == u"done" || outcome.startsWith(u"done:"))
                m_galleries.append({subdomain, password, photos});
        }
        QStringList ids;
        for (const qint64 id : std::as_const(photos))
            ids << QString::number(id);
        return QStringLiteral("publish [%1] %2 password: %3")
            .arg(ids.join(u','), password ? QStringLiteral("with") : QStringLiteral("without"), outcome);
    }

    quint32 m_seed;
    int m_steps;
    QRandomGenerator m_random;
    QList<std::pair<QString, QString>> m_moves;  // files moved on disk: from, to
    QSet<qint64> m_made;                         // collections made in the sequence
    QHash<QString, int> m_poolUsed;
    int m_links = 0;
    int m_stops = 0;
    std::unique_ptr<AnswerGate> m_gate;
    int m_captions = 0;
    // Keyed writes whose answers touch a protected tree, by its root: repeated as it closes and opens.
    struct Keyed
    {
        QByteArray method;
        QString path;
        QByteArray body;
        QByteArray key;
        HttpResult first;
    };
    QHash<QString, QList<Keyed>> m_keyed;
    std::unique_ptr<standin::TestMount> m_drive; // another drive, when one can be mounted
    Inspector m_inspector{*this};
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
        QList<std::pair<quint32, int>> seeds; // with their steps
        if (qEnvironmentVariableIsSet("KORIMBEL_LOCKRULE_SEED")) {
            seeds.append({quint32(lockmodel::environmentNumber("KORIMBEL_LOCKRULE_SEED", 1)), steps});
        } else if (qEnvironmentVariableIsSet("KORIMBEL_LOCKRULE_SEQUENCES")) {
            const int first = lockmodel::environmentNumber("KORIMBEL_LOCKRULE_FIRST_SEED", 1);
            for (int i = 0, n = lockmodel::environmentNumber("KORIMBEL_LOCKRULE_SEQUENCES", 0); i < n; ++i)
                seeds.append({quint32(first + i), steps});
        } else {
            // A short run: sequences that between them race closes against an unlock hashing, one
            // waiting its turn and a lock hashing; restart the engine and kill it at a password
            // being hashed, a face scan saving, a describe pass held and just after a relock; move,
            // rename, copy, link and delete protected files and folders; make a second collection
            // of a protected folder; open closed collections changed meanwhile; and edit
            // collections, albums, persons, duplicates, photos, galleries and bookmarks. Then three
            // long ones: a person deleted while shared, passed on from one opening to the last;
            // a marked copy's file moved away while closed, its marks weighed again as it opens;
            // a decision on a copy whose file went, racing the close, weighing its group in it.
            for (const quint32 seed : {2, 4, 39, 120, 129, 142, 165})
                seeds.append({seed, steps});
            for (const quint32 seed : {900000, 900088, 912275})
                seeds.append({seed, 16});
        }
        QStringList failures;
        for (const auto &[seed, steps] : std::as_const(seeds)) {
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
