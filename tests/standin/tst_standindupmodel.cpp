// The duplicate review's proposals against a model of the disk: seeded random sequences of new
// pictures, exact copies, smaller copies, moves, folder renames, deletions, pictures shot again under
// a known name, imports, the user's marks and the review's marks, scans, and the suggestions
// followed into the Trash, run by the engine's own import and scan in this process. The model knows
// which picture each file holds. After every import and scan:
// - a group holds copies of one picture;
// - no copy the user kept (in the culling or in the review) is proposed;
// - a copy on disk is proposed only beside a kept copy of its picture on disk, another file;
// - no copy holding the user's marks is proposed while the kept one holds none.
// And following every proposal into the Trash never takes the last copy of a picture off the disk.
//
// The marks are written as the engine's routes write them (the statement, then the photo's groups
// proposing again). A failure names its seed and step, and prints the events that led to it; KORIMBEL_DUP_MODEL_SEED=N replays that seed alone, and
// KORIMBEL_DUP_MODEL_SEQUENCES and KORIMBEL_DUP_MODEL_STEPS run longer (scripts/dup-model).

#include "SceneFixtures.h"
#include "support/TestMain.h"

#include "analysis/DuplicateScan.h"
#include "catalog/Catalog.h"
#include "catalog/DuplicateGroups.h"
#include "files/FolderImport.h"
#include "jobs/JobControl.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <functional>
#include <set>

namespace {

// Fresh pictures are drawn at this size. A smaller copy halves each side of the file it is made
// from, so it is 128 by 96, and a smaller copy of that one is 64 by 48.
constexpr int width = 256;
constexpr int height = 192;

// Unset, unreadable, zero and negative values all give the fallback, so a variable cannot ask for
// zero steps or sequences.
int environmentNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The pictures a sequence draws: shapes on a plasma, studio shots in colours whose hashes collide,
// and the frames of bursts, which are alike and never the same picture.
class Pictures
{
public:
    // The generator is held by reference and shared with the test's loop, so it must outlive this
    // object. Each number drawn here shifts all later choices of the sequence: one more call
    // changes what a known seed plays.
    explicit Pictures(QRandomGenerator &random) : m_random(random) {}

    // A picture never drawn before, as its id.
    int fresh()
    {
        // The id is the index the next drawing gets in m_drawings, so each case below must append
        // exactly one.
        const int id = int(m_drawings.size());
        switch (m_random.bounded(3)) {
        case 0: {
            const quint32 seed = m_random.generate() | 1;
            // The lambda keeps its arguments by value, so draw() can be called later and does not
            // depend on what the generator or the counters have become.
            m_drawings.append([seed] { return scenes::shapes(width, height, seed); });
            break;
        }
        case 1: {
            // The look counts through four greys, then six hues, then five steps of the fourth
            // argument. Look 5 gives grey 140, hue 60 and 0.0; look 24 gives grey 120 and hue 0
            // again, but 0.2. The first 120 looks thus have different arguments.
            const int look = m_studios++;
            const int grey = 120 + 20 * (look % 4);
            const int hue = 60 * ((look / 4) % 6);
            m_drawings.append([grey, hue, look] { return scenes::studio(width, height, grey, 0.2 * (look / 24 % 5), hue); });
            break;
        }
        default: {
            // A burst lasts six frames, 0 to 5, and the seventh request starts another. Other
            // kinds of picture may be drawn between two frames of one burst.
            if (m_frame >= 6 || m_burst == 0) {
                // The lowest bit is set so that a burst's seed is never 0, the value that stands
                // for no burst yet.
                m_burst = m_random.generate() | 1;
                m_frame = 0;
            }
            const quint32 burst = m_burst;
            const int frame = m_frame++;
            m_drawings.append([burst, frame] { return scenes::burstFrame(width, height, burst, frame, 2); });
            break;
        }
        }
        return id;
    }
    QImage draw(int id) const { return m_drawings.at(id)(); }

private:
    QRandomGenerator &m_random;
    QList<std::function<QImage()>> m_drawings;
    int m_studios = 0;
    quint32 m_burst = 0;
    int m_frame = 0;
};

// A library and a folder of photos, the engine's import and scan run here.
class World
{
public:
    World()
        : m_root(m_photos.path() + QStringLiteral("/photos")), m_catalogFile(m_library.filePath(QStringLiteral("catalog.sqlite")))
    {
        // One pool serves both the import and the scan, with at most two threads.
        m_pool.setMaxThreadCount(2);
        Catalog catalog(m_catalogFile);
        // The album gets the fixed id 1 because the marking step below files photos into album 1.
        // If the migration or the insert fails, ok() stays false and the test stops before its
        // first step.
        m_ok = catalog.migrate()
               && catalog.write([&] {
                      catalog.run(QStringLiteral("INSERT INTO albums (id, parent_id, name) VALUES (1, 0, 'Picks')"));
                      return catalog.ok();
                  });
        QDir().mkpath(m_root);
        QDir().mkpath(m_library.filePath(QStringLiteral("previews")));
        QDir().mkpath(m_library.filePath(QStringLiteral("thumbs")));
    }

    bool ok() const { return m_ok; }
    QString root() const { return m_root; }
    QString catalogFile() const { return m_catalogFile; }

    JobOutcome import()
    {
        FolderImport::Options options{m_root,
                                      std::nullopt,
                                      false,
                                      m_catalogFile,
                                      PreviewCache(m_library.filePath(QStringLiteral("previews")), m_library.filePath(QStringLiteral("thumbs"))),
                                      &m_pool,
                                      {}};
        // Each run gets a control of its own, so no state of one job carries over to the next.
        JobControl control;
        return FolderImport::run(options, control);
    }
    JobOutcome scan()
    {
        JobControl control;
        return DuplicateScan::run(m_catalogFile, 0, &m_pool, control);
    }

private:
    // The order of these members matters. The two temporary folders are built before the paths
    // made from them, and the pool, declared after them, is destroyed first: it waits for its
    // threads before the folders are removed.
    QTemporaryDir m_library;
    QTemporaryDir m_photos;
    QString m_root;
    QString m_catalogFile;
    QThreadPool m_pool;
    bool m_ok = false;
};

// One photo's place in a duplicate group, as the catalog holds it. The fields are filled by
// position from the query in groups(), so a field added or moved here must be added or moved there
// too. The action belongs to the group's row, while decision, stars and albums belong to the
// photo.
struct Member
{
    qint64 id = 0;
    QString path;
    QString hash;
    QString suggested;
    QString action;
    QString decision;
    int stars = 0;
    int albums = 0;
};

} // namespace

class StandinDupModelTest : public QObject {
    Q_OBJECT

    // The model: the picture each file on disk holds, and the picture of each content.
    QMap<QString, int> m_disk;
    // Keyed by the SHA-256 of the file's bytes. Entries stay when a file is deleted or
    // overwritten, since the catalog can still list the old content and verifyProposals() must be
    // able to name its picture.
    QHash<QString, int> m_pictureOf;
    // The seed and step put before each failure message; set it before calling verifyProposals().
    QString m_where;

    // Lowercase hex, the form compared with files.content_hash. A file that cannot be opened gives
    // an empty string.
    QString hashOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex())
                                              : QString();
    }
    // Writes the image and enters it in both maps, replacing what the path held before. The model
    // changes only after the file and its time are written, so it does not claim a picture the
    // disk never got.
    bool write(const QString &path, const QImage &image, int quality, int picture)
    {
        if (!scenes::writeJpeg(path, image, quality))
            return false;
        // Written again under its name: the import tells it by its size or time.
        QFile file(path);
        // Setting the time needs an open file, and opening it for writing alone would empty it,
        // hence ReadWrite. The time is the clock's plus one second for each file in the model:
        // seven files, seven seconds ahead.
        if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(QDateTime::currentDateTime().addSecs(m_disk.size()), QFileDevice::FileModificationTime))
            return false;
        m_disk.insert(path, picture);
        m_pictureOf.insert(hashOf(path), picture);
        return true;
    }

    // Reads the groups afresh on each call, in order of group id. In a group the members suggested
    // "keep" come before those suggested "delete", because the text is sorted descending. Files
    // gone from the disk are included for as long as the catalog lists them.
    QList<QList<Member>> groups(const QString &catalogFile)
    {
        Catalog catalog(catalogFile);
        QSqlQuery rows = catalog.run(QStringLiteral(
            "SELECT m.group_id, f.id, f.path, f.content_hash, m.suggested, m.action, f.user_decision, f.user_stars,"
            " (SELECT COUNT(*) FROM album_files a WHERE a.file_id = f.id)"
            " FROM dup_members m JOIN files f ON f.id = m.file_id ORDER BY m.group_id, m.suggested DESC, m.rowid"));
        QMap<qint64, QList<Member>> byGroup;
        while (rows.next())
            byGroup[rows.value(0).toLongLong()].append({rows.value(1).toLongLong(), rows.value(2).toString(), rows.value(3).toString(),
                                                        rows.value(4).toString(), rows.value(5).toString(), rows.value(6).toString(),
                                                        rows.value(7).toInt(), rows.value(8).toInt()});
        return byGroup.values();
    }

    // The events that led to a failure and the groups at its end, paths below the photos' folder.
    void printLog(const QStringList &log, const World &world)
    {
        // Each line is copied because replace() changes it. A member prints as, for example, "12
        // A/IMG_0001.JPG (on disk, delete, '' 3*, in an album)": the id, path, state, suggestion,
        // decision and stars.
        for (QString line : log)
            qInfo("%s", qPrintable(line.replace(world.root() + u'/', QString())));
        for (const QList<Member> &group : groups(world.catalogFile())) {
            QStringList members;
            for (const Member &member : group)
                members.append(QStringLiteral("%1 %2 (%3, %4, '%5' %6*%7%8)")
                                   .arg(member.id)
                                   .arg(QString(member.path).remove(world.root() + u'/'))
                                   .arg(onDisk(member) ? QStringLiteral("on disk") : QStringLiteral("gone"), member.suggested, member.decision)
                                   .arg(member.stars)
                                   .arg(member.action.isEmpty() ? QString() : QStringLiteral(", marked ") + member.action)
                                   .arg(member.albums > 0 ? QStringLiteral(", in an album") : QString()));
            qInfo("group: %s", qPrintable(members.join(QStringLiteral("; "))));
        }
    }

    // Any decision counts as a mark, "delete" as well as "keep". The action set in the review is
    // not looked at here, so the callers ask for it separately.
    static bool marked(const Member &member) { return !member.decision.isEmpty() || member.stars > 0 || member.albums > 0; }
    // Asks the model and not the file system. A file shot again under the same name still counts
    // as on disk, though it holds another picture now.
    bool onDisk(const Member &member) const { return m_disk.contains(member.path); }

    // What the proposals must be, as the engine holds them now.
    void verifyProposals(const QString &catalogFile)
    {
        for (const QList<Member> &group : groups(catalogFile)) {
            QVERIFY2(group.size() >= 2, qPrintable(m_where));
            // The group's picture comes from the hash in the catalog, which is the content last
            // imported and may differ from what the path holds now. The fallbacks -1 here and -2
            // below differ, so unknown content never passes as a match.
            const int picture = m_pictureOf.value(group.first().hash, -1);
            QVERIFY2(picture >= 0, qPrintable(m_where + QStringLiteral(": unknown content")));
            QList<Member> kept;
            for (const Member &member : group) {
                QVERIFY2(m_pictureOf.value(member.hash, -2) == picture,
                         qPrintable(m_where + u' ' + member.path + QStringLiteral(": another picture in the group")));
                if (member.suggested == u"keep")
                    kept.append(member);
            }
            QVERIFY2(!kept.isEmpty(), qPrintable(m_where + QStringLiteral(": nothing kept")));
            for (const Member &member : group) {
                if (member.suggested != u"delete")
                    continue;
                const QString who = m_where + u' ' + QFileInfo(member.path).fileName();
                // Both places a keep can stand are checked: the photo's own decision and its mark
                // in this group.
                QVERIFY2(member.decision != u"keep" && member.action != u"keep", qPrintable(who + QStringLiteral(": kept by the user")));
                // Unless the user marked a kept one keep, or this one delete, in the group.
                QVERIFY2(!marked(member) || member.action == u"delete"
                             || std::any_of(kept.cbegin(), kept.cend(), [](const Member &k) { return marked(k) || k.action == u"keep"; }),
                         qPrintable(who + QStringLiteral(": marked, the kept copies not")));
                // A proposed copy that is already gone costs nothing to delete, so it needs no
                // kept file beside it.
                if (onDisk(member)) {
                    QVERIFY2(std::any_of(kept.cbegin(), kept.cend(),
                                         [&](const Member &k) {
                                             // The kept file must hold the group's picture now, by
                                             // the model. One overwritten by a new shot, or
                                             // deleted since the last import, does not count even
                                             // if the catalog still suggests keeping it.
                                             return onDisk(k) && m_disk.value(k.path) == picture && k.path != member.path;
                                         }),
                             qPrintable(who + QStringLiteral(": the last copy of its picture")));
                }
            }
        }
    }

private slots:
    void theProposalsNeverCostAPicture_data()
    {
        QTest::addColumn<quint32>("seed");
        const int replay = environmentNumber("KORIMBEL_DUP_MODEL_SEED", 0);
        const int sequences = environmentNumber("KORIMBEL_DUP_MODEL_SEQUENCES", 6);
        const int first = environmentNumber("KORIMBEL_DUP_MODEL_FIRST", 1);
        // By default the rows are seeds 1 to 6. With KORIMBEL_DUP_MODEL_FIRST=10 and three
        // sequences they are 10, 11 and 12. A replay seed overrides both and gives one row.
        for (int seed = replay > 0 ? replay : first; seed < (replay > 0 ? replay + 1 : first + sequences); ++seed)
            QTest::addRow("seed %d", seed) << quint32(seed);
    }
    void theProposalsNeverCostAPicture()
    {
        QFETCH(quint32, seed);
        const int steps = environmentNumber("KORIMBEL_DUP_MODEL_STEPS", 50);
        QRandomGenerator random(seed);
        Pictures pictures(random);
        World world;
        QVERIFY(world.ok());
        // The rows share one test object, while the pictures and the world are new for each.
        // Picture ids start at 0 again, so entries left from the last seed would give wrong
        // answers.
        m_disk.clear();
        m_pictureOf.clear();
        // Folder A is renamed now and then, and back.
        QStringList folders{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("B/C")};
        int names = 0;
        // Gives a path the model does not hold. With a file to resemble, about half the results
        // are named after it, such as "IMG_0003 copy.JPG" or "IMG_0003 (1).JPG", in whichever
        // folder was drawn. If that name is taken there, or none was given, the running number
        // makes a new one.
        const auto newPath = [&](const QString &like = QString()) {
            const QString folder = world.root() + u'/' + folders.at(random.bounded(int(folders.size())));
            if (!like.isEmpty() && random.bounded(2) == 0) {
                const QString stem = QFileInfo(like).completeBaseName();
                const QString copyName = random.bounded(2) == 0 ? stem + QStringLiteral(" copy.JPG") : stem + QStringLiteral(" (1).JPG");
                if (!m_disk.contains(folder + u'/' + copyName))
                    return folder + u'/' + copyName;
            }
            return folder + QStringLiteral("/IMG_%1.JPG").arg(++names, 4, 10, QLatin1Char('0'));
        };
        // The keys come sorted by path, so the index picks from a stable order. The model must not
        // be empty.
        const auto anyFile = [&] { return m_disk.keys().at(random.bounded(int(m_disk.size()))); };
        const auto photoIds = [&] {
            Catalog catalog(world.catalogFile());
            QList<qint64> ids;
            QSqlQuery rows = catalog.run(QStringLiteral("SELECT id FROM files ORDER BY id"));
            while (rows.next())
                ids.append(rows.value(0).toLongLong());
            return ids;
        };
        QStringList log;
        for (int step = 0; step < steps; ++step) {
            // With no files left the step has to make a picture, as most other events start from
            // an existing file. Otherwise 15 values are drawn: new pictures take two of them, the
            // user's marks three, and each other event one.
            const int choice = m_disk.isEmpty() ? 0 : int(random.bounded(15));
            QString event;
            if (choice <= 1) {
                const QString path = newPath();
                const int picture = pictures.fresh();
                QVERIFY(write(path, pictures.draw(picture), 90, picture));
                event = QStringLiteral("new picture %1 at %2").arg(picture).arg(path);
            } else if (choice == 2) {
                const QString from = anyFile();
                const QString to = newPath(from);
                // QFile::copy refuses to overwrite, so a target that exists fails the test here
                // instead of quietly replacing a picture. The bytes are the same, so m_pictureOf
                // already knows their hash.
                QVERIFY(QDir().mkpath(QFileInfo(to).path()) && QFile::copy(from, to));
                m_disk.insert(to, m_disk.value(from));
                event = QStringLiteral("copy %1 to %2").arg(from, to);
            } else if (choice == 3) {
                const QString from = anyFile();
                const QString to = newPath(from);
                const QImage image(from);
                // The smaller file has new bytes, so write() enters a new hash, but under the
                // source's picture id. That is how the model counts the two as copies of one
                // picture.
                QVERIFY(write(to, image.scaled(image.width() / 2, image.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 80,
                              m_disk.value(from)));
                event = QStringLiteral("smaller copy of %1 at %2").arg(from, to);
            } else if (choice == 4) {
                const QString from = anyFile();
                const QString to = newPath();
                QVERIFY(QDir().mkpath(QFileInfo(to).path()) && QFile::rename(from, to));
                m_disk.insert(to, m_disk.take(from));
                event = QStringLiteral("move %1 to %2").arg(from, to);
            } else if (choice == 5) {
                const QString from = world.root() + u'/' + folders.first();
                const QString to = world.root() + (folders.first() == u"A" ? QStringLiteral("/A renamed") : QStringLiteral("/A"));
                // The folder may not exist yet if nothing was written there. Then only the name in
                // the list changes, and later files go to the folder under the new name.
                if (QFileInfo::exists(from))
                    QVERIFY(QDir().rename(from, to));
                folders.first() = QFileInfo(to).fileName();
                QMap<QString, int> moved;
                for (auto it = m_disk.cbegin(); it != m_disk.cend(); ++it)
                    moved.insert(it.key().startsWith(from + u'/') ? to + it.key().mid(from.size()) : it.key(), it.value());
                m_disk = moved;
                event = QStringLiteral("folder %1 renamed %2").arg(from, to);
            } else if (choice == 6) {
                const QString gone = anyFile();
                QVERIFY(QFile::remove(gone));
                m_disk.remove(gone);
                event = QStringLiteral("delete %1").arg(gone);
            } else if (choice == 7) {
                const QString path = anyFile();
                const int picture = pictures.fresh();
                // The path stays and its picture changes. The catalog can hold the old content
                // until an import reads the file again, so scans in between work with what it was.
                QVERIFY(write(path, pictures.draw(picture), 90, picture));
                event = QStringLiteral("shot again: picture %1 at %2").arg(picture).arg(path);
            } else if (choice <= 10) {
                // The ids come from the catalog, so a photo deleted from the disk can be marked
                // too. Before an import has added photos there are none, and the step passes
                // without an event in the log.
                const QList<qint64> ids = photoIds();
                if (ids.isEmpty())
                    continue;
                const qint64 id = ids.at(random.bounded(int(ids.size())));
                const QStringList decisions{QString(), QStringLiteral("keep"), QStringLiteral("delete")};
                const QString decision = decisions.at(random.bounded(3));
                const int stars = int(random.bounded(6));
                const bool album = random.bounded(4) == 0;
                Catalog catalog(world.catalogFile());
                QVERIFY(catalog.write([&] {
                    // Decision and stars are overwritten together, so a later mark can clear an
                    // earlier one: an empty decision with 0 stars leaves only the album. Album
                    // entries are never taken back in a sequence.
                    catalog.run(QStringLiteral("UPDATE files SET user_decision = ?, user_stars = ? WHERE id = ?"), {decision, stars, id});
                    if (album)
                        catalog.run(QStringLiteral("INSERT OR IGNORE INTO album_files (album_id, file_id, added_seq) VALUES (1, ?, 1)"), {id});
                    // Runs after the statements and inside the same write, so the groups are
                    // proposed from the new marks and not from the old.
                    DuplicateGroups::proposeAgainOf(catalog, {id});
                    return catalog.ok();
                }));
                event = QStringLiteral("photo %1 marked '%2', %3 stars%4").arg(id).arg(decision).arg(stars).arg(album ? ", in an album" : "");
            } else if (choice == 11) {
                Catalog catalog(world.catalogFile());
                const QVariant member = catalog.scalar(QStringLiteral("SELECT file_id FROM dup_members ORDER BY random() LIMIT 1"));
                // No row means that no duplicate group exists yet.
                if (!member.isValid())
                    continue;
                const QString action = random.bounded(2) == 0 ? QStringLiteral("keep") : QStringLiteral("delete");
                QVERIFY(catalog.write([&] {
                    // Sets the mark on every row of this photo in dup_members. This mark is never
                    // cleared here, only changed between keep and delete.
                    catalog.run(QStringLiteral("UPDATE dup_members SET action = ? WHERE file_id = ?"), {action, member});
                    DuplicateGroups::proposeAgainOf(catalog, {member.toLongLong()});
                    return catalog.ok();
                }));
                event = QStringLiteral("photo %1 marked %2 in its group").arg(member.toLongLong()).arg(action);
            } else if (choice == 12) {
                const JobOutcome outcome = world.import();
                QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
                event = QStringLiteral("import: ") + outcome.result;
            } else if (choice == 13) {
                const JobOutcome outcome = world.scan();
                QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
                event = QStringLiteral("scan: ") + outcome.result;
            } else {
                // The suggestions followed: every copy on disk proposed for deletion goes to the Trash.
                const JobOutcome outcome = world.scan();
                // The scan comes first so that the proposals followed are fresh. No import is run,
                // so files moved or deleted since the last one can still stand in the groups under
                // their old paths.
                QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
                log.append(QStringLiteral("%1: scan: %2").arg(step).arg(outcome.result));
                m_where = QStringLiteral("seed %1, step %2").arg(seed).arg(step);
                // The proposals are checked before anything is removed, so a bad one is reported
                // with its files still in place. A failed QVERIFY2 leaves only verifyProposals(),
                // so the caller has to ask whether the test failed and stop.
                verifyProposals(world.catalogFile());
                if (QTest::currentTestFailed())
                    return printLog(log, world);
                // The pictures on disk before the removal, each once however many files hold it.
                std::set<int> before;
                for (const int picture : m_disk)
                    before.insert(picture);
                QStringList trashed;
                for (const QList<Member> &group : groups(world.catalogFile())) {
                    for (const Member &member : group) {
                        // The groups were read once before the loop, so the removals do not change
                        // the list. A file already removed is skipped by onDisk(), and one that
                        // cannot be removed stays in the model.
                        if (member.suggested == u"delete" && onDisk(member) && QFile::remove(member.path)) {
                            m_disk.remove(member.path);
                            trashed.append(member.path);
                        }
                    }
                }
                // Looks at all groups together, which the check of each group cannot do: a copy
                // kept in one group but proposed in another would pass there and still be lost.
                // Example: picture 4 in two files, both removed, has no entry left and fails here.
                for (const int picture : before) {
                    if (std::find(m_disk.cbegin(), m_disk.cend(), picture) == m_disk.cend()) {
                        // The log is printed first because QFAIL returns from the test.
                        printLog(log, world);
                        QFAIL(qPrintable(m_where + QStringLiteral(": picture %1 left the disk").arg(picture)));
                    }
                }
                event = QStringLiteral("suggestions followed into the Trash: ") + trashed.join(QStringLiteral(", "));
            }
            log.append(QStringLiteral("%1: %2").arg(step).arg(event));
            // Only an import, a scan or the Trash step is followed by this check; the other events
            // may leave the proposals behind the disk until one of them runs. After the Trash step
            // it runs a second time, now with the removed copies gone from the model.
            if (choice >= 12) {
                m_where = QStringLiteral("seed %1, step %2").arg(seed).arg(step);
                verifyProposals(world.catalogFile());
                if (QTest::currentTestFailed())
                    return printLog(log, world);
            }
        }
    }
};

KORIMBEL_TEST_MAIN(StandinDupModelTest)
#include "tst_standindupmodel.moc"
