// The second comparison of pictures the perceptual hash finds alike, on synthetic scenes: copies
// encoded again or scaled down are the same picture, also through the duplicate scan's small decode;
// pictures of little texture and frames of a burst whose hashes collide are not; frames of one
// burst are one scene, other scenes are not; crops and tone changes may come from the picture they
// were made of, other pictures may not; and the grouping of likely copies keeps apart what the
// second comparison tells apart.

#include "SceneFixtures.h"
#include "support/TestMain.h"

#include "disk/DecodeGate.h"
#include "pictures/FileFingerprint.h"
#include "pictures/HashBits.h"
#include "pictures/LikelyGroups.h"
#include "pictures/PictureLook.h"
#include "pictures/PreviewCache.h"
#include "pictures/QualityScores.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

constexpr int width = 320;
constexpr int height = 240;

using Scene = std::function<QImage(int, int, quint32)>;

// The scenes, by name, each drawn from a seed.
Scene sceneNamed(const QString &name)
{
    if (name == u"plasma")
        return scenes::plasma;
    if (name == u"shapes")
        return [](int w, int h, quint32 seed) { return scenes::shapes(w, h, seed); };
    if (name == u"sky")
        return [](int w, int h, quint32 seed) { return scenes::sky(w, h, seed); };
    if (name == u"snow")
        return [](int w, int h, quint32 seed) { return scenes::snow(w, h, seed); };
    if (name == u"night")
        return scenes::night;
    return [](int w, int h, quint32 seed) { return scenes::studio(w, h, 150, (seed % 5) / 4.0, int(seed * 70 % 360)); };
}

QByteArray lookOf(const QImage &image)
{
    return PictureLook::of(image);
}

int hashesApart(const QImage &a, const QImage &b)
{
    return HashBits::apart(*FileFingerprint::phashBits(QualityScores::perceptualHash(a)),
                           *FileFingerprint::phashBits(QualityScores::perceptualHash(b)));
}

QImage scaled(const QImage &image, double factor)
{
    return image.scaled(int(image.width() * factor), int(image.height() * factor), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage toned(const QImage &image)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = qRgb(std::min(255, int(qRed(line[x]) * 1.25 + 10)), std::min(255, int(qGreen(line[x]) * 1.2 + 10)),
                           std::min(255, int(qBlue(line[x]) * 1.1)));
    }
    return out;
}

} // namespace

class PictureLookTest : public QObject {
    Q_OBJECT
private slots:
    void aCopyIsTheSamePicture_data()
    {
        QTest::addColumn<QString>("scene");
        for (const char *scene : {"plasma", "shapes", "sky", "snow", "night", "studio"})
            QTest::newRow(scene) << QString::fromLatin1(scene);
    }
    void aCopyIsTheSamePicture()
    {
        QFETCH(QString, scene);
        for (quint32 seed = 1; seed <= 2; ++seed) {
            const QImage original = scenes::throughJpeg(sceneNamed(scene)(width, height, seed), 92);
            const QByteArray look = lookOf(original);
            const QList<std::pair<const char *, QImage>> copies{
                {"quality 40", scenes::throughJpeg(original, 40)},
                {"quality 75", scenes::throughJpeg(original, 75)},
                {"half size", scenes::throughJpeg(scaled(original, 0.5), 85)},
                {"quarter size, quality 60", scenes::throughJpeg(scaled(original, 0.25), 60)},
                {"PNG", QImage::fromData(scenes::jpegBytes(original, 100), "JPEG").convertToFormat(QImage::Format_RGB888)},
            };
            for (const auto &[what, copy] : copies) {
                const QByteArray copyLook = lookOf(copy);
                QVERIFY2(PictureLook::samePicture(look, copyLook), what);
                QVERIFY2(PictureLook::samePicture(copyLook, look), what);
                QVERIFY2(PictureLook::nearIdentical(look, copyLook), what);
                QVERIFY2(PictureLook::sameScene(look, copyLook), what);
            }
        }
    }

    // What the import stores (the look of its preview) and what the duplicate scan reads again (the
    // look of its small decode) agree.
    void theScansDecodeLooksAsTheImportsDoes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.jpg"));
        QVERIFY(scenes::writeJpeg(path, scenes::shapes(1200, 900, 4), 90));
        QByteArray previewLook;
        {
            const DecodeGate::Decoded preview = DecodeGate::decode(path, {PreviewCache::previewEdge, true, 1});
            QVERIFY(preview.ok());
            previewLook = lookOf(preview.picture);
        }
        const FileFingerprint print = FileFingerprint::of(path);
        QVERIFY(!print.look.isEmpty());
        QVERIFY(PictureLook::samePicture(previewLook, print.look));
    }

    // Different pictures whose hashes are within the likely distance, and frames of a burst.
    void hashesAloneMixPicturesThatLooksTellApart_data()
    {
        QTest::addColumn<QImage>("a");
        QTest::addColumn<QImage>("b");
        QTest::addColumn<bool>("oneScene");
        QTest::newRow("studio, other colours") << scenes::studio(width, height, 130, 0.4, 0) << scenes::studio(width, height, 170, 0.4, 240)
                                               << false;
        QTest::newRow("studio, other shirt") << scenes::studio(width, height, 150, 0.4, 0) << scenes::studio(width, height, 150, 0.4, 120)
                                             << false;
        QTest::newRow("plasma, other shapes") << scenes::shapes(width, height, 1, 5, 3) << scenes::shapes(width, height, 1, 13, 3) << false;
        QTest::newRow("burst, next frame") << scenes::burstFrame(width, height, 5, 0, 2) << scenes::burstFrame(width, height, 5, 1, 2) << true;
    }
    void hashesAloneMixPicturesThatLooksTellApart()
    {
        QFETCH(QImage, a);
        QFETCH(QImage, b);
        QFETCH(bool, oneScene);
        a = scenes::throughJpeg(a);
        b = scenes::throughJpeg(b);
        QVERIFY2(hashesApart(a, b) <= LikelyGroups::maxDistance, "the hashes alone would take them for copies");
        QVERIFY(!PictureLook::samePicture(lookOf(a), lookOf(b)));
        if (oneScene)
            QVERIFY(PictureLook::sameScene(lookOf(a), lookOf(b)));
    }

    // Frames of a burst, each with the next, are one scene; other scenes are not, whatever their
    // hashes say.
    void aBurstIsOneScene()
    {
        for (int step : {2, 4, 8}) {
            for (int frame = 0; frame < 3; ++frame) {
                const QByteArray here = lookOf(scenes::throughJpeg(scenes::burstFrame(width, height, 5, frame, step)));
                const QByteArray next = lookOf(scenes::throughJpeg(scenes::burstFrame(width, height, 5, frame + 1, step)));
                QVERIFY2(PictureLook::sameScene(here, next), qPrintable(QStringLiteral("step %1, frame %2").arg(step).arg(frame)));
            }
        }
        for (const char *name : {"plasma", "shapes", "snow", "night"}) {
            const Scene scene = sceneNamed(QString::fromLatin1(name));
            for (quint32 seed = 1; seed <= 3; ++seed) {
                const QByteArray one = lookOf(scenes::throughJpeg(scene(width, height, seed)));
                const QByteArray other = lookOf(scenes::throughJpeg(scene(width, height, seed + 100)));
                QVERIFY2(!PictureLook::sameScene(one, other), name);
                QVERIFY2(!PictureLook::nearIdentical(one, other), name);
            }
        }
    }

    void anEditMayComeFromItsPicture_data()
    {
        QTest::addColumn<QString>("scene");
        for (const char *scene : {"plasma", "shapes", "sky", "snow", "night", "studio"})
            QTest::newRow(scene) << QString::fromLatin1(scene);
    }
    void anEditMayComeFromItsPicture()
    {
        QFETCH(QString, scene);
        for (quint32 seed = 1; seed <= 2; ++seed) {
            const QImage original = scenes::throughJpeg(sceneNamed(scene)(width, height, seed), 92);
            const QByteArray look = lookOf(original);
            const QList<std::pair<const char *, QImage>> edits{
                {"a twentieth off each side", original.copy(width / 20, height / 20, width * 9 / 10, height * 9 / 10)},
                {"a tenth off each side", original.copy(width / 10, height / 10, width * 4 / 5, height * 4 / 5)},
                {"a quarter off the right", original.copy(0, 0, width * 3 / 4, height)},
                {"another tone", toned(original)},
                {"as it was", original},
            };
            for (const auto &[what, edit] : edits)
                QVERIFY2(PictureLook::mayBeCropOf(look, lookOf(scenes::throughJpeg(edit, 85))), what);
        }
        // Another picture may not be one, but where a look says too little: the sky, a studio
        // backdrop, the night.
        if (scene == u"sky" || scene == u"studio" || scene == u"night")
            return;
        for (quint32 seed = 1; seed <= 2; ++seed) {
            const QByteArray look = lookOf(scenes::throughJpeg(sceneNamed(scene)(width, height, seed), 92));
            const QByteArray other = lookOf(scenes::throughJpeg(sceneNamed(scene)(width, height, seed + 100), 85));
            QVERIFY(!PictureLook::mayBeCropOf(look, other));
        }
    }

    void noLookNoLikeness()
    {
        const QByteArray look = lookOf(scenes::shapes(width, height, 1));
        QVERIFY(!PictureLook::samePicture(look, QByteArray()));
        QVERIFY(!PictureLook::samePicture(QByteArray(), QByteArray()));
        QVERIFY(!PictureLook::sameScene(look, QByteArrayLiteral("not a look")));
        QVERIFY(PictureLook::of(QImage()).isEmpty());
    }

    // Pictures the hashes put together stay apart where the second comparison tells them apart;
    // the others group as before.
    void theGroupingAsksTheSecondComparison()
    {
        const quint64 base = 0x0f0f0f0f0f0f0f0fULL;
        const QList<LikelyGroups::Picture> pictures{{1, base}, {2, base ^ 1}, {3, base ^ 3}, {4, base ^ 0xf0000}, {5, base ^ 0xf0001}};
        // 1, 2 and 3 are one picture; 4 and 5 another; the hashes put all five within 6 bits.
        const auto samePicture = [](qsizetype a, qsizetype b) { return (a < 3) == (b < 3); };
        QCOMPARE(LikelyGroups::find(pictures, 6, {}).size(), 1);
        QCOMPARE(LikelyGroups::find(pictures, 6, {}, samePicture), (QList<QList<qsizetype>>{{0, 1, 2}, {3, 4}}));
    }
};

KORIMBEL_TEST_MAIN(PictureLookTest)
#include "tst_picturelook.moc"
