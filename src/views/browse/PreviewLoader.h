#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QUrl>

class QNetworkReply;

// Downloads and decodes full-size photo previews by URL for the zoomable view and the loupe.
// One fetch per URL at a time; decoding runs off the UI thread. The decoded pictures of the URLs
// it is told to keep stay at hand (with a copy fitted to the view's size), so stepping to a photo
// fetched ahead shows it at once; everything else is dropped.
class PreviewLoader : public QObject {
    Q_OBJECT
public:
    enum class Priority { shown, ahead };

    struct Picture {
        QImage full;
        QImage fitted; // the full picture scaled to fit the fit size; null when none was set
        bool isNull() const { return full.isNull(); }
    };

    explicit PreviewLoader(QObject *parent = nullptr);
    ~PreviewLoader() override;

    // The device pixels a fitted copy fills; fetched pictures get one made while decoding.
    void setFitSize(const QSize &size) { m_fitSize = size; }
    QSize fitSize() const { return m_fitSize; }

    // The kept picture of the URL; null when there is none.
    Picture picture(const QUrl &url) const { return m_pictures.value(url); }
    bool isFetching(const QUrl &url) const { return m_jobs.contains(url); }
    // Starts fetching unless the picture is kept or on its way. A shown fetch goes ahead of the
    // fetches for later.
    void fetch(const QUrl &url, Priority priority);
    // Keeps the pictures and fetches of `urls`; drops the others, aborting their downloads.
    void keepOnly(const QSet<QUrl> &urls);

    // The picture in the bytes with its EXIF orientation applied, in a format that paints without
    // conversion, and its copy fitted into `fitSize` (none when empty); null when the bytes hold
    // none.
    static Picture decode(const QByteArray &bytes, const QSize &fitSize);

signals:
    // A fetch ended; the picture is null when the download or the decode failed.
    void loaded(const QUrl &url, const PreviewLoader::Picture &picture);

private:
    void downloaded(const QUrl &url, QNetworkReply *reply);

    QSize m_fitSize;
    QHash<QUrl, Picture> m_pictures;
    QHash<QUrl, QNetworkReply *> m_jobs; // the reply while downloading, null while decoding
    QSet<QUrl> m_kept; // fetched URLs are kept until the owner says otherwise
};
