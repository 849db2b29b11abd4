// The duplicate review's groups and proposals on a real stand-in: a likely group holds one picture
// (scenes whose perceptual hashes collide stay apart, copies scaled down or encoded again group),
// and the engine's clusters hold frames of one scene; a photo the user kept is never proposed for
// the Trash; the marks of a copy whose file is gone go to the copy kept on disk, whatever road
// left the unmarked copy there; and one file seen through two mounts is one photo, never proposed
// against itself.

#include "DuplicateScans.h"
#include "EngineHolds.h"
#include "SceneFixtures.h"
#include "TestMount.h"
#include "support/TestMain.h"

#include "engine/models/DupReport.h"
#include "pictures/FileFingerprint.h"
#include "pictures/HashBits.h"

#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using standin::StandinProcess;

namespace {

constexpr int width = 320;
constexpr int height = 240;

// Every member of every group is one of the named pictures, by the stem before its first blank.
QStringList stemsOf(const DupGroup &group)
{
    QStringList stems;
    for (const QString &name : standin::memberNames(group)) {
        const QString stem = name.section(u' ', 0, 0).section(u'.', 0, 0);
        if (!stems.contains(stem))
            stems.append(stem);
    }
    return stems;
}

DupMember memberAt(const DupGroup &group, const QString &path)
{
    for (const DupMember &member : group.members) {
        if (member.path == path)
            return member;
    }
    return {};
}

// Scenes whose perceptual hashes collide: studio shots in other colours hours apart, shapes on one
// plasma, the frames of a burst a second apart; and copies of the red shot and of the burst's first
// frame, scaled down or encoded again; imported by a started engine.
bool importScenes(const QTemporaryDir &photos, StandinProcess &engine)
{
    const auto at = [&](const QString &name) { return photos.filePath(name); };
    const QList<std::tuple<QString, QImage, int>> shots{
        {QStringLiteral("red.jpg"), scenes::studio(width, height, 130, 0.4, 0), 0},
        {QStringLiteral("blue.jpg"), scenes::studio(width, height, 170, 0.4, 240), 3600},
        {QStringLiteral("green.jpg"), scenes::studio(width, height, 150, 0.4, 120), 7200},
        {QStringLiteral("circles.jpg"), scenes::shapes(width, height, 1, 5, 3), 10800},
        {QStringLiteral("squares.jpg"), scenes::shapes(width, height, 1, 13, 3), 14400},
        {QStringLiteral("burst0.jpg"), scenes::burstFrame(width, height, 5, 0, 2), 20000},
        {QStringLiteral("burst1.jpg"), scenes::burstFrame(width, height, 5, 1, 2), 20001},
        {QStringLiteral("burst2.jpg"), scenes::burstFrame(width, height, 5, 2, 2), 20002},
        {QStringLiteral("burst3.jpg"), scenes::burstFrame(width, height, 5, 3, 2), 20003},
    };
    for (const auto &[name, picture, seconds] : shots) {
        const fixtures::Exif exif = scenes::shotAt(seconds);
        if (!scenes::writeJpeg(at(name), picture, 90, &exif))
            return false;
    }
    const QImage red = QImage(at("red.jpg"));
    return scenes::writeJpeg(at("red small.jpg"), red.scaled(width / 2, height / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 85)
           && scenes::writeJpeg(at("red again.jpg"), red, 50)
           && scenes::writeJpeg(at("burst0 small.jpg"),
                                QImage(at("burst0.jpg")).scaled(width / 2, height / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 80)
           && engine.start() && standin::importFolder(engine, photos.path()).value("state").toString() == u"done";
}

// No group proposes a copy the user kept, and none proposes the copy that holds the user's marks
// while keeping one that holds none (unless the user marked it delete in its group).
void verifyTheUsersWordWins(const QString &library, const QList<DupGroup> &groups)
{
    const QHash<qint64, standin::PhotoRow> photos = standin::photoRows(library);
    const auto marked = [&](qint64 id) {
        const standin::PhotoRow row = photos.value(id);
        return !row.decision.isEmpty() || row.stars > 0 || row.albums > 0;
    };
    for (const DupGroup &group : groups) {
        const DupMember &kept = group.members.first();
        QCOMPARE(kept.suggested, QStringLiteral("keep"));
        for (const DupMember &member : group.members) {
            if (member.suggested != u"delete")
                continue;
            QVERIFY2(photos.value(member.fileId).decision != u"keep" && member.action != u"keep", qPrintable(member.path));
            QVERIFY2(!marked(member.fileId) || marked(kept.fileId) || member.action == u"delete",
                     qPrintable(member.path + QStringLiteral(" against ") + kept.path));
        }
    }
}

} // namespace

class StandinLikelyCopiesTest : public QObject {
    Q_OBJECT

private slots:
    // Studio shots in other colours, shapes on one plasma and the frames of a burst, whose hashes
    // put them within the likely distance, beside copies of two of them scaled down and encoded
    // again: each likely group holds one picture, and the copies group with theirs.
    void aLikelyGroupHoldsOnePicture()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        const QString package = library.filePath("L.korimbel");
        StandinProcess engine(package);
        QVERIFY(importScenes(photos, engine));
        // The fixture is what it claims: by their hashes alone these are likely copies.
        QHash<QString, quint64> hashes;
        for (const standin::PhotoRow &row : standin::photoRows(package))
            hashes.insert(QFileInfo(row.path).fileName(), FileFingerprint::phashBits(row.phash).value_or(0));
        for (const auto &[a, b] : {std::pair{"red.jpg", "blue.jpg"}, {"blue.jpg", "green.jpg"}, {"circles.jpg", "squares.jpg"},
                                   {"burst0.jpg", "burst1.jpg"}})
            QVERIFY2(HashBits::apart(hashes.value(a), hashes.value(b)) <= 6, a);

        const QList<DupGroup> groups = standin::scanDuplicates(engine);
        QStringList found;
        for (const DupGroup &group : groups) {
            QCOMPARE(stemsOf(group).size(), 1);
            found.append(standin::memberNames(group).join(u','));
        }
        found.sort();
        QCOMPARE(found, (QStringList{"burst0 small.jpg,burst0.jpg", "red again.jpg,red small.jpg,red.jpg"}));
    }

    // The same scenes in the engine's clusters: one for the burst (its copy with it), one for the
    // red shot and its copies; the shots in other colours, hours apart, are alone (the shapes on
    // one plasma are one scene, things moved).
    void aClusterHoldsFramesOfOneScene()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        const QString package = library.filePath("L.korimbel");
        StandinProcess engine(package);
        QVERIFY(importScenes(photos, engine));

        QHash<QString, QString> clusterOf;
        for (const standin::PhotoRow &row : standin::photoRows(package))
            clusterOf.insert(QFileInfo(row.path).fileName(), row.clusterId);
        for (const char *frame : {"burst1.jpg", "burst2.jpg", "burst3.jpg", "burst0 small.jpg"}) {
            QVERIFY2(!clusterOf.value("burst0.jpg").isEmpty(), frame);
            QCOMPARE(clusterOf.value(QString::fromLatin1(frame)), clusterOf.value("burst0.jpg"));
        }
        QVERIFY(!clusterOf.value("red.jpg").isEmpty());
        QCOMPARE(clusterOf.value("red small.jpg"), clusterOf.value("red.jpg"));
        QCOMPARE(clusterOf.value("red again.jpg"), clusterOf.value("red.jpg"));
        for (const char *alone : {"blue.jpg", "green.jpg"})
            QVERIFY2(clusterOf.value(QString::fromLatin1(alone)).isEmpty(), alone);
    }

    // Copies the user kept in the culling, one rated too, or marked keep in the review: none is
    // proposed, whichever the group keeps.
    void aPhotoTheUserKeptIsNeverProposed_data()
    {
        QTest::addColumn<QString>("copy");    // made from a.jpg: "=" byte for byte, "~" smaller
        QTest::addColumn<bool>("goneKept");    // a.jpg's file is gone
        QTest::newRow("two kept exact copies") << QStringLiteral("=a copy.jpg") << false;
        QTest::newRow("two kept likely copies") << QStringLiteral("~a small.jpg") << false;
        QTest::newRow("the kept copy's file gone, the other rated") << QStringLiteral("=a copy.jpg") << true;
    }
    void aPhotoTheUserKeptIsNeverProposed()
    {
        QFETCH(QString, copy);
        QFETCH(bool, goneKept);
        QTemporaryDir library;
        QTemporaryDir photos;
        const QString original = photos.filePath("a.jpg");
        const QString other = photos.filePath(copy.mid(1));
        QVERIFY(fixtures::writePhoto(original, 41, 640, 480));
        if (copy.startsWith(u'='))
            QVERIFY(QFile::copy(original, other));
        else
            QVERIFY(scenes::writeJpeg(other, QImage(original).scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        const QString package = library.filePath("K.korimbel");
        StandinProcess engine(package);
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        QCOMPARE(standin::markPhoto(engine, standin::photoAt(package, original).id, "keep", 0), 200);
        QCOMPARE(standin::markPhoto(engine, standin::photoAt(package, other).id, goneKept ? "" : "keep", 3), 200);
        if (goneKept)
            QVERIFY(QFile::remove(original));

        const QList<DupGroup> groups = standin::scanDuplicates(engine);
        QCOMPARE(groups.size(), 1);
        verifyTheUsersWordWins(package, groups);
        QCOMPARE(memberAt(groups.first(), original).suggested, QStringLiteral("keep"));
        QCOMPARE(memberAt(groups.first(), other).suggested, QStringLiteral("keep"));
        QCOMPARE(wire::decode<DupReport>(engine.get("api/dedup/report").body).reclaimableBytes, 0);
    }

    // A marked photo's file goes while an unmarked copy is on disk: the copy kept takes the marks
    // (decision, stars, album places), and the record proposed for removal holds none. Whether the
    // copy stood beside it, was made smaller, or came in again as a new photo at another place.
    void theMarksGoToTheCopyKept_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("deleted beside identical copies") << QStringLiteral("beside");
        QTest::newRow("deleted beside a smaller copy") << QStringLiteral("smaller");
        QTest::newRow("a sub-folder moved out and imported on its own") << QStringLiteral("moved out");
        QTest::newRow("the card back at another mount point") << QStringLiteral("other mount");
    }
    void theMarksGoToTheCopyKept()
    {
        QFETCH(QString, road);
        QTemporaryDir library;
        QTemporaryDir photos;
        QTemporaryDir elsewhere;
        std::unique_ptr<standin::TestMount> card;
        std::unique_ptr<standin::TestMount> cardAgain;
        QString root = photos.filePath("shoot");
        if (road == u"other mount") {
            card = std::make_unique<standin::TestMount>(QStringLiteral("size=8m"));
            cardAgain = std::make_unique<standin::TestMount>(QStringLiteral("size=8m"));
            if (!card->mounted() || !cardAgain->mounted())
                QSKIP("mounting a drive needs root");
            root = card->path() + QStringLiteral("/DCIM");
        }
        const QString marked = root + QStringLiteral("/sub/a.jpg");
        QVERIFY(fixtures::writePhoto(marked, 43, 640, 480));
        QString copy;
        if (road == u"beside") {
            copy = root + QStringLiteral("/sub/a copy.jpg");
            QVERIFY(QFile::copy(marked, copy));
            QVERIFY(QFile::copy(marked, root + QStringLiteral("/sub/a copy 2.jpg")));
        } else if (road == u"smaller") {
            copy = root + QStringLiteral("/sub/a small.jpg");
            QVERIFY(scenes::writeJpeg(copy, QImage(marked).scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        }
        const QString package = library.filePath("M.korimbel");
        StandinProcess engine(package);
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, root).value("state").toString(), QStringLiteral("done"));
        const qint64 photo = standin::photoAt(package, marked).id;
        QVERIFY(photo > 0);
        QCOMPARE(standin::markPhoto(engine, photo, "keep", 5), 200);
        const qint64 album = engine.send("POST", "api/albums", {{"name", "Best"}, {"parent_id", 0}}).object().value("id").toInteger();
        QCOMPARE(engine.send("POST", QStringLiteral("api/albums/%1/files").arg(album), {{"file_ids", QJsonArray{photo}}}).status, 200);

        if (road == u"moved out" || road == u"other mount") {
            // The copy comes in as a photo of its own, the marked file's place is gone.
            const QString target = road == u"moved out" ? elsewhere.filePath("sub") : cardAgain->path() + QStringLiteral("/DCIM/sub");
            QVERIFY(QDir().mkpath(target));
            copy = target + QStringLiteral("/a.jpg");
            QVERIFY(QFile::copy(marked, copy));
            QVERIFY(QFile::remove(marked));
            if (card)
                QVERIFY(card->unmount());
            QCOMPARE(standin::importFolder(engine, target).value("state").toString(), QStringLiteral("done"));
        } else {
            QVERIFY(QFile::remove(marked));
        }

        const QList<DupGroup> groups = standin::scanDuplicates(engine);
        QCOMPARE(groups.size(), 1);
        verifyTheUsersWordWins(package, groups);
        const DupGroup &group = groups.first();
        QCOMPARE(group.members.first().path, copy);
        QCOMPARE(memberAt(group, marked).suggested, QStringLiteral("delete"));
        QCOMPARE(memberAt(group, marked).reason, QStringLiteral("missing from disk"));
        const standin::PhotoRow kept = standin::photoAt(package, copy);
        QCOMPARE(kept.decision, QStringLiteral("keep"));
        QCOMPARE(kept.stars, 5);
        QCOMPARE(kept.albums, 1);
        const standin::PhotoRow gone = standin::photoAt(package, marked);
        QCOMPARE(gone.decision, QString());
        QCOMPARE(gone.stars, 0);
        QCOMPARE(gone.albums, 0);
        QCOMPARE(group.members.first().reason,
                 road == u"beside" ? QStringLiteral("best copy: kept by you") : QStringLiteral("best copy: the only one on disk"));
    }

    // One folder seen through a second mount (of its drive, or a bind view of it) is no second set
    // of photos; and a catalog that holds one file under two names (as an engine made it before)
    // proposes neither against the other. Without root, the second mount is the same files by hard
    // links with their device numbers shifted (the engine's test switch).
    void oneFileThroughTwoMountsIsOnePhoto_data()
    {
        QTest::addColumn<QString>("mount");
        QTest::newRow("second mount, modelled") << QStringLiteral("modelled");
        QTest::newRow("bind mount") << QStringLiteral("bind");
        QTest::newRow("one file system mounted twice") << QStringLiteral("twice");
    }
    void oneFileThroughTwoMountsIsOnePhoto()
    {
        QFETCH(QString, mount);
        QTemporaryDir library;
        QTemporaryDir photos;
        const auto fill = [](const QString &folder) {
            return fixtures::writePhoto(folder + QStringLiteral("/one.jpg"), 71) && fixtures::writePhoto(folder + QStringLiteral("/two.jpg"), 72);
        };
        const standin::EngineHolds holds({});
        std::unique_ptr<standin::TestMount> bind;
        std::unique_ptr<standin::TwiceMounted> twice;
        QString first = photos.filePath("share");
        QString second = photos.filePath("view");
        if (mount == u"modelled") {
            QVERIFY(fill(first));
            QVERIFY(QDir().mkpath(second));
            for (const char *name : {"one.jpg", "two.jpg"})
                QVERIFY(::link(QFile::encodeName(first + u'/' + QLatin1String(name)).constData(),
                               QFile::encodeName(second + u'/' + QLatin1String(name)).constData())
                        == 0);
            QVERIFY(holds.shiftDevicesBelow(second, 1 << 20));
        } else if (mount == u"bind") {
            QVERIFY(fill(first));
            QVERIFY(QDir().mkpath(second));
            bind = std::make_unique<standin::TestMount>(QString(), second, first);
            if (!bind->mounted())
                QSKIP("a bind mount needs root");
        } else {
            twice = std::make_unique<standin::TwiceMounted>(fill);
            if (!twice->mounted())
                QSKIP(qPrintable(twice->why()));
            first = twice->first();
            second = twice->second();
        }
        const QString package = library.filePath("T.korimbel");
        StandinProcess engine(package, holds.environment());
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, first).value("result").toString(), QStringLiteral("2 added"));
        QCOMPARE(standin::importFolder(engine, second).value("result").toString(),
                 QStringLiteral("0 added, 2 links or other names of photo files left out"));
        QCOMPARE(standin::photoRows(package).size(), 2);

        // Two records of one file, as an engine that took the second mount for other files made.
        QVERIFY(engine.shutdown());
        const QString columns = standin::columnsBut(package, QStringLiteral("files"), {QStringLiteral("id"), QStringLiteral("path")});
        QVERIFY(standin::catalogStatement(package, QStringLiteral("INSERT INTO files (path, %1) SELECT replace(path, '%2', '%3'), %1 FROM files")
                                                       .arg(columns, first, second)));
        QVERIFY(engine.start());
        QCOMPARE(standin::photoRows(package).size(), 4);
        QCOMPARE(standin::scanDuplicates(engine), QList<DupGroup>());
    }
};

KORIMBEL_TEST_MAIN(StandinLikelyCopiesTest)
#include "tst_standinlikelycopies.moc"
