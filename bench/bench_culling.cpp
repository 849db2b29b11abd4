// Culling against the stand-in engine with the camera-sized photos of bench_thumbnails, their
// renderings fetched once first (the engine renders each preview once).
//   - reviewer: from a Right key that opens a new page until every tile is painted with its
//     picture, cold (empty client cache) and cached (stepping back over seen pages);
//   - loupe: from a Right key until the new preview is painted, cold (first visit) and prefetched
//     (after a pause on the previous photo);
//   - reference in the same run: a plain QNetworkAccessManager GET of the same address plus a
//     QImageReader decode at the same size (the reviewer's page: its three thumbnails at once, the
//     renderings its tiles ask for, each read at the size it is shown in the tile);
//   - the paint time of one loupe frame at magnification 1, 2 and 8, and the main thread's time for
//     one step of a window resize (resize and paint).
// Median and p99 of each. Offscreen, 1120 × 740 points, scale 1.
// Targets: cold reviewer page p99 <= 1.2 x the plain fetch and decode; cached page p99 <= 16 ms. The
// last line says "targets met", else names the misses.
// Usage: bench_culling [PHOTOS] [WORK_DIR]   (default 90 photos, a fresh temporary folder)

#include "BenchCameraPhotos.h"
#include "BenchEngine.h"
#include "BenchStore.h"
#include "BenchTiming.h"

#include "views/browse/CullState.h"
#include "views/browse/CullTexts.h"
#include "views/browse/LoupeView.h"
#include "views/browse/PhotoTileDelegate.h"
#include "views/browse/PictureRefit.h"
#include "views/browse/PhotoTileView.h"
#include "views/browse/PreviewLoader.h"
#include "views/browse/ReviewerView.h"
#include "views/browse/ThumbnailCache.h"
#include "views/browse/ThumbnailImage.h"
#include "views/browse/ThumbnailLoader.h"
#include "views/browse/ZoomableImageView.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QKeyEvent>
#include <QLayout>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

struct Figures : TimingSamples {
    void print(const char *name) const
    {
        std::printf("  %-34s median %7.2f ms   p99 %7.2f ms   (%lld)\n", name, at(0.5), at(0.99), qint64(ms.size()));
    }
};

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void press(QWidget *to, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

// Turns the event loop until `done`, then lets the paint it asked for happen, unless the loop
// painted already; the milliseconds since `timer`. A repaint of its own here would count one frame
// more than the user waits for.
template <class Done>
double untilPainted(QWidget *widget, const QElapsedTimer &timer, Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(widget->window(), QEvent::UpdateRequest);
    return msSince(timer);
}

bool pageComplete(const ReviewerView &reviewer)
{
    for (const ImageItem &item : reviewer.pageItems()) {
        const ThumbnailImage *thumbnail = reviewer.tileDelegate()->existingThumbnail(item.id);
        if (!thumbnail || !thumbnail->hasImage())
            return false;
    }
    return true;
}

// A plain GET of each address at once, each body decoded as it arrives: its longer side bounded by
// `pixelSize`, then (given a frame) fitted into `frame` by the reader.
double plainFetchAndDecode(QNetworkAccessManager &network, const QList<QUrl> &urls, int pixelSize,
                           const QSize &frame = {})
{
    QElapsedTimer timer;
    timer.start();
    int pending = int(urls.size());
    QEventLoop loop;
    QList<QNetworkReply *> replies;
    for (const QUrl &url : urls) {
        QNetworkReply *reply = network.get(QNetworkRequest(url));
        replies << reply;
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
            QBuffer buffer;
            buffer.setData(reply->readAll());
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            reader.setAutoTransform(true);
            QSize size = reader.size();
            if (pixelSize > 0 && size.isValid() && std::max(size.width(), size.height()) > pixelSize)
                size = size.scaled(pixelSize, pixelSize, Qt::KeepAspectRatio);
            if (!frame.isEmpty() && size.isValid() && (size.width() > frame.width() || size.height() > frame.height()))
                size = size.scaled(frame, Qt::KeepAspectRatio);
            if (size != reader.size())
                reader.setScaledSize(size);
            reader.read();
            if (--pending == 0)
                loop.quit();
        });
    }
    if (pending > 0)
        loop.exec();
    qDeleteAll(replies);
    return msSince(timer);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(6, QString::fromLocal8Bit(argv[1]).toInt()) : 90;
    QTemporaryDir scratch;
    const QString work = argc > 2 ? QString::fromLocal8Bit(argv[2]) : scratch.path();
    if (QProcess::execute(QStringLiteral(KORIMBEL_SOURCE_DIR "/scripts/demo-library"), {work}) != 0) {
        std::fprintf(stderr, "bench_culling: scripts/demo-library failed\n");
        return 1;
    }
    const QString photos = QStringLiteral("%1/camera-%2").arg(work).arg(count);
    if (!makeCameraPhotos(work + QStringLiteral("/photos"), photos, count)) {
        std::fprintf(stderr, "bench_culling: no demo samples\n");
        return 1;
    }
    bench::Engine engine(QStringLiteral("%1/Camera-%2.korimbel").arg(work).arg(count));
    if (!engine.start())
        return 1;
    if (bench::imageIds(engine).size() < count) {
        int imported = 0;
        if (engine.import(photos, &imported) <= 0)
            return 1;
    }
    const QList<qint64> ids = bench::imageIds(engine);
    QList<ImageItem> items;
    for (const qint64 id : ids) {
        ImageItem item;
        item.id = id;
        item.path = QStringLiteral("%1/camera_%2.jpg").arg(photos).arg(id);
        items << item;
    }

    BenchStoreServices services;
    const QUrl base = engine.url(QString());
    services.defaults.setValue(QStringLiteral("engineHost"), base.host());
    services.defaults.setValue(QStringLiteral("enginePort"), base.port());
    LibraryStore store(services.services());
    CullState state;

    // The renderings the views ask for, made once by the engine before anything is measured: the
    // reviewer's at the size its tiles ask for when laid out in the window measured.
    ThumbnailCache cache;
    ThumbnailLoader loader(cache);
    loader.setDisplayScale([] { return 1.0; });
    ReviewerView reviewer(&store, CullBindings::of(&state), loader);
    reviewer.setPerPage(3);
    reviewer.setOnBoundary([](int) { return false; });
    reviewer.setItems(items);
    reviewer.resize(1120, 740);
    reviewer.ensurePolished();
    if (QLayout *layout = reviewer.layout())
        layout->activate();
    const int thumbnailPixels = ThumbnailImage::pixelSize(ReviewerView::thumbnailPoints(reviewer.tileRect(0).size()), 1.0);
    QList<QUrl> thumbnails;
    QList<QUrl> previews;
    for (const ImageItem &item : items) {
        const QUrl preview = CullTexts::previewURL(store.engineBaseURL(), item);
        previews << preview;
        thumbnails << ThumbnailImage::requestURL(preview, thumbnailPixels);
    }
    engine.fetchAll(thumbnails);
    engine.fetchAll(previews);
    std::printf("culling over %lld camera-sized photos: reviewer thumbnails %d px, loupe full previews\n",
                qint64(items.size()), thumbnailPixels);

    QNetworkAccessManager plainNetwork;
    QStringList misses;

    // ---- Reviewer ----
    {
        reviewer.show();
        state.setCursor(0);
        QElapsedTimer first;
        first.start();
        untilPainted(&reviewer, first, [&] { return pageComplete(reviewer); });

        Figures cold;
        Figures cached;
        Figures plain;
        const QSize tileFrame = PhotoTileView::pictureFrame(reviewer.tileRect(0), 1.0).size;
        const int pages = int((items.size() + 2) / 3);
        for (int page = 1; page < pages; ++page) {
            state.setCursor(page * 3 - 1); // the last photo of the page before
            reviewer.repaint();
            QElapsedTimer timer;
            timer.start();
            press(&reviewer, Qt::Key_Right);
            cold.ms << untilPainted(&reviewer, timer, [&] { return pageComplete(reviewer); });
            QList<QUrl> page3;
            for (int i = page * 3; i < std::min<int>(page * 3 + 3, int(items.size())); ++i)
                page3 << thumbnails.at(i);
            plain.ms << plainFetchAndDecode(plainNetwork, page3, thumbnailPixels, tileFrame);
        }
        for (int page = pages - 1; page > 0; --page) {
            state.setCursor(page * 3); // the first photo of a page seen before
            reviewer.repaint();
            QElapsedTimer timer;
            timer.start();
            press(&reviewer, Qt::Key_Left);
            cached.ms << untilPainted(&reviewer, timer, [&] { return pageComplete(reviewer); });
        }
        std::printf("reviewer, Right key to a page painted with its pictures:\n");
        cold.print("cold (empty client cache)");
        cached.print("cached (stepping back)");
        plain.print("plain GET + decode of the page");
        const double coldRatio = cold.at(0.99) / std::max(plain.at(0.99), 1e-9);
        std::printf("  cold p99 / plain p99: %.2f (target <= 1.20)\n", coldRatio);
        if (coldRatio > 1.2)
            misses << QStringLiteral("cold reviewer page %1x the plain fetch and decode").arg(coldRatio, 0, 'f', 2);
        if (cached.at(0.99) > 16)
            misses << QStringLiteral("cached reviewer page p99 %1 ms").arg(cached.at(0.99), 0, 'f', 2);
        const ThumbnailImage *shown = reviewer.tileDelegate()->existingThumbnail(reviewer.pageItems().first().id);
        const QImage fitted = shown->fittedImage(PhotoTileView::pictureFrame(reviewer.tileRect(0), 1.0));
        std::printf("  tile picture area %dx%d px, rendering %d px, picture held %dx%d px, shown %dx%d px\n",
                    tileFrame.width(), tileFrame.height(), thumbnailPixels, shown->image().width(),
                    shown->image().height(), fitted.width(), fitted.height());
    }

    // ---- Loupe ----
    {
        LoupeView loupe(&store, CullBindings::of(&state));
        loupe.setItems(items);
        loupe.resize(1120, 740);
        state.setCursor(0);
        loupe.show();
        ZoomableImageView *view = loupe.imageView();
        bool shown = false;
        QObject::connect(view, &ZoomableImageView::pictureShown, view, [&] { shown = true; });
        QElapsedTimer first;
        first.start();
        untilPainted(view, first, [&] { return view->shownURL() == view->currentURL() && view->hasPicture(); });

        Figures cold;
        Figures prefetched;
        Figures plain;
        const int steps = std::min<int>(30, int(items.size()) - 1);
        for (int i = 0; i < steps; ++i) {
            const QUrl next = previews.at(i + 1);
            const bool coldStep = i % 2 == 0;
            if (coldStep) {
                // A first visit: nothing fetched ahead.
                loupe.previews()->keepOnly({*view->currentURL()});
            } else {
                // A pause on the photo: the neighbour arrives meanwhile.
                while (loupe.previews()->picture(next).isNull())
                    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            }
            shown = false;
            QElapsedTimer timer;
            timer.start();
            press(&loupe, Qt::Key_Right);
            const double ms = untilPainted(view, timer, [&] { return shown || (view->shownURL() == next && view->hasPicture()); });
            (coldStep ? cold : prefetched).ms << ms;
            if (coldStep)
                plain.ms << plainFetchAndDecode(plainNetwork, {next}, 0);
        }
        std::printf("loupe, Right key to the new preview painted:\n");
        cold.print("cold (first visit)");
        prefetched.print("prefetched (after a pause)");
        plain.print("plain GET + decode of the preview");
        std::printf("  cold p99 / plain p99: %.2f\n", cold.at(0.99) / std::max(plain.at(0.99), 1e-9));

        std::printf("loupe frame paint (%dx%d):\n", view->width(), view->height());
        for (const double magnification : {1.0, 2.0, 8.0}) {
            view->setMagnification(magnification, QPointF(view->width() / 2.0, view->height() / 2.0));
            Figures paint;
            for (int i = 0; i < 40; ++i) {
                QElapsedTimer timer;
                timer.start();
                view->repaint();
                paint.ms << msSince(timer);
            }
            const QByteArray name = QStringLiteral("magnification %1").arg(magnification).toUtf8();
            paint.print(name.constData());
        }

        // A window resized by dragging its corner: one step is a new size and its paint.
        view->setMagnification(1, QPointF(view->width() / 2.0, view->height() / 2.0));
        Figures resize;
        for (int i = 0; i < 60; ++i) {
            const QSize size = QSize(1120, 740) - QSize(i % 30, i % 30) * 9;
            QElapsedTimer timer;
            timer.start();
            loupe.resize(size);
            view->repaint();
            resize.ms << msSince(timer);
            QCoreApplication::processEvents();
        }
        resize.print("loupe resize step (resize + paint)");
        // Reference: the smooth scale of the whole preview to the view, which a paint that refits
        // on the UI thread would add to each step.
        Figures smooth;
        for (int i = 0; i < 20; ++i) {
            const QSize size = (view->geometry().pictureRect().size() - QSizeF(i * 9, i * 6)).toSize();
            QElapsedTimer timer;
            timer.start();
            PictureRefit::scaled(view->picture(), size);
            smooth.ms << msSince(timer);
        }
        smooth.print("smooth refit of the preview");
    }
    if (misses.isEmpty()) {
        std::printf("targets met\n");
    } else {
        std::printf("missed: %s\n", qPrintable(misses.join(QStringLiteral("; "))));
    }
    return 0;
}
