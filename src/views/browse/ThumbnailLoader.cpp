#include "views/browse/ThumbnailLoader.h"

#include "engine/EngineClient.h"
#include "views/browse/CullTexts.h"
#include "views/browse/PictureDownload.h"
#include "views/browse/ThumbnailCache.h"
#include "views/browse/ThumbnailImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>

#include <algorithm>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

struct ThumbnailLoader::Job {
    enum class State { queued, downloading, decoding };
    QString key;
    QUrl url;
    int pixelSize = 0;
    ThumbnailFrame frame; // of the first state that asked
    State state = State::queued;
    QList<QPointer<ThumbnailImage>> waiters;
    PictureDownload::Read read = 0; // while downloading
    bool abandoned = false; // given up while its download ran
    int status = 0;         // of its download's reply; 0 for a file read from disk
};

ThumbnailLoader::ThumbnailLoader(ThumbnailCache &cache, QObject *parent)
    : QObject(parent), m_cache(cache), m_inbox(std::make_shared<PictureDownload::Inbox>(this))
{
    m_pool.setObjectName(QStringLiteral("ThumbnailDecode"));
    m_pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    m_releaseTimer.setSingleShot(true);
    m_releaseTimer.setInterval(releaseDelayMs);
    connect(&m_releaseTimer, &QTimer::timeout, this, &ThumbnailLoader::releaseFreedMemory);
}

ThumbnailLoader::~ThumbnailLoader()
{
    m_inbox->close();
    for (const std::shared_ptr<Job> &job : std::as_const(m_jobs))
        PictureDownload::drop(job->read);
    // Decodes in progress post their results to this object: they end before it goes.
    m_pool.clear();
    m_pool.waitForDone();
}

ThumbnailLoader &ThumbnailLoader::shared()
{
    // It belongs to the application, which ends its decodes as it goes: they write into the shared
    // cache, which is gone once main() has returned, and a decode still running then would crash the
    // process on its way out.
    static QPointer<ThumbnailLoader> loader;
    if (!loader)
        loader = new ThumbnailLoader(ThumbnailCache::shared(), QCoreApplication::instance());
    return *loader;
}

double ThumbnailLoader::displayScale() const
{
    if (m_scale)
        return m_scale();
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 2.0;
}

void ThumbnailLoader::setMaxDownloads(int count)
{
    m_maxDownloads = std::max(1, count);
    pump();
}

void ThumbnailLoader::request(ThumbnailImage *who, const QUrl &requestURL, const QString &key, int pixelSize,
                              const ThumbnailFrame &frame)
{
    if (const auto it = m_jobs.constFind(key); it != m_jobs.cend()) {
        const std::shared_ptr<Job> &job = *it;
        if (!job->waiters.contains(who))
            job->waiters.append(who);
        if (job->state == Job::State::queued) {
            // Asked again: it is wanted now, ahead of the older requests.
            m_queue.removeOne(key);
            m_queue.prepend(key);
        }
        return;
    }
    auto job = std::make_shared<Job>();
    job->key = key;
    job->url = requestURL;
    job->pixelSize = pixelSize;
    job->frame = frame;
    job->waiters.append(who);
    m_jobs.insert(key, job);
    ++m_counters.requested;
    m_releaseTimer.stop();
    if (const std::optional<QImage> cached = m_cache.find(key); cached && !frame.isEmpty()) {
        // The picture is kept, not its copy for this frame: only the fitting is left to do, off the
        // UI thread, and it waits for no download.
        startFit(job, *cached);
        return;
    }
    m_queue.prepend(key);
    pump();
}

void ThumbnailLoader::release(ThumbnailImage *who, const QString &key, bool abortDownload)
{
    const auto it = m_jobs.find(key);
    if (it == m_jobs.end())
        return;
    const std::shared_ptr<Job> job = *it;
    job->waiters.removeAll(who);
    job->waiters.removeAll(nullptr);
    if (!job->waiters.isEmpty())
        return;
    switch (job->state) {
    case Job::State::queued:
        m_queue.removeOne(key);
        m_jobs.erase(it);
        ++m_counters.dropped;
        break;
    case Job::State::downloading:
        if (!abortDownload)
            break;
        m_jobs.erase(it);
        job->abandoned = true;
        ++m_counters.dropped;
        // Its slot is free at once; what the aborted read still answers is let go. The next download
        // starts once the other requests of the band being dropped are given up too, not in the
        // middle of it.
        PictureDownload::drop(std::exchange(job->read, 0));
        --m_downloading;
        QMetaObject::invokeMethod(this, &ThumbnailLoader::pump, Qt::QueuedConnection);
        break;
    case Job::State::decoding:
        break; // the picture still goes to the cache
    }
    if (m_jobs.isEmpty())
        becameIdle();
}

void ThumbnailLoader::pump()
{
    while (m_downloading < m_maxDownloads && !m_queue.isEmpty()) {
        const std::shared_ptr<Job> job = m_jobs.value(m_queue.takeFirst());
        if (!job)
            continue;
        // Another state may have filled the key since this one was queued.
        if (const std::optional<QImage> cached = m_cache.find(job->key)) {
            finish(job, *cached);
            continue;
        }
        if (job->url.isLocalFile())
            startDecode(job, {}, true);
        else
            startDownload(job);
    }
}

void ThumbnailLoader::startDownload(const std::shared_ptr<Job> &job)
{
    job->state = Job::State::downloading;
    ++m_downloading;
    // Sent and read off the UI thread; only the bytes come back here, on their way to a decoder.
    job->read = PictureDownload::start(job->url, int(EngineClient::requestTimeout.count()), QNetworkRequest::LowPriority,
                                       [this, inbox = m_inbox, job](std::optional<EngineReply> reply) {
                                           inbox->post([this, job, reply = std::move(reply)] { downloaded(job, reply); });
                                       });
}

void ThumbnailLoader::forgetPhotos(const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return;
    const QSet<qint64> gone(ids.cbegin(), ids.cend());
    const auto named = [&gone](const QString &key) { return gone.contains(CullTexts::previewPhotoID(key)); };
    m_cache.removeIf(named);
    m_fittedCache.removeIf(named);
}

void ThumbnailLoader::retryUnreached()
{
    if (m_unreached.isEmpty())
        return;
    const QSet<QString> keys = std::exchange(m_unreached, {});
    emit unreachedForgotten(keys);
}

void ThumbnailLoader::downloaded(const std::shared_ptr<Job> &job, const std::optional<EngineReply> &reply)
{
    if (job->abandoned)
        return; // its slot was freed when it was given up
    --m_downloading;
    job->read = 0;
    // The status is not looked at: whatever body came goes to the decoder. Without any HTTP answer
    // the transfer failed and there is nothing to decode.
    if (!reply) {
        m_unreached.insert(job->key);
        finish(job, QImage());
    } else {
        job->status = reply->status;
        startDecode(job, reply->body, false);
    }
    pump();
}

void ThumbnailLoader::startDecode(const std::shared_ptr<Job> &job, QByteArray bytes, bool readFile)
{
    job->state = Job::State::decoding;
    const QString key = job->key;
    const QString path = readFile ? job->url.toLocalFile() : QString();
    const int pixelSize = job->pixelSize;
    const ThumbnailFrame frame = job->frame;
    m_pool.start([this, job, key, path, pixelSize, frame, buffers = m_buffers, bytes = std::move(bytes)]() mutable {
        if (!path.isEmpty()) {
            QFile file(path);
            bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }
        // Looked up once more: another job may have filled the key meanwhile.
        std::optional<QImage> image = m_cache.find(key);
        bool reduced = false;
        if (!image) {
            image = decode(bytes, pixelSize, buffers.get(), frame, &reduced);
            if (!image->isNull() && !reduced)
                m_cache.insert(key, *image);
        }
        // Fitted here too, and kept for the next state shown in this frame.
        QImage fitted;
        if (!frame.isEmpty() && !image->isNull()) {
            const QString fittedKey = frame.cacheKey(key);
            if (const std::optional<QImage> kept = m_fittedCache.find(fittedKey)) {
                fitted = *kept;
            } else {
                fitted = frame.fit(*image);
                m_fittedCache.insert(fittedKey, fitted);
            }
        }
        QMetaObject::invokeMethod(
            this, [this, job, image = *image, fitted = std::move(fitted), reduced] { decoded(job, image, fitted, reduced); },
            Qt::QueuedConnection);
    });
}

void ThumbnailLoader::startFit(const std::shared_ptr<Job> &job, const QImage &image)
{
    job->state = Job::State::decoding;
    const QString fittedKey = job->frame.cacheKey(job->key);
    const ThumbnailFrame frame = job->frame;
    m_pool.start([this, job, image, frame, fittedKey] {
        QImage fitted = frame.fit(image);
        m_fittedCache.insert(fittedKey, fitted);
        QMetaObject::invokeMethod(
            this, [this, job, image, fitted = std::move(fitted)] { decoded(job, image, fitted, false); },
            Qt::QueuedConnection);
    });
}

void ThumbnailLoader::decoded(const std::shared_ptr<Job> &job, const QImage &image, const QImage &fitted,
                              bool reduced)
{
    ++m_counters.finished;
    if (image.isNull())
        ++m_counters.failed;
    // The engine's "no picture for this photo" (a 4xx) stands; a damaged reply or a failing engine
    // (a 5xx) is asked again.
    const bool downloaded = job->status != 0;
    const bool refused = job->status >= 400 && job->status < 500;
    const QString key = job->key;
    finish(job, image, fitted, reduced);
    if (downloaded && !refused) {
        if (image.isNull()) {
            if (++m_damagedTries[key] <= damagedTries)
                m_damaged.insert(key);
        } else {
            m_damagedTries.remove(key);
            if (!m_damaged.isEmpty())
                emit unreachedForgotten(std::exchange(m_damaged, {}));
        }
    }
    pump();
}

void ThumbnailLoader::finish(const std::shared_ptr<Job> &job, const QImage &image, const QImage &fitted,
                             bool reduced)
{
    if (m_jobs.value(job->key) == job)
        m_jobs.remove(job->key);
    const QList<QPointer<ThumbnailImage>> waiters = job->waiters;
    job->waiters.clear();
    for (const QPointer<ThumbnailImage> &who : waiters) {
        if (who)
            who->deliver(job->key, image, job->frame, fitted, reduced);
    }
    if (m_jobs.isEmpty())
        becameIdle();
}

void ThumbnailLoader::becameIdle()
{
    m_releaseTimer.start();
    emit idle();
}

void ThumbnailLoader::releaseFreedMemory()
{
#if defined(__GLIBC__)
    // Pictures are made on the decoding threads, each allocating from a heap of its own, and freed
    // on the UI thread in cache order: the holes they leave stay with the process (tens of MB after
    // a long scroll) until handed back. Done off the UI thread (a few ms), once a burst is over and
    // no decoder allocates.
    if (m_jobs.isEmpty()) {
        m_buffers->release();
        m_pool.start([] { malloc_trim(0); });
    }
#endif
}

QImage ThumbnailLoader::decode(const QByteArray &bytes, int pixelSize, ThumbnailBuffers *buffers,
                               const ThumbnailFrame &frame, bool *reduced)
{
    if (reduced)
        *reduced = false;
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // A JPEG (what the engine renders) goes straight to its reader instead of being offered to
    // every image plugin first: a sixth of a thumbnail's decode.
    const bool jpeg = bytes.startsWith("\xFF\xD8\xFF");
    QImageReader reader(&buffer, jpeg ? QByteArrayLiteral("jpeg") : QByteArray());
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    QSize size = stored;
    if (size.isValid() && pixelSize > 0 && (size.width() > pixelSize || size.height() > pixelSize)) {
        size = size.scaled(pixelSize, pixelSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        reader.setScaledSize(size);
    }
    // The JPEG decoder reaches 1/2, 1/4 and 1/8 of the stored size at a fraction of the work, but
    // the reader lets it only below its "high quality" mark (50), and then scales the rest with no
    // filter: so it is asked for exactly such a size, and the frame's fit does the smooth rest.
    // Orientation is applied after reading, so the sizes compare unrotated; a rotated picture
    // takes the usual way.
    if (jpeg && frame.readToSize && !frame.isEmpty() && stored.isValid() && reader.transformation() == QImageIOHandler::TransformationNone) {
        const QSize fitted = frame.fittedSize(size);
        for (const int step : {8, 4, 2}) {
            const QSize read(stored.width() / step, stored.height() / step);
            if (stored.width() % step == 0 && stored.height() % step == 0 && read.width() >= fitted.width()
                && read.height() >= fitted.height() && read.width() < size.width()
                && frame.fittedSize(read).boundedTo(read) == frame.fittedSize(read)) {
                size = read;
                reader.setScaledSize(size);
                reader.setQuality(49);
                if (reduced)
                    *reduced = true;
                break;
            }
        }
    }
    // The reader fills an image of the size and format it reads in place; any other it replaces.
    QImage image = buffers && size.isValid() ? buffers->image(size, reader.imageFormat()) : QImage();
    if (!reader.read(&image))
        return {};
    return image;
}

#include "moc_ThumbnailLoader.cpp"
