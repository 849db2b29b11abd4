// The stand-in's duplicate scan on planted copies: byte-identical ones, a smaller rendering of the
// same picture, a copy changed after the import and a copy deleted from disk; a copy on disk kept
// over a missing one, through the store's accept and trash too; a photo read again with other
// content leaving its group; groups that never
// share a photo, on planted copies and on the demo photos; a run of close frames cut into groups
// whose frames are all close; a scan that proposes and decides nothing; a rescan, also one resumed
// after a stop, that keeps the user's marks and dismissals; the reasons that hide
// extra copies; the demo's aesthetic scores; the catalog's idempotent removal of photos; and
// photos removed from the catalog that come back whole when their files are indexed again.

#include "CatalogRows.h"
#include "PhotoFixtures.h"
#include "SlowJobs.h"
#include "StandinProcess.h"
#include "store/StoreFixture.h"
#include "support/Await.h"
#include "support/TestMain.h"
#include "support/TrashVolumes.h"

#include "engine/WireCoding.h"
#include "engine/models/DupGroupsResponse.h"
#include "engine/models/DupReport.h"
#include "engine/models/ImagesResponse.h"
#include "engine/models/Job.h"

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using standin::StandinProcess;

namespace {

QStringList memberNames(const DupGroup &group)
{
    QStringList names;
    for (const DupMember &member : group.members)
        names.append(QFileInfo(member.path).fileName());
    std::sort(names.begin(), names.end());
    return names;
}

bool copyBytes(const QString &from, const QString &to)
{
    return QFile::copy(from, to);
}

QString hex(quint64 bits)
{
    return QStringLiteral("%1").arg(bits, 16, 16, QLatin1Char('0'));
}

// The photos of the library by file name.
QHash<QString, ImageItem> photosByName(const StandinProcess &engine)
{
    QHash<QString, ImageItem> photos;
    for (const ImageItem &image : wire::decode<ImagesResponse>(engine.get("api/images", standin::query({{"order", "name"}})).body).images)
        photos.insert(QFileInfo(image.path).fileName(), image);
    return photos;
}

DupMember memberNamed(const DupGroup &group, const QString &name)
{
    for (const DupMember &member : group.members) {
        if (QFileInfo(member.path).fileName() == name)
            return member;
    }
    return {};
}

} // namespace

class StandinDedupTest : public QObject {
    Q_OBJECT

    // The demo photos, imported once for the tests that read them; false when they can't be made.
    std::unique_ptr<QTemporaryDir> m_demo;
    bool demoLibrary()
    {
        if (m_demo)
            return true;
        auto demo = std::make_unique<QTemporaryDir>();
        if (QProcess::execute(qEnvironmentVariable("KORIMBEL_SOURCE_DIR") + QStringLiteral("/scripts/demo-library"), {demo->path()}) != 0)
            return false;
        StandinProcess engine(demo->filePath("Demo.korimbel"));
        if (!engine.start() || standin::importFolder(engine, demo->filePath("photos")).value("state").toString() != u"done"
            || !engine.shutdown())
            return false;
        m_demo = std::move(demo);
        return true;
    }

    QList<DupGroup> scanGroups(const StandinProcess &engine)
    {
        const Job scan = wire::decode<Job>(engine.send("POST", "api/dedup/scan", {{"collection", 0}}).body);
        if (standin::waitForJob(engine, scan.id).value("state").toString() != u"done")
            return {};
        return wire::decode<DupGroupsResponse>(engine.get("api/dedup/groups", standin::query({{"offset", "0"}, {"limit", "500"}})).body)
            .groups;
    }

    // Every photo is in one group at most, and every group keeps one of its photos.
    static void verifyDisjointAndKept(const QList<DupGroup> &groups)
    {
        QSet<qint64> seen;
        for (const DupGroup &group : groups) {
            int kept = 0;
            for (const DupMember &member : group.members) {
                QVERIFY2(!seen.contains(member.fileId), qPrintable(member.path));
                seen.insert(member.fileId);
                kept += member.suggested == u"keep" ? 1 : 0;
            }
            QCOMPARE(kept, 1);
        }
    }

private slots:
    void aPhotoIsInOneGroupAtMost()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        const auto at = [&](const char *name) { return photos.filePath(QString::fromLatin1(name)); };
        // An exact pair, and a likely copy of it that is no bigger: the pair's picture is kept.
        QVERIFY(fixtures::writePhoto(at("a.jpg"), 7, 320, 240));
        QVERIFY(copyBytes(at("a.jpg"), at("a copy.jpg")));
        QVERIFY(QImage(at("a.jpg")).save(at("a again.jpg"), "JPEG", 70));
        StandinProcess engine(library.filePath("D.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        const QList<DupGroup> groups = scanGroups(engine);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(memberNames(groups.first()), (QStringList{"a again.jpg", "a copy.jpg", "a.jpg"}));
        QCOMPARE(groups.first().kind, QStringLiteral("optical"));
        verifyDisjointAndKept(groups);
        QHash<QString, QString> reasons;
        for (const DupMember &member : groups.first().members)
            reasons.insert(QFileInfo(member.path).fileName(), member.reason);
        QCOMPARE(reasons.value("a.jpg"), QStringLiteral("best copy: largest picture"));
        QCOMPARE(reasons.value("a copy.jpg"), QStringLiteral("identical to a.jpg"));
        QCOMPARE(reasons.value("a again.jpg"), QStringLiteral("looks like a.jpg"));
    }

    void theDemosGroupsAreDisjointAndKeepACopyOfEach()
    {
        if (!demoLibrary())
            QSKIP("scripts/demo-library cannot make the demo photos here");
        StandinProcess engine(m_demo->filePath("Demo.korimbel"));
        QVERIFY(engine.start());
        const QList<DupGroup> groups = scanGroups(engine);
        QVERIFY(!groups.isEmpty());
        verifyDisjointAndKept(groups);
        // The photo of which the demo holds an exact copy is the one kept of its group.
        for (const DupGroup &group : groups) {
            if (memberNames(group).contains(QStringLiteral("messi5 copy.jpg")))
                QCOMPARE(QFileInfo(group.members.first().path).fileName(), QStringLiteral("messi5.jpg"));
        }
    }

    void theDemosAestheticScoresSpread()
    {
        if (!demoLibrary())
            QSKIP("scripts/demo-library cannot make the demo photos here");
        StandinProcess engine(m_demo->filePath("Demo.korimbel"));
        QVERIFY(engine.start());
        QList<double> scores;
        for (const ImageItem &image : wire::decode<ImagesResponse>(engine.get("api/images").body).images)
            scores << image.aesthetic;
        std::sort(scores.begin(), scores.end());
        QVERIFY(scores.size() > 20);
        QVERIFY2(scores.first() < 0.2 && scores.last() > 0.8, qPrintable(QStringLiteral("%1 .. %2").arg(scores.first()).arg(scores.last())));
        QVERIFY(QSet<double>(scores.begin(), scores.end()).size() > scores.size() / 2);
    }

    void plantedCopiesGiveExactlyTheirGroups()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        const auto at = [&](const char *name) { return photos.filePath(QString::fromLatin1(name)); };
        QVERIFY(fixtures::writePhoto(at("a.jpg"), 1));
        QVERIFY(copyBytes(at("a.jpg"), at("a copy.jpg")));
        QVERIFY(copyBytes(at("a.jpg"), at("a gone.jpg")));
        QVERIFY(fixtures::writePhoto(at("b.jpg"), 2, 640, 480));
        // The same picture at half the size: other bytes, a close perceptual hash.
        QVERIFY(fixtures::pattern(640, 480, 2).scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(at("b small.jpg"), "JPEG", 90));
        QVERIFY(fixtures::writePhoto(at("c.jpg"), 3));
        QVERIFY(copyBytes(at("c.jpg"), at("c edited.jpg")));
        QVERIFY(fixtures::writePhoto(at("d.jpg"), 5));

        StandinProcess engine(library.filePath("D.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));

        // After the import: one copy is edited into another picture, another leaves the disk (as a
        // photo-library import deletes its copies).
        QVERIFY(QFile::remove(at("c edited.jpg")));
        QVERIFY(fixtures::writePhoto(at("c edited.jpg"), 4));
        QFile edited(at("c edited.jpg"));
        QVERIFY(edited.open(QIODevice::ReadWrite));
        QVERIFY(edited.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        edited.close();
        QVERIFY(QFile::remove(at("a gone.jpg")));

        const QList<DupGroup> groups = scanGroups(engine);
        QCOMPARE(groups.size(), 2);
        const DupGroup exact = groups.at(0).kind == u"exact" ? groups.at(0) : groups.at(1);
        const DupGroup likely = groups.at(0).kind == u"exact" ? groups.at(1) : groups.at(0);
        QCOMPARE(exact.kind, QStringLiteral("exact"));
        QCOMPARE(memberNames(exact), (QStringList{"a copy.jpg", "a gone.jpg", "a.jpg"}));
        QCOMPARE(likely.kind, QStringLiteral("optical"));
        QCOMPARE(memberNames(likely), (QStringList{"b small.jpg", "b.jpg"}));
        QVERIFY(likely.members.first().path.endsWith("/b.jpg")); // the larger picture is kept
        QCOMPARE(likely.members.first().suggested, QStringLiteral("keep"));
        QCOMPARE(likely.members.last().suggested, QStringLiteral("delete"));

        const DupReport report = wire::decode<DupReport>(engine.get("api/dedup/report").body);
        QCOMPARE(report.exactGroups, 1);
        QCOMPARE(report.opticalGroups, 1);
        QCOMPARE(report.duplicateFiles, 3);

        // A scan of the unchanged library finds the same (in groups of new ids); a dismissed likely
        // pair stays apart.
        const QList<DupGroup> again = scanGroups(engine);
        QCOMPARE(again.size(), 2);
        const DupGroup likelyAgain = again.at(0).kind == u"exact" ? again.at(1) : again.at(0);
        QCOMPARE(memberNames(likelyAgain), memberNames(likely));
        QVERIFY(likelyAgain.id > std::max(exact.id, likely.id));
        QCOMPARE(engine.send("POST", "api/dedup/dismiss", {{"group_id", likely.id}, {"file_ids", QJsonArray{}}}).status, 404);
        QCOMPARE(engine.send("POST", "api/dedup/dismiss",
                             {{"group_id", likelyAgain.id},
                              {"file_ids", QJsonArray{likelyAgain.members.at(0).fileId, likelyAgain.members.at(1).fileId}}})
                     .status,
                 200);
        const QList<DupGroup> after = scanGroups(engine);
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.first().kind, QStringLiteral("exact"));
    }

    // A, B and C with A and B, and B and C, six bits apart, and A and C twelve: never one group.
    void aRunOfCloseFramesIsNotOneGroup()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        for (int i = 0; i < 3; ++i)
            QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("f%1.jpg").arg(i)), 30 + i));
        const QString package = library.filePath("C.korimbel");
        StandinProcess engine(package);
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        const quint64 a = 0x0f0f0f0f0f0f0f0fULL;
        const quint64 b = a ^ 0x3fULL;
        const quint64 c = b ^ (0x3fULL << 32);
        const QList<quint64> hashes{a, b, c};
        for (int i = 0; i < 3; ++i)
            standin::catalogRows(package, QStringLiteral("UPDATE files SET phash = '%1' WHERE name = 'f%2.jpg'").arg(hex(hashes.at(i))).arg(i));
        // One look for all three: the hashes alone decide.
        standin::catalogRows(package, QStringLiteral("UPDATE picture_looks SET look = (SELECT l.look FROM picture_looks l JOIN files f"
                                                     " ON f.id = l.file_id WHERE f.name = 'f0.jpg')"));

        const QList<DupGroup> groups = scanGroups(engine);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().kind, QStringLiteral("optical"));
        QCOMPARE(groups.first().members.size(), 2);
        QVERIFY(memberNames(groups.first()).contains(QStringLiteral("f1.jpg")));
    }

    // After a scan nothing is a trash candidate; the copy proposed for keeping is the one the user
    // kept or rated highest; the extra copies carry the reasons that hide them.
    void aScanProposesAndTheUserDecides()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        const auto at = [&](const char *name) { return photos.filePath(QString::fromLatin1(name)); };
        QVERIFY(fixtures::writePhoto(at("a.jpg"), 1));
        QVERIFY(copyBytes(at("a.jpg"), at("a copy.jpg")));
        QVERIFY(fixtures::writePhoto(at("b.jpg"), 2, 640, 480));
        QVERIFY(fixtures::pattern(640, 480, 2).scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(at("b small.jpg"), "JPEG", 90));
        StandinProcess engine(library.filePath("P.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        QHash<QString, ImageItem> byName = photosByName(engine);
        const auto decide = [&](const QString &name, const QString &decision, int stars) {
            return engine.send("PUT", QStringLiteral("api/images/%1/decision").arg(byName.value(name).id),
                               {{"decision", decision}, {"stars", stars}})
                .status;
        };
        QCOMPARE(decide("b small.jpg", "keep", 1), 200);
        QCOMPARE(decide("b.jpg", "", 3), 200);
        QCOMPARE(decide("a copy.jpg", "", 4), 200);

        const QList<DupGroup> groups = scanGroups(engine);
        QCOMPARE(groups.size(), 2);
        verifyDisjointAndKept(groups);
        for (const DupGroup &group : groups) {
            for (const DupMember &member : group.members)
                QCOMPARE(member.action, QString());
        }
        const DupReport report = wire::decode<DupReport>(engine.get("api/dedup/report").body);
        QCOMPARE(report.flaggedFiles, 0);
        QCOMPARE(report.duplicateFiles, 2);
        const DupGroup exact = groups.at(0).kind == u"exact" ? groups.at(0) : groups.at(1);
        const DupGroup likely = groups.at(0).kind == u"exact" ? groups.at(1) : groups.at(0);
        QCOMPARE(memberNamed(likely, "b small.jpg").suggested, QStringLiteral("keep"));
        QCOMPARE(memberNamed(likely, "b small.jpg").reason, QStringLiteral("best copy: kept by you"));
        QCOMPARE(memberNamed(exact, "a copy.jpg").suggested, QStringLiteral("keep"));
        QCOMPARE(memberNamed(exact, "a copy.jpg").reason, QStringLiteral("best copy: rated highest by you"));

        // The grid's "duplicates hidden" hides the extra copies and shows the ones kept.
        byName = photosByName(engine);
        QVERIFY(byName.value("a.jpg").isDuplicateByReasons());
        QVERIFY(byName.value("a.jpg").reasons.split(u',').contains(QStringLiteral("duplicate")));
        QVERIFY(byName.value("b.jpg").reasons.split(u',').contains(QStringLiteral("similar")));
        QVERIFY(!byName.value("a copy.jpg").isDuplicateByReasons());
        QVERIFY(!byName.value("b small.jpg").isDuplicateByReasons());
        // The user keeps both of one group: neither is hidden any more.
        QCOMPARE(engine.send("POST", "api/dedup/mark", {{"file_ids", QJsonArray{byName.value("b.jpg").id}}, {"action", "keep"}}).status,
                 200);
        QVERIFY(!photosByName(engine).value("b.jpg").isDuplicateByReasons());
        QCOMPARE(wire::decode<ImageItem>(engine.get(QStringLiteral("api/images/%1").arg(byName.value("a.jpg").id)).body).reasons,
                 byName.value("a.jpg").reasons);
    }

    // A rescan keeps what the user marked: the copies still grouped with the same copies keep their
    // marks, a copy new to the group starts undecided, the copy marked keep is proposed for keeping;
    // the copies of a group that lost one (the picture it was decided against) start undecided again.
    void aRescanKeepsTheUsersMarks()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        const auto at = [&](const char *name) { return photos.filePath(QString::fromLatin1(name)); };
        QVERIFY(fixtures::writePhoto(at("a.jpg"), 11));
        QVERIFY(copyBytes(at("a.jpg"), at("a copy.jpg")));
        QVERIFY(fixtures::writePhoto(at("c.jpg"), 12));
        QVERIFY(copyBytes(at("c.jpg"), at("c copy.jpg")));
        QVERIFY(copyBytes(at("c.jpg"), at("c copy 2.jpg")));
        StandinProcess engine(library.filePath("M.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        QCOMPARE(scanGroups(engine).size(), 2);
        const QHash<QString, ImageItem> byName = photosByName(engine);
        const auto mark = [&](const QStringList &names, const char *action) {
            QJsonArray ids;
            for (const QString &name : names)
                ids.append(byName.value(name).id);
            return engine.send("POST", "api/dedup/mark", {{"file_ids", ids}, {"action", action}}).status;
        };
        // The copy the scan proposed for keeping goes, the other stays.
        QCOMPARE(mark({"a.jpg"}, "delete"), 200);
        QCOMPARE(mark({"a copy.jpg"}, "keep"), 200);
        QCOMPARE(mark({"c.jpg"}, "keep"), 200);
        QCOMPARE(mark({"c copy.jpg", "c copy 2.jpg"}, "delete"), 200);
        // A third copy of a joins; a copy of c becomes another picture.
        QVERIFY(copyBytes(at("a.jpg"), at("a again.jpg")));
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        QVERIFY(QFile::remove(at("c copy 2.jpg")));
        QVERIFY(fixtures::writePhoto(at("c copy 2.jpg"), 13));

        const QList<DupGroup> groups = scanGroups(engine);
        QCOMPARE(groups.size(), 2);
        verifyDisjointAndKept(groups);
        const DupGroup a = memberNamed(groups.at(0), "a.jpg").fileId != 0 ? groups.at(0) : groups.at(1);
        const DupGroup c = memberNamed(groups.at(0), "a.jpg").fileId != 0 ? groups.at(1) : groups.at(0);
        QCOMPARE(memberNames(a), (QStringList{"a again.jpg", "a copy.jpg", "a.jpg"}));
        QCOMPARE(memberNamed(a, "a.jpg").action, QStringLiteral("delete"));
        QCOMPARE(memberNamed(a, "a copy.jpg").action, QStringLiteral("keep"));
        QCOMPARE(memberNamed(a, "a again.jpg").action, QString());
        QCOMPARE(memberNamed(a, "a copy.jpg").suggested, QStringLiteral("keep"));
        QCOMPARE(memberNamed(a, "a copy.jpg").reason, QStringLiteral("best copy: kept by you"));
        QCOMPARE(memberNamed(a, "a.jpg").suggested, QStringLiteral("delete"));
        QCOMPARE(memberNames(c), (QStringList{"c copy.jpg", "c.jpg"}));
        QCOMPARE(memberNamed(c, "c.jpg").action, QString());
        QCOMPARE(memberNamed(c, "c copy.jpg").action, QString());
        QCOMPARE(wire::decode<DupReport>(engine.get("api/dedup/report").body).flaggedFiles, 1);
    }

    // Copies the user declared no duplicates stay apart in the next scan: exact copies, likely ones,
    // and a likely group that holds exact copies.
    void aRescanKeepsDismissals_data()
    {
        QTest::addColumn<QStringList>("copies"); // made from the first: "=" byte for byte, "~" smaller
        QTest::newRow("exact") << QStringList{"x.jpg", "=x copy.jpg"};
        QTest::newRow("likely") << QStringList{"x.jpg", "~x small.jpg"};
        QTest::newRow("exact and likely") << QStringList{"x.jpg", "=x copy.jpg", "~x small.jpg"};
    }
    void aRescanKeepsDismissals()
    {
        QFETCH(QStringList, copies);
        QTemporaryDir library;
        QTemporaryDir photos;
        QVERIFY(fixtures::writePhoto(photos.filePath(copies.first()), 2, 640, 480));
        for (const QString &copy : copies.mid(1)) {
            const QString path = photos.filePath(copy.mid(1));
            if (copy.startsWith(u'='))
                QVERIFY(copyBytes(photos.filePath(copies.first()), path));
            else
                QVERIFY(fixtures::pattern(640, 480, 2).scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(path, "JPEG", 90));
        }
        StandinProcess engine(library.filePath("D.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        const QList<DupGroup> groups = scanGroups(engine);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().members.size(), copies.size());
        QJsonArray ids;
        for (const DupMember &member : groups.first().members)
            ids.append(member.fileId);
        QCOMPARE(engine.send("POST", "api/dedup/dismiss", {{"group_id", groups.first().id}, {"file_ids", ids}}).status, 200);

        QCOMPARE(scanGroups(engine), QList<DupGroup>());
    }

    // A scan interrupted by a stop and resumed at the next start keeps the user's marks as well.
    void aResumedScanKeepsTheUsersMarks()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        const QString package = library.filePath("I.korimbel");
        QVERIFY(fixtures::writePhoto(photos.filePath("a.jpg"), 21));
        QVERIFY(copyBytes(photos.filePath("a.jpg"), photos.filePath("a copy.jpg")));
        for (int i = 0; i < 4; ++i)
            QVERIFY(fixtures::writePhoto(photos.filePath(QStringLiteral("other %1.jpg").arg(i)), 30 + i));
        {
            StandinProcess engine(package);
            QVERIFY(engine.start());
            QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
            QCOMPARE(scanGroups(engine).size(), 1);
            const QHash<QString, ImageItem> byName = photosByName(engine);
            QCOMPARE(engine.send("POST", "api/dedup/mark", {{"file_ids", QJsonArray{byName.value("a.jpg").id}}, {"action", "delete"}}).status,
                     200);
            QCOMPARE(
                engine.send("POST", "api/dedup/mark", {{"file_ids", QJsonArray{byName.value("a copy.jpg").id}}, {"action", "keep"}}).status,
                200);
            QVERIFY(engine.shutdown());
        }
        {
            // Every item of the scan lasts two seconds; the queue is paused once it runs, so that it
            // stands between two items when the engine is killed.
            StandinProcess engine(package, standin::slowJobs(2000));
            QVERIFY(engine.start());
            const qint64 scan = engine.send("POST", "api/dedup/scan", {{"collection", 0}}).object().value("id").toInteger();
            QVERIFY(testing::eventually([&] { return standin::jobState(engine, scan) == u"running"; }));
            QCOMPARE(engine.send("POST", "api/jobs/pause", {{"paused", true}}).status, 200);
            engine.kill();
        }
        StandinProcess engine(package);
        QVERIFY(engine.start());
        const QJsonArray passes = engine.get("api/pending-passes").object().value("passes").toArray();
        QCOMPARE(passes.size(), 1);
        QCOMPARE(engine.send("POST", "api/pending-passes/resume", {{"ids", QJsonArray{passes.at(0)["id"]}}}).status, 200);
        QVERIFY(standin::waitUntilIdle(engine));
        const QList<DupGroup> groups =
            wire::decode<DupGroupsResponse>(engine.get("api/dedup/groups", standin::query({{"offset", "0"}, {"limit", "500"}})).body).groups;
        QCOMPARE(groups.size(), 1);
        QCOMPARE(memberNamed(groups.first(), "a.jpg").action, QStringLiteral("delete"));
        QCOMPARE(memberNamed(groups.first(), "a copy.jpg").action, QStringLiteral("keep"));
        QCOMPARE(memberNamed(groups.first(), "a copy.jpg").suggested, QStringLiteral("keep"));
    }

    void removingPhotosIsIdempotent()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        QVERIFY(fixtures::writePhoto(photos.filePath("a.jpg"), 1));
        QVERIFY(copyBytes(photos.filePath("a.jpg"), photos.filePath("b.jpg")));
        StandinProcess engine(library.filePath("R.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        const QList<DupGroup> groups = scanGroups(engine);
        QCOMPARE(groups.size(), 1);
        const qint64 gone = groups.first().members.last().fileId;

        const QJsonObject body{{"ids", QJsonArray{gone, 999999}}};
        QCOMPARE(engine.send("POST", "api/images/delete", body).status, 200);
        QCOMPARE(engine.send("POST", "api/images/delete", body).status, 200);
        const ImagesResponse left = wire::decode<ImagesResponse>(engine.get("api/images", standin::query({{"order", "name"}})).body);
        QCOMPARE(left.images.size(), 1);
        // Its group went with it: one copy is no group.
        QCOMPARE(wire::decode<DupGroupsResponse>(engine.get("api/dedup/groups", standin::query({{"offset", "0"}, {"limit", "500"}})).body)
                     .groups.size(),
                 0);
    }

    // A kept 5-star photo with an album, a caption and a named face leaves the catalog (its file
    // went to the Trash) and is indexed again: all of it comes back, by a restore's re-index and by
    // an import of a file put back by hand alike.
    void removedPhotosComeBackWhole()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        QVERIFY(fixtures::writePhoto(photos.filePath("kept.jpg"), 41));
        QVERIFY(fixtures::writePhoto(photos.filePath("by hand.jpg"), 42));
        QVERIFY(fixtures::writePhoto(photos.filePath("other.jpg"), 43));
        const QString package = library.filePath("W.korimbel");
        StandinProcess engine(package);
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        const QHash<QString, ImageItem> before = photosByName(engine);
        const qint64 kept = before.value("kept.jpg").id;
        const qint64 byHand = before.value("by hand.jpg").id;

        QCOMPARE(engine.send("PUT", QStringLiteral("api/images/%1/decision").arg(kept), {{"decision", "keep"}, {"stars", 5}}).status, 200);
        QCOMPARE(engine.send("PUT", QStringLiteral("api/images/%1/decision").arg(byHand), {{"decision", "delete"}, {"stars", 2}}).status,
                 200);
        const qint64 album = engine.send("POST", "api/albums", {{"name", "Best"}, {"parent_id", 0}}).object().value("id").toInteger();
        QVERIFY(album > 0);
        QCOMPARE(engine.send("POST", QStringLiteral("api/albums/%1/files").arg(album), {{"file_ids", QJsonArray{kept, byHand}}}).status, 200);
        // A print of sixteen floats: 1.0 (little-endian), then zeros.
        const QByteArray print = QByteArray::fromHex("0000803f") + QByteArray(15 * 4, '\0');
        const QJsonObject face{{"file_id", kept}, {"kind", "human"}, {"bbox", QJsonArray{0.1, 0.2, 0.3, 0.4}}, {"quality", 0.9},
                               {"embedding", QString::fromLatin1(print.toBase64())}};
        QCOMPARE(engine.send("POST", "api/faces/import",
                             {{"people", QJsonArray{QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", QJsonArray{face}}}}},
                              {"file_ids", QJsonArray{kept}}})
                     .status,
                 200);
        const auto peopleOf = [&](qint64 id) {
            return engine.get(QStringLiteral("api/images/%1/people").arg(id)).object().value("persons").toArray();
        };
        QCOMPARE(peopleOf(kept).size(), 1);
        QCOMPARE(engine.send("PUT", QStringLiteral("api/persons/%1").arg(peopleOf(kept).at(0)["id"].toInteger()), {{"name", "Anna"}}).status,
                 200);
        // As a description pass leaves it.
        standin::catalogRows(package, QStringLiteral("UPDATE files SET description = 'A girl on a beach', vlm_rating = 4.5 WHERE id = %1").arg(kept));

        QCOMPARE(engine.send("POST", "api/images/delete", {{"ids", QJsonArray{kept, byHand}}}).status, 200);
        QCOMPARE(photosByName(engine).size(), 1);
        QVERIFY(engine.get("api/persons").object().value("persons").toArray().isEmpty());
        QVERIFY(engine.get(QStringLiteral("api/albums/%1/file-ids").arg(album)).object().value("file_ids").toArray().isEmpty());

        // A restore puts the file back and has it read again.
        const QJsonObject job = engine.send("POST", "api/reindex", {{"paths", QJsonArray{photos.filePath("kept.jpg")}}}).object();
        QCOMPARE(standin::waitForJob(engine, job.value("id").toInteger()).value("state").toString(), QStringLiteral("done"));
        const ImageItem back = photosByName(engine).value("kept.jpg");
        QVERIFY(back.id > 0);
        QCOMPARE(back.userDecision, QStringLiteral("keep"));
        QCOMPARE(back.userStars, 5);
        QCOMPARE(back.vlmRating, 4.5);
        QCOMPARE(engine.get(QStringLiteral("api/images/%1/description").arg(back.id)).object().value("text").toString(),
                 QStringLiteral("A girl on a beach"));
        QVERIFY(engine.get(QStringLiteral("api/albums/%1/file-ids").arg(album)).object().value("file_ids").toArray().contains(back.id));
        QCOMPARE(peopleOf(back.id).size(), 1);
        QCOMPARE(peopleOf(back.id).at(0)["name"].toString(), QStringLiteral("Anna"));
        const QJsonArray persons = engine.get("api/persons").object().value("persons").toArray();
        QCOMPARE(persons.size(), 1);
        QCOMPARE(persons.at(0)["name"].toString(), QStringLiteral("Anna"));
        QCOMPARE(persons.at(0)["count"].toInteger(), 1);

        // A file put back by a file manager comes in with the next import of its folder.
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        const ImageItem again = photosByName(engine).value("by hand.jpg");
        QCOMPARE(again.userDecision, QStringLiteral("delete"));
        QCOMPARE(again.userStars, 2);
        QVERIFY(engine.get(QStringLiteral("api/albums/%1/file-ids").arg(album)).object().value("file_ids").toArray().contains(again.id));
        // What was given back is given once: the kept data is gone.
        QCOMPARE(standin::catalogRows(package, QStringLiteral("SELECT COUNT(*) FROM removed_photos")).value(0).value(0).toInt(), 0);
    }

    // A copy on disk is kept over one whose file is gone (deleted, or moved and imported again as
    // a new photo): the missing one is the extra copy, the space to reclaim is its own, and no mark
    // stays on the one on disk for deletion, also one accepted before its twin went.
    void aCopyOnDiskIsKeptOverAMissingOne_data()
    {
        QTest::addColumn<QString>("live"); // made from a.jpg, which then goes: "=" byte for byte, "~" smaller, "moved" its new place
        QTest::addColumn<bool>("accepted"); // the suggestions of a scan accepted before a.jpg went
        QTest::newRow("exact copy") << QStringLiteral("=a copy.jpg") << false;
        QTest::newRow("exact copy, accepted before") << QStringLiteral("=a copy.jpg") << true;
        QTest::newRow("smaller likely copy") << QStringLiteral("~a small.jpg") << false;
        QTest::newRow("moved and imported again") << QStringLiteral("moved/a.jpg") << false;
    }
    void aCopyOnDiskIsKeptOverAMissingOne()
    {
        QFETCH(QString, live);
        QFETCH(bool, accepted);
        QTemporaryDir library;
        QTemporaryDir photos;
        const QString gone = photos.filePath("a.jpg");
        QVERIFY(fixtures::writePhoto(gone, 51, 640, 480));
        const bool moved = !live.startsWith(u'=') && !live.startsWith(u'~');
        const QString livePath = photos.filePath(moved ? live : live.mid(1));
        if (live.startsWith(u'='))
            QVERIFY(copyBytes(gone, livePath));
        else if (live.startsWith(u'~'))
            QVERIFY(fixtures::pattern(640, 480, 51).scaled(320, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(livePath, "JPEG", 90));
        StandinProcess engine(library.filePath("G.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        if (accepted) {
            const QList<DupGroup> before = scanGroups(engine);
            QCOMPARE(before.size(), 1);
            QCOMPARE(before.first().members.first().path, gone); // kept while it was there
            for (const DupMember &member : before.first().members)
                QCOMPARE(engine.send("POST", "api/dedup/mark", {{"file_ids", QJsonArray{member.fileId}}, {"action", member.suggested}}).status,
                         200);
        }
        if (moved) {
            QVERIFY(QDir().mkpath(QFileInfo(livePath).path()));
            QVERIFY(QFile::rename(gone, livePath));
            QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        } else {
            QVERIFY(QFile::remove(gone));
        }

        const QList<DupGroup> groups = scanGroups(engine);
        // A moved photo found again in its old record leaves no copy behind; every other is grouped.
        if (!moved)
            QCOMPARE(groups.size(), 1);
        verifyDisjointAndKept(groups);
        qint64 goneSize = 0;
        for (const DupGroup &group : groups) {
            for (const DupMember &member : group.members) {
                if (member.path == livePath) {
                    QCOMPARE(member.suggested, QStringLiteral("keep"));
                    QVERIFY2(member.action != u"delete", qPrintable(member.reason));
                } else if (member.path == gone) {
                    QCOMPARE(member.suggested, QStringLiteral("delete"));
                    QCOMPARE(member.reason, QStringLiteral("missing from disk"));
                    goneSize = member.size;
                }
            }
        }
        QCOMPARE(goneSize > 0, !groups.isEmpty());
        const DupReport report = wire::decode<DupReport>(engine.get("api/dedup/report").body);
        QCOMPARE(report.reclaimableBytes, goneSize);
        QCOMPARE(report.flaggedFiles, 0);
        QVERIFY(QFile::exists(livePath));
    }

    // A copy a scan found missing, then found again by an import at its new place, is a live copy
    // again at once: its group no longer suggests it for deletion as missing.
    void aMissingCopyFoundAgainIsWeighedAsLive()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        const QString gone = photos.filePath("a.jpg");
        const QString twin = photos.filePath("a copy.jpg");
        const QString found = photos.filePath("moved/a.jpg");
        QVERIFY(fixtures::writePhoto(gone, 52, 640, 480));
        QVERIFY(copyBytes(gone, twin));
        StandinProcess engine(library.filePath("G.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        QVERIFY(QDir().mkpath(QFileInfo(found).path()));
        QVERIFY(QFile::rename(gone, found));
        QList<DupGroup> groups = scanGroups(engine);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        groups = wire::decode<DupGroupsResponse>(engine.get("api/dedup/groups", standin::query({{"offset", "0"}, {"limit", "500"}})).body)
                     .groups;
        QCOMPARE(groups.size(), 1);
        verifyDisjointAndKept(groups);
        QStringList paths;
        for (const DupMember &member : std::as_const(groups.first().members)) {
            paths << member.path;
            QVERIFY2(member.reason != u"missing from disk", qPrintable(member.path));
        }
        paths.sort();
        QCOMPARE(paths, (QStringList{twin, found}));
    }

    // A photo read again after its file was saved again (other bytes, the same picture) leaves the
    // groups of its old content: a pair is no group any more; a larger group proposes again, and the
    // marks accepted against the replaced copy leave a copy of the picture unmarked.
    void aReplacedFileReadAgainLeavesItsGroup_data()
    {
        QTest::addColumn<QStringList>("copies"); // of a.jpg, byte for byte
        QTest::newRow("pair") << QStringList{"a copy.jpg"};
        QTest::newRow("three") << QStringList{"a copy.jpg", "a copy 2.jpg"};
    }
    void aReplacedFileReadAgainLeavesItsGroup()
    {
        QFETCH(QStringList, copies);
        QTemporaryDir library;
        QTemporaryDir photos;
        const QString replaced = photos.filePath("a.jpg");
        QVERIFY(fixtures::writePhoto(replaced, 61));
        for (const QString &copy : copies)
            QVERIFY(copyBytes(replaced, photos.filePath(copy)));
        StandinProcess engine(library.filePath("X.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        const QList<DupGroup> before = scanGroups(engine);
        QCOMPARE(before.size(), 1);
        QCOMPARE(before.first().members.first().path, replaced);
        for (const DupMember &member : before.first().members)
            QCOMPARE(engine.send("POST", "api/dedup/mark", {{"file_ids", QJsonArray{member.fileId}}, {"action", member.suggested}}).status,
                     200);
        QCOMPARE(wire::decode<DupReport>(engine.get("api/dedup/report").body).flaggedFiles, copies.size());

        // The same picture saved again larger: other content, the same photo.
        QVERIFY(QFile::remove(replaced));
        QVERIFY(fixtures::writePhoto(replaced, 61, 640, 480));
        const QJsonObject job = engine.send("POST", "api/reindex", {{"paths", QJsonArray{replaced}}}).object();
        QCOMPARE(standin::waitForJob(engine, job.value("id").toInteger()).value("state").toString(), QStringLiteral("done"));

        const QList<DupGroup> groups =
            wire::decode<DupGroupsResponse>(engine.get("api/dedup/groups", standin::query({{"offset", "0"}, {"limit", "500"}})).body).groups;
        const DupReport report = wire::decode<DupReport>(engine.get("api/dedup/report").body);
        if (copies.size() == 1) {
            QCOMPARE(groups, QList<DupGroup>());
            QCOMPARE(report.flaggedFiles, 0);
            QVERIFY(!photosByName(engine).value("a copy.jpg").isDuplicateByReasons());
            return;
        }
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().kind, QStringLiteral("exact"));
        QCOMPARE(memberNames(groups.first()), (QStringList{"a copy 2.jpg", "a copy.jpg"}));
        verifyDisjointAndKept(groups);
        const DupMember &kept = groups.first().members.first();
        QCOMPARE(kept.suggested, QStringLiteral("keep"));
        QCOMPARE(kept.action, QString());
        QCOMPARE(groups.first().members.last().reason, QStringLiteral("identical to %1").arg(QFileInfo(kept.path).fileName()));
        QCOMPARE(report.flaggedFiles, 1);
    }

    // "Accept Suggestions" and "Move to Trash" in the app, after a copy's file went: the copy left
    // on disk stays, the other pairs are trashed as before.
    void acceptingSuggestionsLeavesTheCopyOnDisk()
    {
        QTemporaryDir library;
        testing::TwoVolumes volumes;
        const QString photos = volumes.good.filePath("photos");
        QVERIFY(fixtures::writePhoto(photos + "/a.jpg", 71));
        QVERIFY(copyBytes(photos + "/a.jpg", photos + "/a copy.jpg"));
        QVERIFY(fixtures::writePhoto(photos + "/b.jpg", 72));
        QVERIFY(copyBytes(photos + "/b.jpg", photos + "/b copy.jpg"));
        StandinProcess engine(library.filePath("T.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos).value("state").toString(), QStringLiteral("done"));
        QVERIFY(QFile::remove(photos + "/a.jpg"));

        testing::StoreFixture fixture;
        fixture.defaults->setValue(QStringLiteral("enginePort"), engine.port);
        LibraryStore::Services services = fixture.services();
        services.trasher = std::make_shared<const Trasher>(volumes.trasher());
        LibraryStore store(services);
        testing::await(store.startDuplicateScan(std::nullopt));
        QVERIFY(testing::eventually([&] { return !store.dedupTask(); }));
        QCOMPARE(store.dupGroups().size(), 2);
        testing::await(store.acceptDuplicateSuggestions(store.scopedDupGroups()));
        const Trasher::Outcome outcome = testing::await(store.trashDuplicates());
        QCOMPARE(outcome.trashed, QStringList{photos + "/b copy.jpg"});
        QVERIFY(QFile::exists(photos + "/a copy.jpg"));
        QVERIFY(QFile::exists(photos + "/b.jpg"));
    }

    // The whole road through the store: scan, accept the suggestions, move the copies to the
    // Trash, put them back and have the engine index them again.
    void scanAcceptTrashRestore()
    {
        QTemporaryDir library;
        testing::TwoVolumes volumes; // the photos lie on the volume whose Trash takes files
        const QString photos = volumes.good.filePath("photos");
        QVERIFY(fixtures::writePhoto(photos + "/a.jpg", 1));
        QVERIFY(copyBytes(photos + "/a.jpg", photos + "/a copy.jpg"));
        QVERIFY(fixtures::writePhoto(photos + "/b.jpg", 2));
        QVERIFY(copyBytes(photos + "/b.jpg", photos + "/b copy.jpg"));
        QVERIFY(fixtures::writePhoto(photos + "/c.jpg", 3));
        StandinProcess engine(library.filePath("E.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos).value("state").toString(), QStringLiteral("done"));

        testing::StoreFixture fixture;
        fixture.defaults->setValue(QStringLiteral("enginePort"), engine.port);
        LibraryStore::Services services = fixture.services();
        services.trasher = std::make_shared<const Trasher>(volumes.trasher());
        LibraryStore store(services);
        const auto photoCount = [&] {
            return wire::decode<ImagesResponse>(engine.get("api/images", standin::query({{"order", "name"}})).body).images.size();
        };

        testing::await(store.startDuplicateScan(std::nullopt));
        QVERIFY(store.dedupTask());
        QVERIFY(testing::eventually([&] { return !store.dedupTask(); }));
        QCOMPARE(store.dupGroups().size(), 2);

        testing::await(store.acceptDuplicateSuggestions(store.scopedDupGroups()));
        QCOMPARE(store.dupReport()->flaggedFiles, 2);

        const Trasher::Outcome outcome = testing::await(store.trashDuplicates());
        QCOMPARE(outcome.trashed.size(), 2);
        QVERIFY(!QFile::exists(photos + "/a copy.jpg"));
        QCOMPARE(photoCount(), 3);
        QVERIFY(store.dupGroups().isEmpty());

        testing::await(store.restoreFromTrash());
        QCOMPARE(store.lastMessage(), std::optional<QString>(QStringLiteral("Restored 2 photos.")));
        QVERIFY(QFile::exists(photos + "/a copy.jpg"));
        QVERIFY(QFile::exists(photos + "/b copy.jpg"));
        QCOMPARE(photoCount(), 5);
        QVERIFY(store.lastTrashRestore().isEmpty());
    }
};

KORIMBEL_TEST_MAIN(StandinDedupTest)
#include "tst_standindedup.moc"
