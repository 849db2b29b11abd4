#pragma once

#include "views/browse/ThumbnailFrame.h"

#include <QImage>
#include <QObject>
#include <QUrl>

#include <optional>

class ThumbnailLoader;

// The thumbnail state of one shown photo: which picture it wants at which size, the picture it
// shows and whether the last load failed. Views keep one per photo on or near the screen and ask
// it to load when they paint it; dropping it (or cancel()) gives up its request.
//
// The request names the pixel budget the size needs on this display ("w", a multiple of 256 from
// 256 to 2048), so nearby sizes share one request and one cache entry.
class ThumbnailImage : public QObject {
    Q_OBJECT
public:
    explicit ThumbnailImage(ThumbnailLoader &loader, QObject *parent = nullptr);
    ~ThumbnailImage() override;

    // The pixels a picture shown at `targetPoints` needs at `scale`, rounded up to a multiple of 256
    // and clamped to 256–2048. Not a number or negative gives 256, +∞ gives 2048.
    static int pixelSize(double targetPoints, double scale);
    // The URL with "w" = the pixel size appended to its query; unchanged when it cannot be rebuilt.
    static QUrl requestURL(const QUrl &url, int pixelSize);
    // The request URL's text, "#" and the pixel size.
    static QString cacheKey(const QUrl &requestURL, int pixelSize);

    // What to show. A new URL clears the picture and the failure; a new size for the same URL keeps
    // the picture until the sharper one arrives. Nothing is fetched before load().
    void setSource(const std::optional<QUrl> &url, double targetPoints);
    // The frame the picture is shown in: a picture that arrives is fitted into it on the decoding
    // thread, so the painter only copies pixels.
    void setFrame(const ThumbnailFrame &frame) { m_frame = frame; }
    const ThumbnailFrame &frame() const { return m_frame; }
    // Loads the current source unless it is loaded, loading or failed for this source: a cached
    // picture is shown at once (no changed()) when there is no frame or its copy fitted to the
    // frame is kept too (or that copy alone); anything else asks the loader (a kept picture is
    // only fitted there). A picture read only at the size of a smaller frame is loaded again,
    // kept on show until the larger one arrives, so a picture is never enlarged.
    void load();
    // Gives up a request in progress: dropped when queued, its download aborted when nobody else
    // waits; a decode already running still fills the cache.
    void cancel();

    const std::optional<QUrl> &url() const { return m_url; }
    int currentPixelSize() const { return m_pixelSize; }
    const QImage &image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }
    bool failed() const { return m_failed; }
    bool isLoading() const { return !m_requestedKey.isEmpty(); }

    // The picture fitted into `frame` (see ThumbnailFrame); remembered until the picture or the
    // frame changes. A picture that arrived for this frame comes fitted already, and so does a
    // cached one that was fitted to it before (the loader keeps fitted pictures apart from the
    // decoded ones); anything else is fitted here, once, and kept.
    QImage fittedImage(const ThumbnailFrame &frame) const;

signals:
    // The picture or the failure flag changed after a load that had to wait.
    void changed();

private:
    friend class ThumbnailLoader;
    void deliver(const QString &key, const QImage &image, const ThumbnailFrame &frame, const QImage &fitted,
                 bool reduced);
    // The picture was read small for its frame and `frame` would need it larger.
    bool tooSmallFor(const ThumbnailFrame &frame) const;
    QString currentKey() const;

    ThumbnailLoader &m_loader;
    std::optional<QUrl> m_url;
    double m_targetPoints = 0;
    int m_pixelSize = 256;
    QImage m_image;
    bool m_failed = false;
    QString m_key;          // of the current source, made when the source changes
    QString m_requestedKey; // the key asked for and not yet delivered
    QString m_doneKey;      // the key of the last load that ended
    QString m_imageKey;     // the key m_image came under
    bool m_reduced = false; // m_image was read (or kept) only at its frame's size
    ThumbnailFrame m_frame;
    mutable QImage m_fitted;
    mutable qint64 m_fittedFrom = 0; // cacheKey() of the picture m_fitted was made from
    mutable ThumbnailFrame m_fittedFrame;
};
