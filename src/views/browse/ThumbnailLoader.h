#pragma once

#include "engine/EngineClient.h"
#include "views/browse/ThumbnailBuffers.h"
#include "views/browse/ThumbnailCache.h"
#include "views/browse/ThumbnailFrame.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace PictureDownload {
class Inbox;
}

class ThumbnailImage;

// Fetches and decodes thumbnails for the ThumbnailImage states that ask, filling one cache.
//
// - One fetch per key: every state that asks for a key waits on the same job.
// - The newest request goes first (the rows where scrolling stopped), and only a few downloads run
//   at once, at low priority, so the engine's decisions and pages never wait behind thumbnails.
// - A request nobody waits for any more is dropped before it starts, and its download aborted
//   when the last waiter cancels; a decode already running still fills the cache.
// - Downloads go through the engine client's one network manager; file URLs are read from disk,
//   never fetched. Decoding runs on a thread pool of the loader's own, and so does fitting the
//   picture into the frame of the state that asked first, so the UI thread never scales one.
// - Decodes reuse the buffers of the pictures the cache let go; memory goes back to the system
//   only once the loader is idle.
// - The fitted copies are kept in a small cache of their own, so the shared cache counts
//   thumbnails only: its entries are that many photos.
//
// Lives on the main thread; only its decode pool runs elsewhere.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    struct Counters {
        qint64 requested = 0; // jobs started (one per key at a time)
        qint64 finished = 0;  // jobs that ended with a decode, with or without a picture
        qint64 failed = 0;    // of those, the ones without a picture
        qint64 dropped = 0;   // jobs given up before they ended
    };

    static constexpr int defaultMaxDownloads = 4;
    // How long the loader is idle before the memory its decoding threads freed goes back to the
    // system. Never during a burst: the decodes reuse what the evicted pictures freed, and handing
    // it back would only have them fault it in again.
    static constexpr int releaseDelayMs = 1000;

    // The fitted copies kept: a few screens of tiles, for tiles painted again in the same frame.
    static constexpr qsizetype fittedEntries = 300;
    static constexpr qint64 fittedBytes = qint64(48) * 1024 * 1024;

    explicit ThumbnailLoader(ThumbnailCache &cache, QObject *parent = nullptr);
    ~ThumbnailLoader() override;

    // The process-wide loader over the process-wide cache.
    static ThumbnailLoader &shared();

    ThumbnailCache &cache() const { return m_cache; }
    // The pictures fitted into their frames (ThumbnailFrame::cacheKey), apart from the thumbnails.
    ThumbnailCache &fittedCache() const { return m_fittedCache; }

    // The display's backing scale: the primary screen's, 2.0 without one, unless replaced.
    double displayScale() const;
    void setDisplayScale(std::function<double()> scale) { m_scale = std::move(scale); }

    int maxDownloads() const { return m_maxDownloads; }
    void setMaxDownloads(int count);

    Counters counters() const { return m_counters; }
    int queuedCount() const { return int(m_queue.size()); }
    int downloadingCount() const { return m_downloading; }
    // Jobs queued, downloading or decoding.
    int activeCount() const { return int(m_jobs.size()); }

    // Asks for the picture of `key` at `requestURL` for `who`, which gets deliver() when it ends,
    // with the picture fitted into `frame` when that is not empty.
    void request(ThumbnailImage *who, const QUrl &requestURL, const QString &key, int pixelSize,
                 const ThumbnailFrame &frame = {});
    // `who` no longer waits for `key`. When nobody does: a queued job is dropped; a download is
    // aborted when `abortDownload`, else left to fill the cache.
    void release(ThumbnailImage *who, const QString &key, bool abortDownload);

    // The picture in the bytes, its longer side bounded by `pixelSize` (never enlarged), the EXIF
    // orientation applied; a null image when the bytes hold none. A JPEG is scaled while it is
    // read. With `buffers`, its pixels go into a buffer from there.
    // With a `frame` that allows it (readToSize) and that the bounded picture would shrink into to
    // half its size or less, a JPEG is read
    // straight at a size the decoder reaches by skipping detail (a half, a quarter, an eighth), the
    // smallest that still covers the picture's place in the frame; `reduced` then says so. Such a
    // picture serves that frame (or a smaller one) only, so it is not the thumbnail to keep.
    static QImage decode(const QByteArray &bytes, int pixelSize, ThumbnailBuffers *buffers = nullptr,
                         const ThumbnailFrame &frame = {}, bool *reduced = nullptr);
    // The buffers the loader's decodes use.
    const ThumbnailBuffers &buffers() const { return *m_buffers; }

    // The engine answers again: the thumbnails whose download got no answer at all (the engine
    // was down or restarting) are asked for again by the states that show them. A failure the
    // engine answered with a damaged reply or a server error is asked for again once a download
    // brings a good picture; the engine's "no picture for this photo" (a 4xx) stands.
    void retryUnreached();
    // The photos left the catalog: their pictures leave the cache and its fitted copies, so a photo
    // that comes later never shows one of them.
    void forgetPhotos(const QList<qint64> &ids);

signals:
    // Every job has ended.
    void idle();
    // The keys whose failure is forgotten; the states that failed on one of them load again.
    void unreachedForgotten(const QSet<QString> &keys);

private:
    struct Job;
    void pump();
    void startDownload(const std::shared_ptr<Job> &job);
    void startDecode(const std::shared_ptr<Job> &job, QByteArray bytes, bool readFile);
    void startFit(const std::shared_ptr<Job> &job, const QImage &image);
    void downloaded(const std::shared_ptr<Job> &job, const std::optional<EngineReply> &reply);
    void decoded(const std::shared_ptr<Job> &job, const QImage &image, const QImage &fitted, bool reduced);
    void finish(const std::shared_ptr<Job> &job, const QImage &image, const QImage &fitted = {}, bool reduced = false);
    void becameIdle();
    void releaseFreedMemory();

    ThumbnailCache &m_cache;
    std::shared_ptr<PictureDownload::Inbox> m_inbox; // where finished downloads come back
    mutable ThumbnailCache m_fittedCache{fittedEntries, fittedBytes};
    std::shared_ptr<ThumbnailBuffers> m_buffers = ThumbnailBuffers::create();
    std::function<double()> m_scale;
    int m_maxDownloads = defaultMaxDownloads;
    int m_downloading = 0;
    QHash<QString, std::shared_ptr<Job>> m_jobs;
    QList<QString> m_queue; // newest first
    QSet<QString> m_unreached; // keys whose download got no answer since the last retry
    // Keys whose download was answered with no picture (a damaged reply, a server error), asked for again
    // once the engine sends a good picture, each a few times at most: an engine that damaged every
    // reply for a while must not leave its thumbnails failed for good, and one photo that never
    // renders must not be asked for at every good picture.
    QSet<QString> m_damaged;
    QHash<QString, int> m_damagedTries;
    static constexpr int damagedTries = 3;
    Counters m_counters;
    QTimer m_releaseTimer;
    QThreadPool m_pool;
};
