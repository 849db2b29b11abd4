#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QUrl>

#include <functional>
#include <memory>

namespace PictureDownload {
class Inbox;
}
class QPainter;
class QPainterPath;
class QRect;

// The previews of one view that shows many small squares (group cards, the group strip, the
// inspector's siblings): each URL is fetched whole from the engine off the UI thread and decoded
// there, already scaled to fill its square (QImageReader::setScaledSize), so a cell holds only the
// pixels it paints and the UI thread only receives them. A view asks for the cells on screen and lets the others go; nothing is shared with
// other views.
class AsyncImage : public QObject {
    Q_OBJECT
public:
    // Produces a picture without the network (tests, benchmarks): called on the UI thread.
    using Source = std::function<QImage(const QUrl &url, const QSize &pixels)>;

    explicit AsyncImage(QObject *parent = nullptr);
    ~AsyncImage() override;

    void setSource(Source source) { m_source = std::move(source); }

    // The decoded picture of the URL, null until it has arrived (or when it could not be had).
    QImage image(const QUrl &url) const { return m_images.value(url); }
    bool isLoading(const QUrl &url) const { return m_loading.contains(url); }
    // Starts loading the URL at a size that fills `pixels` unless it is on its way or loaded at
    // least that large (a smaller picture stays shown until the new one arrives).
    void request(const QUrl &url, const QSize &pixels);
    // Keeps the pictures and loads of `urls`; the rest are dropped and their downloads stopped.
    void keepOnly(const QSet<QUrl> &urls);
    qsizetype keptCount() const { return m_images.size() + m_loading.size(); }

    // The bytes' picture, scaled while read so that it covers `pixels` (aspect kept), with its EXIF
    // orientation applied; null when the bytes hold none.
    static QImage decodeFilling(const QByteArray &bytes, const QSize &pixels);
    // Paints the picture centred over the cell, covering it and cut to `shape` (inside any clip
    // already set); a faint grey shape while there is no picture.
    static void paintFilling(QPainter &painter, const QPainterPath &shape, const QRect &cell, const QImage &image);

    static constexpr int transferTimeoutMs = 30000;

signals:
    void loaded(const QUrl &url);

private:
    struct Load {
        quint64 serial = 0;
        quint64 read = 0; // the download, while it runs
        QSize pixels;
    };
    void decoded(const QUrl &url, quint64 serial, const QImage &image);

    Source m_source;
    std::shared_ptr<PictureDownload::Inbox> m_inbox;
    QHash<QUrl, QImage> m_images;
    QHash<QUrl, Load> m_loading;
    QHash<QUrl, QSize> m_decodedFor; // the cell size each picture was decoded for
    QSet<QUrl> m_failed; // not asked again until dropped
    quint64 m_serial = 0;
};
