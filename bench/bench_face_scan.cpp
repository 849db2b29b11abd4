// Face detection on the labelled set tests/data/faces, for the cascades (as shipped before and
// tuned) and for dlib's HOG detector with landmarks at several working sizes and as used: precision
// and frontal recall at an overlap of 0.4, false faces on the photos without any, CPU time per
// photo on one core, and recall on the set's photos tiled at a quarter (faces of 35-60 px on a
// 2048 canvas); then the print distances of the same face (flipped, rescaled, re-encoded) against
// different faces. Then the on-device face scan: FaceScanner::scan over HTTP (previews served by a
// fake engine on a thread of its own) against plain detector calls (decode, detect, print) on the
// same bytes, six at a time; the scan's peak memory at 100 and 300 photos; and grouping 10,000
// synthetic detections. The last line says "targets met" or names the targets missed.
//
//   bench_face_scan [N]        all figures, with N photos (300)
//   bench_face_scan set        the labelled set's figures only
//   bench_face_scan memory N   (internal) one scan of N photos; prints its memory

#include "BenchEngineThread.h"
#include "BenchTiming.h"
#include "CascadeCandidates.h"

#include "platform/FaceDetector.h"
#include "store/FaceScanner.h"
#include "support/FaceSet.h"
#include "support/FakeEngine.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QPainter>
#include <QThreadPool>
#include <QTransform>
#include <QtConcurrent>
#include <QCoroTask>

#include <opencv2/core/utility.hpp>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Paths of the opencv-doc demo photos. makePreviews drops a path that cannot be loaded and cycles
// through the rest, so the mix of photos depends on what is installed while the number of previews
// does not.
const QStringList sourcePhotos{
    QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg"),
    QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/cat_det.jpg"),
    QStringLiteral("/usr/share/doc/opencv-doc/examples/data/messi5.jpg"),
    QStringLiteral("/usr/share/doc/opencv-doc/examples/data/lena.jpg"),
    QStringLiteral("/usr/share/doc/opencv-doc/examples/data/fruits.jpg"),
    QStringLiteral("/usr/share/doc/opencv-doc/examples/data/building.jpg"),
    QStringLiteral("/usr/share/doc/opencv-doc/examples/data/home.jpg"),
    QStringLiteral("/usr/share/doc/opencv-doc/examples/data/baboon.jpg"),
};

// `count` preview JPEGs (long side 640 to 800), each a slightly different frame of a demo photo.
QList<QByteArray> makePreviews(int count)
{
    QList<QImage> sources;
    for (const QString &path : sourcePhotos) {
        QImage image(path);
        if (!image.isNull())
            sources.append(image.convertToFormat(QImage::Format_RGB32));
    }
    QList<QByteArray> previews;
    // Without this return the remainder by sources.size() below would divide by zero. main turns
    // the empty list into a message and exit status 1.
    if (sources.isEmpty())
        return previews;
    for (int i = 0; i < count; ++i) {
        const QImage &source = sources.at(i % sources.size());
        // The long side runs from 640 to 799: photo 0 gets 640, photo 1 gets 677, photo 5 gets 665
        // (185 % 160 = 25). 37 and 160 share no factor, so a size comes back only after 160
        // photos.
        const int side = 640 + (i * 37) % 160;
        QImage frame = source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // A slightly different crop per frame, as a burst would give.
        const int dx = (i / sources.size()) % 7;
        // dx grows by one each time the sources have been gone through and starts again after 6.
        // With eight sources, photos 0 to 7 are uncropped and photos 8 to 15 lose one pixel on
        // each edge; at most 12 px go from a side.
        frame = frame.copy(dx, dx, frame.width() - 2 * dx, frame.height() - 2 * dx);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        frame.save(&buffer, "JPEG", 85);
        previews.append(bytes);
    }
    return previews;
}

// Serves each preview at "api/images/<index>/cache".
struct PreviewEngine {
    EngineThread served;

    explicit PreviewEngine(const QList<QByteArray> &previews)
        : served([&previews](FakeEngine &engine) {
              // The handler holds its own copy of the list, which shares the bytes, so a request
              // does not depend on the caller's list still being there.
              engine.onPrefix("GET", QStringLiteral("api/images/"), [previews](const RecordedRequest &request) {
                  // Section 2 of "api/images/17/cache" is "17". An index beyond the list gives an
                  // empty body with status 200, because value() returns a default there.
                  const int id = request.path.section(u'/', 2, 2).toInt();
                  return FakeResponse::raw(previews.value(id), 200, "image/jpeg");
              });
          })
    {
    }

    // The ids are the preview indexes 0 to count - 1, which the handler reads back out of the
    // path. count must not exceed the number of previews, or the surplus items get empty bodies.
    QList<FaceScanner::Item> items(int count) const
    {
        QList<FaceScanner::Item> list;
        for (int i = 0; i < count; ++i)
            list.append({i, served.base.resolved(QUrl(QStringLiteral("api/images/%1/cache").arg(i)))});
        return list;
    }
};

// Reads one figure from the Linux status file of this process. The field is passed with its colon:
// for "VmRSS:" the line "VmRSS:   123456 kB" gives 123456. The result is -1 when the file cannot
// be opened or has no such line.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Outcome of one timed scan. The faces are summed over the groups of the payload, so a face the
// payload leaves out is not counted.
struct ScanRun {
    double seconds = 0;
    qsizetype people = 0;
    qsizetype faces = 0;
};

ScanRun runScan(const QList<FaceScanner::Item> &items)
{
    ScanRun run;
    FaceScanner scanner;
    QElapsedTimer timer;
    timer.start();
    const TaskHandle cancel;
    // waitFor runs an event loop on this thread until the coroutine ends, so a QCoreApplication
    // must exist. The progress callback does nothing and the cancel handle is never used to stop
    // the scan.
    const FaceScanPayload payload = QCoro::waitFor(scanner.scan(items, [](qint64, qint64) {}, cancel));
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.people = payload.people.size();
    for (const auto &group : payload.people)
        run.faces += group.faces.size();
    return run;
}

// The plain rate: the same detector calls on the same bytes, six at a time, no network.
double plainSeconds(const QList<QByteArray> &previews)
{
    // A pool of its own with the scanner's own limit keeps the two rates comparable: changing
    // FaceScanner::maxConcurrent changes both sides.
    QThreadPool pool;
    pool.setMaxThreadCount(FaceScanner::maxConcurrent);
    QElapsedTimer timer;
    timer.start();
    // Blocks until the last preview is done, so the timer covers the whole batch. Each task
    // returns just its number of faces, and the prints are freed with the task.
    const auto counts = QtConcurrent::blockingMapped(&pool, previews, [](const QByteArray &bytes) {
        return FaceDetector::detect(FaceDetector::decode(bytes), FaceScanner::minQuality).size();
    });
    Q_UNUSED(counts);
    return timer.nsecsElapsed() / 1e9;
}

// The child's side of measureMemory. It prints one line of four fields, the count, the baseline,
// the peak and the faces, which the parent picks by position; anything else printed on standard
// output would shift them.
int memoryRun(int count)
{
    const QList<QByteArray> previews = makePreviews(count);
    PreviewEngine engine(previews);
    // Warm the cascades on a thread before the baseline, as the first photo would.
    FaceDetector::modelsAvailable();
    // The previews and the engine already exist here, so their memory belongs to the baseline and
    // not to the scan.
    const qint64 before = statusKiB("VmRSS:");
    const ScanRun run = runScan(engine.items(count));
    // VmHWM is the highest resident size since the process began and does not fall when memory is
    // freed. A second scan in the same process would inherit the peak of the first, hence one
    // process per count.
    const qint64 peak = statusKiB("VmHWM:");
    std::printf("%d %lld %lld %lld\n", count, static_cast<long long>(before), static_cast<long long>(peak),
                static_cast<long long>(run.faces));
    return 0;
}

// Peak memory of a scan of `count` photos in a fresh process: (peak − before, faces found).
std::pair<qint64, qint64> measureMemory(int count)
{
    QProcess child;
    // Starts this same program again in its "memory" mode, which main handles before it prints
    // anything.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("memory"), QString::number(count)});
    child.waitForFinished(600000);
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    // A child that did not start or ended early leaves fewer than four fields; the pair of -1 then
    // stands for "not measured".
    if (fields.size() < 4)
        return {-1, -1};
    // "300 200000 350000 410" gives 150000 KiB above the baseline and 410 faces.
    return {fields.at(2).toLongLong() - fields.at(1).toLongLong(), fields.at(3).toLongLong()};
}

// With an empty `around` the values are drawn from 0 to 1, which makes a new individual. Otherwise
// each value of `around` moves by at most half of `spread`, which makes another print of the same
// individual. `around` must then hold printLength values.
FeaturePrint randomPrint(QRandomGenerator &random, const FeaturePrint &around, float spread)
{
    FeaturePrint print(FeaturePrinter::printLength);
    double sum = 0;
    for (qsizetype i = 0; i < print.size(); ++i) {
        const float base = around.isEmpty() ? float(random.generateDouble()) : around.at(i);
        // With a spread of 0.02 a base of 0.050 ends between 0.040 and 0.060, and a base of 0.005
        // could fall to -0.005, which is raised to 0.
        print[i] = std::max(0.0f, base + spread * float(random.generateDouble() - 0.5));
        sum += double(print[i]) * print[i];
    }
    // Dividing by the root of the summed squares gives the print length 1, so prints differ in
    // direction and not in size.
    const float norm = float(std::sqrt(sum));
    for (float &value : print)
        value /= norm;
    return print;
}


// ---- The labelled set ----

using Detect = std::function<QList<FaceSet::Found>(const QImage &)>;

// The labels together with the decoded picture: decoding happens once, outside the time measured
// for a detector.
struct SetPhoto {
    FaceSet::Photo photo;
    QImage image;
};

// What one detector scored. The time covers the photos of the set; the tiled canvases are scored
// but not timed.
struct Figures {
    FaceSet::Tally set;
    FaceSet::Tally tiled;
    double msPerPhoto = 0;
};

// The faces FaceDetector finds, in pixels of the image.
QList<FaceSet::Found> detectorBoxes(const QImage &image, FaceDetector::WorkingSides sides)
{
    QList<FaceSet::Found> found;
    for (const FaceDetector::Face &face : FaceDetector::detect(image, FaceScanner::minQuality, sides)) {
        const QRectF &b = face.box;
        // FaceDetector gives boxes as fractions of the image, while the labels are in pixels. A
        // box starting at 0.25 in an image 800 px wide starts at pixel 200.
        found.append({QRectF(b.x() * image.width(), b.y() * image.height(), b.width() * image.width(), b.height() * image.height()),
                      face.kind});
    }
    return found;
}

// Each photo with human faces as a 2048 preview, shrunk to a quarter and laid 4 × 4 on one canvas.
QList<SetPhoto> tiledPhotos(const QList<SetPhoto> &photos)
{
    QList<SetPhoto> tiled;
    for (const SetPhoto &one : photos) {
        if (std::none_of(one.photo.faces.cbegin(), one.photo.faces.cend(), [](const FaceSet::Face &f) { return f.kind == u"human"; }))
            continue;
        // Four tiles of 512 px make the 2048 px canvas. A photo of 1024 × 768 gets the factor 0.5,
        // a tile of 512 × 384 and a canvas of 2048 × 1536; a photo with a long side under 512 px
        // is enlarged.
        const double toTile = 512.0 / std::max(one.image.width(), one.image.height());
        const QImage tile = one.image.scaled(one.image.size() * toTile, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The canvas is exactly four tiles wide and high, so the sixteen tiles cover it. That
        // matters because QImage leaves the pixels of a new image uninitialised. The labels start
        // empty and are filled in per tile.
        SetPhoto made{{one.photo.path, {}}, QImage(tile.size() * 4, QImage::Format_RGB32)};
        QPainter painter(&made.image);
        // Taken from the tile's real size and not from toTile: scaling rounds to whole pixels, and
        // the labels have to follow what is drawn.
        const double kx = double(tile.width()) / one.image.width();
        const double ky = double(tile.height()) / one.image.height();
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                const QPointF at(column * tile.width(), row * tile.height());
                painter.drawImage(at, tile);
                // Each label is copied, scaled and moved to its tile, whatever its kind. With kx
                // 0.5 and tiles 512 px wide, a face at x 200 and 160 wide lands in column 2 at
                // 1024 + 100 = 1124, 80 wide.
                for (FaceSet::Face face : one.photo.faces) {
                    face.box = QRectF(at.x() + face.box.x() * kx, at.y() + face.box.y() * ky, face.box.width() * kx, face.box.height() * ky);
                    made.photo.faces.append(face);
                }
            }
        }
        // Ended before the append, because copying a QImage that is still being painted on makes a
        // deep copy instead of sharing the pixels.
        painter.end();
        tiled.append(made);
    }
    return tiled;
}

// Runs one detector over both lists. `detect` must return boxes in pixels of the image it was
// given, as the labels are; detectorBoxes does that conversion for FaceDetector.
Figures measure(const QList<SetPhoto> &photos, const QList<SetPhoto> &tiled, const Detect &detect)
{
    Figures figures;
    double cpu = 0;
    for (const SetPhoto &one : photos) {
        // The clock is read right around the detector, which keeps the scoring out of the time.
        const double before = threadCpuMs();
        const QList<FaceSet::Found> found = detect(one.image);
        cpu += threadCpuMs() - before;
        FaceSet::score(one.photo, std::max(one.image.width(), one.image.height()), found, figures.set);
    }
    for (const SetPhoto &one : tiled)
        FaceSet::score(one.photo, std::max(one.image.width(), one.image.height()), detect(one.image), figures.tiled);
    figures.msPerPhoto = photos.isEmpty() ? 0 : cpu / photos.size();
    return figures;
}

void printFigures(const char *name, const Figures &f)
{
    // The columns stand under the header line that labelledSet prints, so a change of widths
    // belongs in both places.
    std::printf("%-34s %9.3f %8.3f (%2d/%2d) %6d %9.1f %8.3f (%3d/%3d)\n", name, f.set.precision(), f.set.frontalRecall(),
                f.set.frontalFound, f.set.frontalFaces, f.set.falseOnFaceless, f.msPerPhoto, f.tiled.frontalRecall(),
                f.tiled.frontalFound, f.tiled.frontalFaces);
}

// A photo changed as a second shot of the same faces would be: mirrored, shrunk or re-encoded.
struct Variant {
    const char *name;
    std::function<QImage(const QImage &)> make;
    // Tells printDistances to mirror the boxes back before it compares them with the original's.
    bool mirrored = false;
};

// Goes through JPEG bytes in memory and back through FaceDetector::decode, the same decoder the
// set's photos pass, so the loss from compression is the change under test.
QImage reencoded(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return FaceDetector::decode(bytes);
}

struct Distances {
    QList<float> same;
    QList<float> different;
    int unmatched = 0; // faces of a variant that matched none of the original's
};

// The prints of each photo's faces against those of its variants (the same face) and against every
// face of the other photos (different faces).
Distances printDistances(const QList<SetPhoto> &photos)
{
    // Boxes are fractions of the image, so rescaling and re-encoding leave them comparable as they
    // are; the flip alone needs its boxes turned back.
    const QList<Variant> variants{
        {"flipped", [](const QImage &image) { return image.mirrored(true, false); }, true},
        {"rescaled", [](const QImage &image) { return image.scaled(image.size() * 0.6, Qt::KeepAspectRatio, Qt::SmoothTransformation); }},
        {"re-encoded", [](const QImage &image) { return reencoded(image, 60); }},
    };
    Distances distances;
    QList<QList<FaceDetector::Face>> originals;
    for (const SetPhoto &one : photos) {
        QList<FaceDetector::Face> humans;
        for (const FaceDetector::Face &face : FaceDetector::detect(one.image, FaceScanner::minQuality))
            if (face.kind == u"human")
                humans.append(face);
        // Appended even when empty: there is one entry per photo, and the loops further down rely
        // on that to tell faces of one photo from faces of different photos.
        originals.append(humans);
        for (const Variant &variant : variants) {
            for (const FaceDetector::Face &face : FaceDetector::detect(variant.make(one.image), FaceScanner::minQuality)) {
                if (face.kind != u"human")
                    continue;
                // Mirroring swaps the edges: a box from 0.2 to 0.5 in the flipped photo gets its
                // left edge at 1 - 0.5 and so spans 0.5 to 0.8 in the original.
                QRectF box = face.box;
                if (variant.mirrored)
                    box.moveLeft(1.0 - box.right());
                // Picks the original face that overlaps this one most. The identity comes from the
                // position alone, so the print distance has no say in which pair is called the
                // same face.
                const auto original = std::max_element(humans.cbegin(), humans.cend(), [&box](const auto &a, const auto &b) {
                    return FaceSet::overlap(a.box, box) < FaceSet::overlap(b.box, box);
                });
                // The test for the end comes first: with no human face in the original,
                // max_element returns cend(), which must not be dereferenced.
                if (original == humans.cend() || FaceSet::overlap(original->box, box) < FaceSet::minOverlap)
                    ++distances.unmatched;
                else
                    distances.same.append(FeaturePrinter::distance(original->print, face.print));
            }
        }
    }
    // b starts after a, so each pair of photos is taken once; photos with 2 and 3 faces add 6
    // distances. This counts faces of two photos as different people, so nobody may appear in two
    // photos of the set.
    for (qsizetype a = 0; a < originals.size(); ++a)
        for (qsizetype b = a + 1; b < originals.size(); ++b)
            for (const auto &x : originals.at(a))
                for (const auto &y : originals.at(b))
                    distances.different.append(FeaturePrinter::distance(x.print, y.print));
    // Faces of one photo are different people too.
    for (const auto &faces : originals)
        for (qsizetype i = 0; i < faces.size(); ++i)
            for (qsizetype j = i + 1; j < faces.size(); ++j)
                distances.different.append(FeaturePrinter::distance(faces.at(i).print, faces.at(j).print));
    return distances;
}

// Figures of the labelled set; appends the targets missed by the detector in use to `missed`.
bool labelledSet(QStringList &missed)
{
    QString error;
    const QList<FaceSet::Photo> labelled = FaceSet::load(&error);
    // False means that the figures could not be measured, and main stops. Missed targets still
    // return true and are reported through `missed`.
    if (labelled.isEmpty()) {
        std::printf("no labelled set: %s\n", qPrintable(error));
        return false;
    }
    QList<SetPhoto> photos;
    for (const FaceSet::Photo &photo : labelled) {
        QFile file(photo.path);
        const QImage image = file.open(QIODevice::ReadOnly) ? FaceDetector::decode(file.readAll()) : QImage();
        // One unreadable photo ends the run instead of being skipped, since figures over a smaller
        // set could not be held against the same targets.
        if (image.isNull()) {
            std::printf("cannot read %s (install opencv-doc)\n", qPrintable(photo.path));
            return false;
        }
        photos.append({photo, image});
    }
    // Built once and shared by the detectors below, so they are scored on identical canvases.
    const QList<SetPhoto> tiled = tiledPhotos(photos);
    int faces = 0;
    for (const SetPhoto &one : photos)
        faces += int(one.photo.faces.size());
    std::printf("labelled set: %lld photos, %d faces marked; tiled: %lld canvases of 2048 px\n",
                static_cast<long long>(photos.size()), faces, static_cast<long long>(tiled.size()));
    // One core: OpenCV would otherwise spread a cascade over every core.
    cv::setNumThreads(1);
    // Load every model before timing.
    FaceDetector::detect(photos.constFirst().image, 1.0);
    CascadeCandidates::previous(photos.constFirst().image);
    CascadeCandidates::tuned(photos.constFirst().image, 640, 5);

    std::printf("%-34s %9s %17s %6s %9s %18s\n", "detector", "precision", "frontal recall", "false", "CPU ms", "tiled recall");
    printFigures("cascades as shipped before", measure(photos, tiled, &CascadeCandidates::previous));
    // 1229 px brings a face of 40 px on 2048 to the cascades' 24 px window.
    for (const int side : {1229, 1024}) {
        const QByteArray name = QStringLiteral("cascades tuned, %1 px").arg(side).toUtf8();
        printFigures(name.constData(), measure(photos, tiled, [side](const QImage &image) { return CascadeCandidates::tuned(image, side, 5); }));
    }
    // Just the side for human faces varies; the side for pets stays at its default, so the rows
    // differ in one setting.
    for (const int side : {1024, 2048, 4096}) {
        const QByteArray name = QStringLiteral("HOG + landmarks, %1 px").arg(side).toUtf8();
        printFigures(name.constData(), measure(photos, tiled, [side](const QImage &image) {
                         return detectorBoxes(image, {side, FaceDetector::WorkingSides().pet});
                     }));
    }
    // Default-constructed sides are what "in use" means here. The rows above are for comparison,
    // and the targets below judge this one.
    const FaceDetector::WorkingSides used;
    const Figures chosen = measure(photos, tiled, [used](const QImage &image) { return detectorBoxes(image, used); });
    const QByteArray name = QStringLiteral("in use: HOG %1 px, cats %2 px").arg(used.human).arg(used.pet).toUtf8();
    printFigures(name.constData(), chosen);
    std::printf("(CPU ms: detection per photo on one core at the working size; tiled recall: frontal faces of 40 px\n"
                " and more among the set's photos tiled at a quarter on 2048 px, not a target)\n");

    const Distances distances = printDistances(photos);
    const float threshold = FaceScanner::humanThreshold;
    // An empty list has no largest element to dereference, so 0 stands in for it; the smallest
    // distance below falls back to the largest float in the same way.
    const float sameMax = distances.same.isEmpty() ? 0 : *std::max_element(distances.same.cbegin(), distances.same.cend());
    const float differentMin = distances.different.isEmpty() ? std::numeric_limits<float>::max()
                                                             : *std::min_element(distances.different.cbegin(), distances.different.cend());
    // A distance equal to the threshold counts as "not the same" on both sides: it is a miss for a
    // same-face pair and no miss for different faces.
    const auto sameAbove = std::count_if(distances.same.cbegin(), distances.same.cend(), [threshold](float d) { return d >= threshold; });
    const auto differentBelow = std::count_if(distances.different.cbegin(), distances.different.cend(), [threshold](float d) { return d < threshold; });
    std::printf("print distance, same face (flipped, rescaled to 0.6, re-encoded at 60): %lld pairs, largest %.3f, %lld at or above %.2f; "
                "%d faces of a variant not found\n",
                static_cast<long long>(distances.same.size()), sameMax, static_cast<long long>(sameAbove), threshold, distances.unmatched);
    std::printf("print distance, different faces: %lld pairs, smallest %.3f, %lld below %.2f\n",
                static_cast<long long>(distances.different.size()), differentMin, static_cast<long long>(differentBelow), threshold);

    // The limits themselves pass: a precision of exactly 0.95 or a time of exactly 200 ms is not a
    // miss.
    if (chosen.set.precision() < 0.95)
        missed << QStringLiteral("precision %1 < 0.95").arg(chosen.set.precision(), 0, 'f', 3);
    if (chosen.set.frontalRecall() < 0.85)
        missed << QStringLiteral("frontal recall %1 < 0.85").arg(chosen.set.frontalRecall(), 0, 'f', 3);
    if (chosen.set.falseOnFaceless > 0)
        missed << QStringLiteral("%1 false faces on photos without faces").arg(chosen.set.falseOnFaceless);
    if (chosen.msPerPhoto > 200)
        missed << QStringLiteral("%1 ms per photo > 200").arg(chosen.msPerPhoto, 0, 'f', 0);
    // No pairs at all is a miss too; otherwise a detector that finds nothing would meet this
    // target with zero distances above the threshold.
    if (sameAbove > 0 || distances.same.isEmpty())
        missed << QStringLiteral("same-face distances at or above the threshold");
    if (differentBelow > 0)
        missed << QStringLiteral("different-face distances below the threshold");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Handled before any other output, because the parent process reads this mode's standard
    // output as data.
    if (argc == 3 && qstrcmp(argv[1], "memory") == 0)
        return memoryRun(QByteArray(argv[2]).toInt());

    if (!FaceDetector::modelsAvailable()) {
        std::printf("the face models are missing (%s, %s)\n", qPrintable(FaceDetector::cascadeFolder()),
                    qPrintable(FaceDetector::landmarkModelFile()));
        return 1;
    }
    // A value already in the environment wins over the path compiled in. This has to happen before
    // labelledSet for the code it calls to see the variable.
    if (qEnvironmentVariableIsEmpty("KORIMBEL_SOURCE_DIR"))
        qputenv("KORIMBEL_SOURCE_DIR", KORIMBEL_SOURCE_DIR);
    QStringList missed;
    if (!labelledSet(missed))
        return 1;
    // Holds `missed` by reference, so misses added after this point still count. Its result is the
    // exit status: 0 when the list is empty, 1 otherwise.
    const auto verdict = [&missed] {
        std::printf("%s\n", missed.isEmpty() ? "targets met" : qPrintable(QStringLiteral("targets missed: ") + missed.join(QStringLiteral("; "))));
        return missed.isEmpty() ? 0 : 1;
    };
    if (argc == 2 && qstrcmp(argv[1], "set") == 0)
        return verdict();
    // A negative number gives OpenCV its default thread count back; labelledSet had set it to one,
    // which would otherwise hold for the throughput figures too.
    cv::setNumThreads(-1);

    // At least 12, because the warm-up below uses the first 12 previews. An argument that is not a
    // number reads as 0 and becomes 12 as well.
    const int photos = argc > 1 ? std::max(12, QByteArray(argv[1]).toInt()) : 300;
    const QList<QByteArray> previews = makePreviews(photos);
    if (previews.isEmpty()) {
        std::printf("no demo photos found (install opencv-doc)\n");
        return 1;
    }
    qint64 bytes = 0;
    for (const QByteArray &preview : previews)
        bytes += preview.size();
    std::printf("%d previews, %.1f KiB each on average\n", photos, bytes / 1024.0 / photos);

    PreviewEngine engine(previews);
    plainSeconds(previews.mid(0, 12)); // warm every thread's cascades
    // An unmeasured scan, so that the measured one does not carry the cost of first use.
    runScan(engine.items(12));
    const double plain = plainSeconds(previews);
    const ScanRun scan = runScan(engine.items(photos));
    std::printf("plain detector calls, 6 at a time:   %7.1f photos/s\n", photos / plain);
    std::printf("FaceScanner::scan over HTTP:         %7.1f photos/s  (%lld faces, %lld groups)\n",
                photos / scan.seconds, static_cast<long long>(scan.faces), static_cast<long long>(scan.people));
    // A ratio of rates, so the times stand the other way round: 8 s plain and 10 s scanned give 80
    // %. The gap to 100 % is what the scan adds to the detector calls, such as fetching over HTTP.
    std::printf("scan / plain:                        %7.0f %%\n", 100.0 * plain / scan.seconds);

    // These counts are fixed and do not follow N. The figures are printed but have no target.
    for (const int count : {100, 300}) {
        const auto [extra, faces] = measureMemory(count);
        std::printf("peak memory of a scan of %3d photos: %7.1f MiB above the start (%lld faces)\n", count,
                    extra / 1024.0, static_cast<long long>(faces));
    }

    // 10,000 detections of 500 individuals: a face joins the first group whose leader is near.
    QRandomGenerator random(7);
    // The generator starts from a fixed seed, so every run groups the same prints and the times
    // can be compared between runs.
    QList<FeaturePrint> individuals;
    for (int i = 0; i < 500; ++i)
        individuals.append(randomPrint(random, {}, 0));
    QList<FaceScanner::Detected> detections;
    for (int i = 0; i < 10000; ++i) {
        const int who = int(random.bounded(individuals.size()));
        // Every tenth detection is a pet, 1,000 in all. Kind and individual are chosen
        // independently, so one individual's prints can occur under both kinds. Box and quality
        // are constant, which leaves the kind and the print to tell detections apart.
        detections.append({i, i % 10 == 0 ? QStringLiteral("pet") : QStringLiteral("human"), {0.1, 0.1, 0.2, 0.2}, 0.8,
                           randomPrint(random, individuals.at(who), 0.02f)});
    }
    QElapsedTimer timer;
    timer.start();
    // Grouping and building the payload are timed apart; the prints were made beforehand and are
    // in neither time.
    const auto groups = FaceScanner::cluster(detections);
    const double clusterMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    const FaceScanPayload payload = FaceScanner::makePayload(groups);
    const double payloadMs = timer.nsecsElapsed() / 1e6;
    std::printf("grouping 10,000 detections:          %7.1f ms (%lld groups); payload %.1f ms\n", clusterMs,
                static_cast<long long>(groups.size()), payloadMs);
    if (payload.people.isEmpty())
        missed << QStringLiteral("grouping made no groups");
    return verdict();
}
