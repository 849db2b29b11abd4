// What two protected collections share, on the real stand-in engine: an album holding only their
// photos, and a person with faces only on their photos. Closed one after the other and opened in
// either order, each gives its own part back and nothing is lost; a rename of the person made
// between the two closes stays, and so does a deletion of its open half.

#include "SealingFixture.h"

#include "support/TestMain.h"

#include <QtTest>

namespace sharedtrees {

// "Alpha" and "Beta", two photos each, both protected; an album of one photo of each; a person
// with a face on one photo of each.
struct TwoTrees : sealing::Library
{
    std::unique_ptr<StandinProcess> engine;
    qint64 alpha = 0;
    qint64 beta = 0;
    qint64 album = 0;
    qint64 person = 0;

    bool start()
    {
        standin::writePhotos(at("Alpha"), 2, 10);
        standin::writePhotos(at("Beta"), 2, 20);
        engine = std::make_unique<StandinProcess>(library, standin::slowJobs(0));
        if (!engine->start() || !sealing::imported(*engine, at("Alpha")) || !sealing::imported(*engine, at("Beta")))
            return false;
        alpha = standin::collectionIdNamed(*engine, "Alpha");
        beta = standin::collectionIdNamed(*engine, "Beta");
        const qint64 a = photoAt("Alpha/p000.jpg");
        const qint64 b = photoAt("Beta/p000.jpg");
        album = engine->send("POST", "api/albums", {{"name", "Shared"}, {"parent_id", 0}}).object().value("id").toInteger();
        if (album <= 0 || engine->send("POST", QStringLiteral("api/albums/%1/files").arg(album), {{"file_ids", QJsonArray{a, b}}}).status != 200)
            return false;
        const QJsonArray people{QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", QJsonArray{sealing::face(a, 3), sealing::face(b, 3)}}}};
        if (engine->send("POST", "api/faces/import", {{"people", people}, {"file_ids", QJsonArray{a, b}}}).status != 200)
            return false;
        person = count(QStringLiteral("SELECT person_id FROM faces WHERE file_id = %1").arg(a));
        return person > 0 && count(QStringLiteral("SELECT person_id FROM faces WHERE file_id = %1").arg(b)) == person
               && engine->send("PUT", QStringLiteral("api/persons/%1").arg(person), {{"name", "Ada"}}).status == 200
               && sealing::lock(*engine, alpha) && sealing::lock(*engine, beta);
    }
    QStringList places() const
    {
        QStringList found;
        for (const QVariantList &row : rows(QStringLiteral("SELECT album_id, file_id FROM album_files ORDER BY 1, 2")))
            found << row.value(0).toString() + u'/' + row.value(1).toString();
        return found;
    }
    QStringList faces() const
    {
        QStringList found;
        for (const QVariantList &row : rows(QStringLiteral("SELECT f.file_id, p.id, p.name FROM faces f JOIN persons p ON p.id = f.person_id"
                                                           " ORDER BY 1")))
            found << row.value(0).toString() + u'/' + row.value(1).toString() + u'/' + row.value(2).toString();
        return found;
    }
};

} // namespace sharedtrees

using namespace sharedtrees;

class StandinSharedTreesTest : public QObject
{
    Q_OBJECT
private slots:
    void whatTwoClosedTreesShareComesBackWhole_data()
    {
        QTest::addColumn<bool>("alphaOpensFirst");
        QTest::addColumn<bool>("renamedBetween");
        QTest::newRow("opened in the order they closed") << true << false;
        QTest::newRow("opened in the other order") << false << false;
        QTest::newRow("renamed between the closes, opened in their order") << true << true;
        QTest::newRow("renamed between the closes, opened in the other order") << false << true;
    }
    void whatTwoClosedTreesShareComesBackWhole()
    {
        QFETCH(bool, alphaOpensFirst);
        QFETCH(bool, renamedBetween);
        TwoTrees lib;
        QVERIFY(lib.start());
        const StandinProcess &engine = *lib.engine;
        const QStringList places = lib.places();
        QCOMPARE(places.size(), 2);
        QCOMPARE(sealing::relock(engine, lib.alpha), 200);
        if (renamedBetween)
            QCOMPARE(engine.send("PUT", QStringLiteral("api/persons/%1").arg(lib.person), {{"name", "Ada Lovelace"}}).status, 200);
        QCOMPARE(sealing::relock(engine, lib.beta), 200);
        // Both closed: neither the album nor the person shows.
        QCOMPARE(engine.get(QStringLiteral("api/albums/%1/file-ids").arg(lib.album)).status, 404);
        QCOMPARE(engine.get(QStringLiteral("api/persons/%1/photos").arg(lib.person)).status, 404);
        const QList<qint64> order = alphaOpensFirst ? QList<qint64>{lib.alpha, lib.beta} : QList<qint64>{lib.beta, lib.alpha};
        QCOMPARE(sealing::unlock(engine, order.at(0)), 200);
        QCOMPARE(sealing::unlock(engine, order.at(1)), 200);
        QCOMPARE(lib.places(), places);
        const QString name = renamedBetween ? u"Ada Lovelace"_qs : u"Ada"_qs;
        const QString person = QString::number(lib.person);
        const QString a = QString::number(lib.photoAt("Alpha/p000.jpg"));
        const QString b = QString::number(lib.photoAt("Beta/p000.jpg"));
        QCOMPARE(lib.faces(), (QStringList{a + u'/' + person + u'/' + name, b + u'/' + person + u'/' + name}));
        QCOMPARE(engine.get(QStringLiteral("api/albums/%1/file-ids").arg(lib.album)).object().value("file_ids").toArray().size(), 2);
    }
    // The person deleted while half of it was closed: the closed half's faces were kept, and the
    // person comes back with them once no closed collection may hold more of it, under its own id.
    void aPersonDeletedWhileHalfClosedComesBackWithTheClosedFaces()
    {
        TwoTrees lib;
        QVERIFY(lib.start());
        const StandinProcess &engine = *lib.engine;
        QCOMPARE(sealing::relock(engine, lib.alpha), 200);
        QCOMPARE(engine.request("DELETE", QStringLiteral("api/persons/%1").arg(lib.person)).status, 200);
        QCOMPARE(sealing::relock(engine, lib.beta), 200);
        QCOMPARE(sealing::unlock(engine, lib.alpha), 200);
        QCOMPARE(sealing::unlock(engine, lib.beta), 200);
        const QString a = QString::number(lib.photoAt("Alpha/p000.jpg"));
        QCOMPARE(lib.faces(), (QStringList{a + u'/' + QString::number(lib.person) + u"/Ada"_qs}));
    }
};

KORIMBEL_TEST_MAIN(StandinSharedTreesTest)
#include "tst_standinsharedtrees.moc"
