// Importing real photos beside large files, decompression bombs and JPEGs with stray bytes before
// their frame, in the stand-in engine with every analysis thread on: the engine's peak memory, every
// real photo added, and the real photos' import time; then a duplicate scan whose rehash meets
// bombs and a file of 600 MB swapped in for photos.
//
// The real photos, written by libjpeg, libtiff and libpng at camera sizes: JPEGs of 12 to 102
// megapixels, baseline and progressive, 4:2:0 and 4:4:4; 8- and 16-bit TIFFs of 24 and 61
// megapixels; 8- and 16-bit PNGs of 24. The bad files: 8 progressive JPEGs of a few kilobytes
// declaring 30000×30000, a baseline one declaring 65000×65000, 4 PNGs declaring 30000×30000, 4
// sparse TIFFs of 3 GB, a JPEG cut short; beside them 8 progressive 4:4:4 JPEGs of 24 megapixels with
// two stray bytes before the frame, which libjpeg reads with a warning.
//
// With a second engine (a build of the commit before, say), both import the same folders in turns,
// round after round, so that a machine busy for a while weighs on both alike: "common" holds the
// photos both read, "all" every real photo with the bad files.
//
// Targets: peak memory at most 1 GB (the decode budget) with 8 analysis threads; every real photo
// added; the import of the photos both read takes at most 1.1 times the other engine's.
// Usage: bench_standin_badfiles [ROUNDS] [OTHER_ENGINE]   (default 3 rounds, no other engine)

#include "BenchEngine.h"
#include "BenchMemory.h"
#include "BenchTiming.h"

#include "../tests/standin/BadPictures.h"
#include "../tests/standin/CameraPhotos.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>

using bench::Engine;

namespace {

struct Photo
{
    QString name;
    std::function<bool(const QString &path)> write;
};

cameraphotos::Jpeg jpegStyle(bool progressive, bool subsampled)
{
    cameraphotos::Jpeg style;
    style.progressive = progressive;
    style.subsampled = subsampled;
    style.quality = 90;
    return style;
}

Photo jpegPhoto(const QString &name, QSize size, bool progressive, bool subsampled, quint32 seed)
{
    return {name, [=](const QString &path) { return cameraphotos::writeJpeg(path, size, jpegStyle(progressive, subsampled), seed); }};
}

// Photos the engine before the decode budget read too (its bound of 128 MB a decode let them in).
QList<Photo> commonPhotos()
{
    QList<Photo> photos;
    for (int i = 0; i < 16; ++i)
        photos << jpegPhoto(QStringLiteral("baseline-420-12mp-%1.jpg").arg(i), {4000, 3000}, false, true, quint32(100 + i));
    for (int i = 0; i < 8; ++i)
        photos << jpegPhoto(QStringLiteral("baseline-420-24mp-%1.jpg").arg(i), {6000, 4000}, false, true, quint32(120 + i));
    for (int i = 0; i < 4; ++i)
        photos << jpegPhoto(QStringLiteral("baseline-444-24mp-%1.jpg").arg(i), {6000, 4000}, false, false, quint32(130 + i));
    for (int i = 0; i < 4; ++i)
        photos << jpegPhoto(QStringLiteral("progressive-420-12mp-%1.jpg").arg(i), {4000, 3000}, true, true, quint32(140 + i));
    for (int i = 0; i < 2; ++i)
        photos << jpegPhoto(QStringLiteral("baseline-420-45mp-%1.jpg").arg(i), {8192, 5464}, false, true, quint32(150 + i));
    photos << jpegPhoto(QStringLiteral("baseline-420-61mp.jpg"), {9504, 6336}, false, true, 155);
    photos << jpegPhoto(QStringLiteral("baseline-420-102mp.jpg"), {11648, 8736}, false, true, 156);
    return photos;
}

// Photos it refused as too large to read.
QList<Photo> refusedBefore()
{
    QList<Photo> photos;
    for (int i = 0; i < 2; ++i)
        photos << jpegPhoto(QStringLiteral("progressive-444-24mp-%1.jpg").arg(i), {6000, 4000}, true, false, quint32(200 + i));
    photos << jpegPhoto(QStringLiteral("progressive-420-45mp.jpg"), {8192, 5464}, true, true, 210);
    photos << jpegPhoto(QStringLiteral("progressive-420-102mp.jpg"), {11648, 8736}, true, true, 211);
    photos << jpegPhoto(QStringLiteral("progressive-444-102mp.jpg"), {11648, 8736}, true, false, 212);
    cameraphotos::Tiff lzw;
    cameraphotos::Tiff deep;
    deep.bits = 16;
    deep.lzw = false;
    photos << Photo{QStringLiteral("lzw-8bit-24mp.tif"), [=](const QString &p) { return cameraphotos::writeTiff(p, {6000, 4000}, lzw, 220); }};
    photos << Photo{QStringLiteral("plain-16bit-24mp.tif"), [=](const QString &p) { return cameraphotos::writeTiff(p, {6000, 4000}, deep, 221); }};
    photos << Photo{QStringLiteral("lzw-8bit-61mp.tif"), [=](const QString &p) { return cameraphotos::writeTiff(p, {9504, 6336}, lzw, 222); }};
    cameraphotos::Png wide;
    wide.bits = 16;
    photos << Photo{QStringLiteral("8bit-24mp.png"), [](const QString &p) { return cameraphotos::writePng(p, {6000, 4000}, {}, 230); }};
    photos << Photo{QStringLiteral("16bit-24mp.png"), [=](const QString &p) { return cameraphotos::writePng(p, {6000, 4000}, wide, 231); }};
    return photos;
}

bool writeBadFiles(const QString &folder)
{
    bool ok = true;
    for (int i = 0; i < 8; ++i)
        ok = ok && badpictures::write(QStringLiteral("%1/bomb%2.jpg").arg(folder).arg(i), badpictures::jpegDeclaring(30000, 30000, true));
    ok = ok && badpictures::write(folder + QStringLiteral("/wide.jpg"), badpictures::jpegDeclaring(65000, 65000, false));
    for (int i = 0; i < 4; ++i)
        ok = ok && badpictures::write(QStringLiteral("%1/bomb%2.png").arg(folder).arg(i), badpictures::pngDeclaring(30000, 30000));
    for (int i = 0; i < 4; ++i)
        ok = ok && badpictures::writeSparse(QStringLiteral("%1/huge%2.tif").arg(folder).arg(i), qint64(3) << 30);
    const QByteArray whole = badpictures::jpegOf(fixtures::pattern(800, 600, 3), false);
    ok = ok && badpictures::write(folder + QStringLiteral("/cut.jpg"), whole.left(whole.size() / 2));
    cameraphotos::Jpeg stray = jpegStyle(true, false);
    stray.junkBeforeFrame = 2;
    const QByteArray strayBytes = cameraphotos::jpeg({6000, 4000}, stray, 300);
    for (int i = 0; i < 8; ++i)
        ok = ok && cameraphotos::writeBytes(QStringLiteral("%1/stray%2.jpg").arg(folder).arg(i), strayBytes);
    return ok;
}

bool writePhotos(const QList<Photo> &photos, const QString &folder)
{
    return std::all_of(photos.cbegin(), photos.cend(), [&](const Photo &photo) { return photo.write(folder + u'/' + photo.name); });
}

struct Run
{
    double seconds = -1;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
    int added = -1;
    QString result;
    double scanPeakMegabytes = 0;
    QString scanResult;
};

int addedIn(const QString &result)
{
    return result.section(u' ', 0, 0).toInt();
}

// One import into a new library by an engine of its own, with every analysis thread on; with
// `swaps`, a duplicate scan afterwards over the photos' files swapped for those bytes.
Run importOnce(const QString &program, const QString &folder, const QList<QPair<QString, QString>> &swaps = {})
{
    QTemporaryDir library;
    Engine engine(library.filePath(QStringLiteral("Bad.korimbel")), program);
    Run run;
    if (!engine.start())
        return run;
    const QJsonObject full{{"level", "full"}, {"app_active", false}};
    engine.request("POST", "api/throttle", {}, &full);
    const QJsonObject body{{"path", folder}, {"purpose", "analyze"}};
    QElapsedTimer timer;
    timer.start();
    const qint64 id = engine.request("POST", "api/sources", {}, &body).object().value("id").toInteger();
    const QJsonObject job = engine.finishedJob(id);
    run.seconds = timer.elapsed() / 1000.0;
    run.cpuSeconds = engine.cpuMs() / 1000.0;
    run.peakMegabytes = statusMegabytes("VmHWM:", engine.processId());
    run.result = job.value("state").toString() == u"done" ? job.value("result").toString() : job.value("error").toString();
    run.added = addedIn(run.result);
    if (swaps.isEmpty())
        return run;
    // Each swapped file is put back afterwards for the next round.
    QList<QPair<QString, QByteArray>> kept;
    for (const auto &[photo, from] : swaps) {
        QFile original(photo);
        if (!original.open(QIODevice::ReadOnly))
            return run;
        kept.append({photo, original.readAll()});
        original.close();
        QFile::remove(photo);
        if (from.isEmpty() ? !badpictures::writeSparse(photo, qint64(600) << 20) : !QFile::copy(from, photo))
            return run;
    }
    const QJsonObject scanBody{{"collection", 0}};
    const QJsonObject scan = engine.finishedJob(engine.request("POST", "api/dedup/scan", {}, &scanBody).object().value("id").toInteger());
    run.scanPeakMegabytes = statusMegabytes("VmHWM:", engine.processId());
    run.scanResult = scan.value("state").toString() == u"done" ? scan.value("result").toString() : scan.value("error").toString();
    for (const auto &[photo, bytes] : kept) {
        QFile::remove(photo);
        badpictures::write(photo, bytes);
    }
    return run;
}

struct Figures
{
    TimingSamples common;
    TimingSamples commonCpu;
    TimingSamples all;
    double commonPeak = 0;
    double allPeak = 0;
    double scanPeak = 0;
    QString commonResult;
    QString allResult;
    QString scanResult;
    int allAdded = -1;
};

void print(const char *name, const Figures &f, int realPhotos)
{
    std::printf("%s:\n", name);
    std::printf("  common photos:        %.2f s (median; %.2f to %.2f), engine CPU %.2f s (median), peak %.0f MB: %s\n",
                f.common.at(0.5) / 1000, f.common.at(0) / 1000, f.common.at(1) / 1000, f.commonCpu.at(0.5) / 1000, f.commonPeak,
                qPrintable(f.commonResult));
    std::printf("  all, with bad files:  %.2f s (median), peak %.0f MB: %s\n", f.all.at(0.5) / 1000, f.allPeak, qPrintable(f.allResult));
    std::printf("  real photos added:    %d of %d\n", f.allAdded, realPhotos);
    if (!f.scanResult.isEmpty())
        std::printf("  duplicate scan over swapped-in bombs and 600 MB: peak %.0f MB: %s\n", f.scanPeak, qPrintable(f.scanResult));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QString other = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTemporaryDir work;
    const QString common = work.filePath(QStringLiteral("common"));
    const QString all = work.filePath(QStringLiteral("all"));
    QDir().mkpath(common);
    QDir().mkpath(all);
    const QList<Photo> both = commonPhotos();
    const QList<Photo> newer = refusedBefore();
    // "all" holds copies of the common photos.
    if (!writePhotos(both, common) || !writePhotos(newer, all) || !writeBadFiles(all)) {
        std::fprintf(stderr, "cannot write the photos\n");
        return 1;
    }
    for (const Photo &photo : both) {
        if (!QFile::copy(common + u'/' + photo.name, all + u'/' + photo.name)) {
            std::fprintf(stderr, "cannot copy the photos\n");
            return 1;
        }
    }
    const int realPhotos = int(both.size() + newer.size()) + 8; // the stray-byte JPEGs are real photos too
    // What the duplicate scan meets: three photos swapped for bombs, one for a sparse file of 600 MB.
    const QString bomb = work.filePath(QStringLiteral("bomb.jpg"));
    badpictures::write(bomb, badpictures::jpegDeclaring(30000, 30000, true));
    const QList<QPair<QString, QString>> swaps = {{all + QStringLiteral("/baseline-420-12mp-0.jpg"), bomb},
                                                  {all + QStringLiteral("/baseline-420-12mp-1.jpg"), bomb},
                                                  {all + QStringLiteral("/baseline-420-12mp-2.jpg"), bomb},
                                                  {all + QStringLiteral("/baseline-420-12mp-3.jpg"), QString()}};
    std::printf("%lld photos both engines read (JPEG 12 to 102 MP), %lld more (progressive 4:4:4 and 45-102 MP JPEGs, TIFF, PNG), "
                "8 JPEGs with stray bytes; beside them 8 progressive JPEG bombs, 1 baseline one, 4 PNG bombs, 4 sparse 3 GB TIFFs, "
                "1 JPEG cut short; %d analysis threads; %d rounds%s\n",
                qint64(both.size()), qint64(newer.size()), QThread::idealThreadCount(), rounds,
                other.isEmpty() ? "" : qPrintable(QStringLiteral("; other engine ") + other));
    const auto runRound = [&](const QString &program, Figures &f, bool scan) -> bool {
        const Run a = importOnce(program, common);
        const Run b = importOnce(program, all, scan ? swaps : QList<QPair<QString, QString>>{});
        if (a.seconds < 0 || b.seconds < 0)
            return false;
        f.common.ms << a.seconds * 1000;
        f.commonCpu.ms << a.cpuSeconds * 1000;
        f.all.ms << b.seconds * 1000;
        f.commonPeak = std::max(f.commonPeak, a.peakMegabytes);
        f.allPeak = std::max(f.allPeak, b.peakMegabytes);
        f.scanPeak = std::max(f.scanPeak, b.scanPeakMegabytes);
        f.commonResult = a.result;
        f.allResult = b.result;
        f.scanResult = b.scanResult;
        f.allAdded = b.added;
        return true;
    };
    Figures mine;
    Figures theirs;
    for (int round = 0; round < rounds; ++round) {
        // In turns, so that a machine busy for a while weighs on both alike. The other engine is not
        // given the duplicate scan: before the decode budget it took gigabytes.
        if (!runRound({}, mine, true) || (!other.isEmpty() && !runRound(other, theirs, false))) {
            std::fprintf(stderr, "an engine did not start\n");
            return 1;
        }
    }
    print("this engine", mine, realPhotos);
    if (!other.isEmpty()) {
        print("other engine", theirs, realPhotos);
        std::printf("common photos, this / other: %.2f (target at most 1.10), engine CPU %.2f\n", mine.common.at(0.5) / theirs.common.at(0.5),
                    mine.commonCpu.at(0.5) / theirs.commonCpu.at(0.5));
    }
    std::printf("peak memory:           %.0f MB (target at most 1024 MB)\n", std::max({mine.allPeak, mine.commonPeak, mine.scanPeak}));
    return 0;
}
