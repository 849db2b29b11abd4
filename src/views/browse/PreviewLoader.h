#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QUrl>

#include <memory>

namespace PictureDownload {
class Inbox;
}

// Downloads and decodes full-size photo previews by URL for the zoomable view and the loupe.
// One fetch per URL at a time; downloading and decoding run off the UI thread. With a fit size, a copy that fits
// the view is decoded beside the full picture (the decoder scales while it reads, so it is ready
// first) and handed over at once; the full picture follows. The pictures of the URLs it is told to
// keep stay at hand, so stepping to a photo fetched ahead shows it at once; the rest is dropped.
class PreviewLoader : public QObject {
    Q_OBJECT
public:
    enum class Priority { shown, ahead };

    struct Picture {
        QImage full;    // null until decoded
        QImage fitted;  // the picture fitted into the fit size; null when none was asked for
        QSize fullSize; // of the full picture, known with either image
        bool isNull() const { return full.isNull() && fitted.isNull(); }
        bool isComplete() const { return !full.isNull(); }
    };

    explicit PreviewLoader(QObject *parent = nullptr);
    ~PreviewLoader() override;

    // The device pixels a fitted copy fills; fetches started from now on make one.
    void setFitSize(const QSize &size) { m_fitSize = size; }
    QSize fitSize() const { return m_fitSize; }

    // The kept picture of the URL, complete or not yet; null when there is none.
    Picture picture(const QUrl &url) const { return m_pictures.value(url); }
    bool isFetching(const QUrl &url) const { return m_jobs.contains(url); }
    // Starts fetching unless the picture is kept or on its way. A shown fetch goes ahead of the
    // fetches for later.
    void fetch(const QUrl &url, Priority priority);
    // Keeps the pictures and fetches of `urls`; drops the others, aborting their downloads.
    void keepOnly(const QSet<QUrl> &urls);

    // The picture in the bytes with its EXIF orientation applied, in a format that paints without
    // conversion; null when the bytes hold none.
    static QImage decodeFull(const QByteArray &bytes);
    // The same picture fitted into `fitSize`, read at a reduced scale; `fullSize` gets the size of
    // the full picture.
    static QImage decodeFitted(const QByteArray &bytes, const QSize &fitSize, QSize *fullSize);

signals:
    // A fetch has a picture to show (first the fitted copy, then the complete picture), or failed
    // (a null picture).
    void loaded(const QUrl &url, const PreviewLoader::Picture &picture);

private:
    struct Job {
        quint64 serial = 0;
        quint64 read = 0; // the download, while it runs
        Picture picture;
        int decodesLeft = 0;
    };

    void decoded(const QUrl &url, quint64 serial, const QImage &image, const QSize &fullSize, bool fitted);

    QSize m_fitSize;
    QHash<QUrl, Picture> m_pictures;
    QHash<QUrl, Job> m_jobs;
    QSet<QUrl> m_kept; // fetched URLs are kept until the owner says otherwise
    quint64 m_serial = 0;
    std::shared_ptr<PictureDownload::Inbox> m_inbox;
};
