#pragma once

#include "engine/models/Person.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>

class LibraryStore;
class QNetworkReply;

// Loads the cut-out cover faces of the persons a view shows, one entry per key (a cell's person id,
// or 0 for a single face). A face is fetched from the cover photo's cached preview, decoded and cut
// on a pool thread, and kept only while the view keeps its key. A load runs again only when the
// person's cover changes (its face, photo or box: an id the engine gives again is another face);
// the picture held meanwhile stays until the new result replaces it, an empty result included.
class FaceImageLoader : public QObject {
    Q_OBJECT
public:
    // `pixels`: the cut is scaled down (never up) so that its shorter side is at most this many
    // pixels, which keeps a cell's memory and its painting small.
    explicit FaceImageLoader(LibraryStore *store, int pixels, QObject *parent = nullptr);
    ~FaceImageLoader() override;

    // Asks for the face of `person` under `key`.
    void request(qint64 key, const Person &person);
    // The face under the key: null while none has arrived or when it could not be made.
    QImage image(qint64 key) const { return m_entries.value(key).image; }
    bool isLoading(qint64 key) const;
    bool holds(qint64 key) const { return m_entries.contains(key); }
    // Drops every other key, aborting its download.
    void keepOnly(const QSet<qint64> &keys);
    qsizetype keptCount() const { return m_entries.size(); }

    // Downloads started since the loader was made.
    qint64 requestCount() const { return m_requestCount; }

    // The picture in the bytes cut to the face box (see FaceThumbnail::cropRect) and bounded to
    // `pixels`; null when there is none. Runs on any thread.
    static QImage makeFace(const QByteArray &bytes, const QList<double> &bbox, int pixels);

signals:
    // The image of the key changed (a face arrived, or a load ended without one).
    void loaded(qint64 key);

private:
    struct Cover {
        qint64 faceId = 0;
        qint64 fileId = 0;
        QList<double> bbox;
        bool operator==(const Cover &) const = default;
    };
    struct Entry {
        Cover cover;
        quint64 serial = 0;
        QImage image;
        QPointer<QNetworkReply> reply;
        bool decoding = false;
    };
    void downloaded(qint64 key, quint64 serial, QNetworkReply *reply, const QList<double> &bbox);
    void finished(qint64 key, quint64 serial, const QImage &image);
    static void abort(Entry &entry);

    LibraryStore *m_store;
    int m_pixels;
    QHash<qint64, Entry> m_entries;
    quint64 m_serial = 0;
    qint64 m_requestCount = 0;
};
