// Files met again under a known name on a real stand-in: a card formatted in the camera and shot
// again under the same names brings new photos, while the marked ones keep their marks with their
// pictures and follow them to the copy on disk; an edit of the same picture (other metadata, a
// crop, another tone) is read into its photo as before; and of a photo's file and a copy a file
// manager made beside it, in a folder renamed meanwhile, the file with the photo's own name takes
// the photo, whichever the walk meets first.

#include "DuplicateScans.h"
#include "SceneFixtures.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

using standin::StandinProcess;

namespace {

constexpr int width = 320;
constexpr int height = 240;

// A shot of the card: the scene of the seed, with its capture time when the camera writes one.
bool shoot(const QString &path, quint32 seed, int seconds, bool camera)
{
    const fixtures::Exif exif = scenes::shotAt(seconds);
    return scenes::writeJpeg(path, scenes::shapes(width, height, seed), 90, camera ? &exif : nullptr);
}

QString previewOf(const QString &package, qint64 photo)
{
    const QList<QVariantList> rows = standin::catalogRows(package, QStringLiteral("SELECT cache_path FROM files WHERE id = %1").arg(photo));
    const QString name = rows.value(0).value(0).toString();
    return name.isEmpty() ? QString() : package + QStringLiteral("/cache/previews/") + name;
}

} // namespace

class StandinReplacedFilesTest : public QObject {
    Q_OBJECT

private slots:
    void aCardShotAgainBringsNewPhotos_data()
    {
        QTest::addColumn<bool>("camera");
        QTest::newRow("with capture times") << true;
        QTest::newRow("without capture times") << false;
    }
    void aCardShotAgainBringsNewPhotos()
    {
        QFETCH(bool, camera);
        QTemporaryDir library;
        QTemporaryDir drives;
        const QString card = drives.filePath("card/DCIM");
        const QString disk = drives.filePath("disk/backup");
        const QStringList names{"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"};
        for (int i = 0; i < names.size(); ++i)
            QVERIFY(shoot(card + u'/' + names.at(i), quint32(1 + i), 60 * i, camera));
        const QString package = library.filePath("C.korimbel");
        StandinProcess engine(package);
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, card).value("result").toString(), QStringLiteral("3 added"));
        QList<qint64> marked;
        for (const QString &name : names) {
            marked.append(standin::photoAt(package, card + u'/' + name).id);
            QCOMPARE(standin::markPhoto(engine, marked.last(), "keep", 5), 200);
        }
        QVERIFY(QDir().mkpath(disk));
        for (const QString &name : names)
            QVERIFY(QFile::copy(card + u'/' + name, disk + u'/' + name));
        QList<QByteArray> pictures;
        for (const QString &name : names) {
            QFile file(previewOf(package, standin::photoAt(package, card + u'/' + name).id));
            QVERIFY(file.open(QIODevice::ReadOnly));
            pictures.append(file.readAll());
        }

        // Formatted in the camera, shot again.
        for (int i = 0; i < names.size(); ++i) {
            const QString path = card + u'/' + names.at(i);
            QVERIFY(QFile::remove(path));
            QVERIFY(shoot(path, quint32(21 + i), 86400 + 60 * i, camera));
            QVERIFY(fixtures::moveTime(path, 120));
        }
        QCOMPARE(standin::importFolder(engine, card).value("result").toString(), QStringLiteral("3 added, 3 missing from disk"));
        const QHash<qint64, standin::PhotoRow> rows = standin::photoRows(package);
        for (int i = 0; i < names.size(); ++i) {
            const standin::PhotoRow now = standin::photoAt(package, card + u'/' + names.at(i));
            QVERIFY(now.id > 0);
            QVERIFY(!marked.contains(now.id));
            QCOMPARE(now.decision, QString());
            QCOMPARE(now.stars, 0);
            const standin::PhotoRow old = rows.value(marked.at(i));
            QCOMPARE(old.decision, QStringLiteral("keep"));
            QCOMPARE(old.stars, 5);
            QVERIFY(old.missing);
            // Its picture stays to be seen.
            QFile preview(previewOf(package, old.id));
            QVERIFY(preview.open(QIODevice::ReadOnly));
            QCOMPARE(preview.readAll(), pictures.at(i));
        }

        // The copy on disk holds the marked pictures: they follow them there.
        QCOMPARE(standin::importFolder(engine, disk).value("result").toString(), QStringLiteral("0 added, 3 moved or renamed"));
        for (int i = 0; i < names.size(); ++i) {
            const standin::PhotoRow followed = standin::photoAt(package, disk + u'/' + names.at(i));
            QCOMPARE(followed.id, marked.at(i));
            QCOMPARE(followed.decision, QStringLiteral("keep"));
            QCOMPARE(followed.stars, 5);
            QVERIFY(!followed.missing);
        }
        QCOMPARE(standin::photoRows(package).size(), 6);
        QCOMPARE(standin::scanDuplicates(engine), QList<DupGroup>());
    }

    // Edits of the same picture keep their photo and its marks, as they always have.
    void anEditOfThePictureIsReadIntoItsPhoto_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("camera");
        QTest::newRow("other metadata") << QStringLiteral("metadata") << true;
        QTest::newRow("cropped") << QStringLiteral("crop") << true;
        QTest::newRow("cropped, without capture times") << QStringLiteral("crop") << false;
        QTest::newRow("toned, without capture times") << QStringLiteral("tone") << false;
    }
    void anEditOfThePictureIsReadIntoItsPhoto()
    {
        QFETCH(QString, edit);
        QFETCH(bool, camera);
        QTemporaryDir library;
        QTemporaryDir photos;
        const QString path = photos.filePath("IMG_0001.JPG");
        QVERIFY(shoot(path, 7, 0, camera));
        const QString package = library.filePath("E.korimbel");
        StandinProcess engine(package);
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("result").toString(), QStringLiteral("1 added"));
        const qint64 photo = standin::photoAt(package, path).id;
        QCOMPARE(standin::markPhoto(engine, photo, "keep", 3), 200);

        const QImage picture(path);
        fixtures::Exif exif = scenes::shotAt(0);
        QImage edited = picture;
        if (edit == u"metadata") {
            exif.model = QStringLiteral("Another Camera");
        } else if (edit == u"crop") {
            edited = picture.copy(width / 10, height / 10, width * 4 / 5, height * 4 / 5);
        } else {
            edited = picture.convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < edited.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(edited.scanLine(y));
                for (int x = 0; x < edited.width(); ++x)
                    line[x] = qRgb(std::min(255, qRed(line[x]) + 30), std::min(255, qGreen(line[x]) + 20), qBlue(line[x]));
            }
        }
        QVERIFY(scenes::writeJpeg(path, edited, 92, camera ? &exif : nullptr));
        QVERIFY(fixtures::moveTime(path, 120));
        QCOMPARE(standin::importFolder(engine, photos.path()).value("result").toString(), QStringLiteral("0 added, 1 updated"));
        const standin::PhotoRow now = standin::photoAt(package, path);
        QCOMPARE(now.id, photo);
        QCOMPARE(now.decision, QStringLiteral("keep"));
        QCOMPARE(now.stars, 3);
        QCOMPARE(standin::photoRows(package).size(), 1);
    }

    // A copy a file manager made beside a marked photo's file, its name sorting first, and the
    // folder renamed before the next import: the file with the photo's own name takes the photo,
    // the copy comes in as a photo of its own, and the review proposes the copy.
    void theFileWithThePhotosNameTakesIt_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::newRow("- Copy") << QStringLiteral("IMG_0001 - Copy.JPG");
        QTest::newRow("copy") << QStringLiteral("IMG_0001 copy.JPG");
        QTest::newRow("(1)") << QStringLiteral("IMG_0001 (1).JPG");
    }
    void theFileWithThePhotosNameTakesIt()
    {
        QFETCH(QString, copy);
        QTemporaryDir library;
        QTemporaryDir photos;
        const QString before = photos.filePath("shoot");
        const QString after = photos.filePath("shoot renamed");
        QVERIFY(shoot(before + QStringLiteral("/IMG_0001.JPG"), 11, 0, true));
        QVERIFY(shoot(before + QStringLiteral("/IMG_0002.JPG"), 12, 60, true));
        const QString package = library.filePath("N.korimbel");
        StandinProcess engine(package);
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("result").toString(), QStringLiteral("2 added"));
        const qint64 photo = standin::photoAt(package, before + QStringLiteral("/IMG_0001.JPG")).id;
        QCOMPARE(standin::markPhoto(engine, photo, "keep", 4), 200);

        QVERIFY(QFile::copy(before + QStringLiteral("/IMG_0001.JPG"), before + u'/' + copy));
        QVERIFY(QDir().rename(before, after));
        QCOMPARE(standin::importFolder(engine, photos.path()).value("result").toString(), QStringLiteral("1 added, 2 moved or renamed"));
        const standin::PhotoRow own = standin::photoAt(package, after + QStringLiteral("/IMG_0001.JPG"));
        QCOMPARE(own.id, photo);
        QCOMPARE(own.decision, QStringLiteral("keep"));
        QCOMPARE(own.stars, 4);
        const standin::PhotoRow copied = standin::photoAt(package, after + u'/' + copy);
        QVERIFY(copied.id > photo);
        QCOMPARE(copied.decision, QString());

        const QList<DupGroup> groups = standin::scanDuplicates(engine);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().members.size(), 2);
        QCOMPARE(groups.first().members.first().path, own.path);
        QCOMPARE(groups.first().members.last().path, copied.path);
        QCOMPARE(groups.first().members.last().suggested, QStringLiteral("delete"));
    }
};

KORIMBEL_TEST_MAIN(StandinReplacedFilesTest)
#include "tst_standinreplacedfiles.moc"
