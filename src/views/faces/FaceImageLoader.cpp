/*
 * Fetches cover photos from the engine, cuts the face out of each on a worker thread and keeps the
 * result per key. A request goes through downloaded, makeFace and finished, which stores the image
 * and emits loaded. Each accepted request gets a new serial, and later steps drop their result
 * when the entry is gone or has another serial.
 */
#include "views/faces/FaceImageLoader.h"

#include "engine/EngineClient.h"
#include "platform/FaceDetector.h"
#include "store/LibraryStore.h"
#include "views/faces/FaceThumbnail.h"

#include <QFutureWatcher>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent>

namespace {
constexpr int transferTimeoutMs = 30000;
}

FaceImageLoader::FaceImageLoader(LibraryStore *store, int pixels, QObject *parent)
    : QObject(parent), m_store(store), m_pixels(pixels)
{
}

FaceImageLoader::~FaceImageLoader()
{
    // The replies come from the shared network object, so they don't end with this loader by
    // themselves.
    for (Entry &entry : m_entries)
        abort(entry);
}

void FaceImageLoader::abort(Entry &entry)
{
    if (QNetworkReply *reply = entry.reply) {
        // abort() emits finished at once, so without disconnecting first it would call downloaded
        // for a request that was given up.
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
    entry.reply = nullptr;
}

bool FaceImageLoader::isLoading(qint64 key) const
{
    const auto it = m_entries.constFind(key);
    return it != m_entries.cend() && (it->reply || it->decoding);
}

void FaceImageLoader::request(qint64 key, const Person &person)
{
    const Cover cover{person.coverFaceId, person.coverFileId, person.coverBbox};
    auto it = m_entries.find(key);
    // An unchanged cover is not asked for again, even if it failed. Otherwise a view that repaints
    // on loaded would request a broken picture over and over.
    if (it != m_entries.end() && it->cover == cover)
        return;
    if (it == m_entries.end())
        it = m_entries.insert(key, Entry{});
    Entry &entry = *it;
    abort(entry);
    entry.cover = cover;
    // Counted across all keys: if a key is dropped at serial 3 and requested again, it gets a
    // higher one, and the old decode no longer matches.
    entry.serial = ++m_serial;
    entry.decoding = false;
    if (person.coverFileId <= 0) {
        // No cover photo: the placeholder, and nothing is asked.
        if (!entry.image.isNull()) {
            entry.image = QImage();
            emit loaded(key);
        }
        return;
    }
    const QUrl url = EngineClient(m_store->engineBaseURL()).cacheURL(person.coverFileId, 0);
    QNetworkRequest request = EngineClient::engineRequest(url);
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply *reply = EngineClient::network().get(request);
    ++m_requestCount;
    entry.reply = reply;
    const quint64 serial = entry.serial;
    const QList<double> bbox = person.coverBbox;
    connect(reply, &QNetworkReply::finished, this, [this, key, serial, reply, bbox] { downloaded(key, serial, reply, bbox); });
}

void FaceImageLoader::downloaded(qint64 key, quint64 serial, QNetworkReply *reply, const QList<double> &bbox)
{
    reply->deleteLater();
    const auto it = m_entries.find(key);
    if (it == m_entries.end() || it->serial != serial)
        return;
    // Cleared before anything else happens, since the reply is already due for deletion and abort
    // must not touch it later.
    it->reply = nullptr;
    // The status is not looked at: an error page is no picture and ends as the placeholder. A body
    // cut off is no picture either.
    if (EngineClient::transferFailed(*reply)) {
        finished(key, serial, QImage());
        return;
    }
    const QByteArray bytes = reply->readAll();
    it->decoding = true;
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key, serial] {
        watcher->deleteLater();
        finished(key, serial, watcher->result());
    });
    const int pixels = m_pixels;
    // The worker gets copies and no pointer to the loader, so it may outlast it.
    watcher->setFuture(QtConcurrent::run([bytes, bbox, pixels] { return makeFace(bytes, bbox, pixels); }));
}

void FaceImageLoader::finished(qint64 key, quint64 serial, const QImage &image)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end() || it->serial != serial)
        return; // dropped or superseded meanwhile
    it->decoding = false;
    it->image = image;
    // Also emitted for a null image, so a failure is announced too.
    emit loaded(key);
}

void FaceImageLoader::keepOnly(const QSet<qint64> &keys)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (keys.contains(it.key())) {
            ++it;
            continue;
        }
        // A decode already running isn't stopped; finished discards its result because the key is
        // gone.
        abort(*it);
        it = m_entries.erase(it);
    }
}

QImage FaceImageLoader::makeFace(const QByteArray &bytes, const QList<double> &bbox, int pixels)
{
    const QImage picture = FaceDetector::decode(bytes);
    if (picture.isNull())
        return {};
    const QRect cut = FaceThumbnail::cropRect(picture.size(), bbox);
    if (cut.isEmpty())
        return {};
    QImage face = picture.copy(cut);
    if (face.isNull())
        return {};
    const int shorter = std::min(face.width(), face.height());
    // Only shrinks, measured by the shorter side: a 400 x 300 cut with pixels = 150 becomes 200 x
    // 150. Zero or less keeps the full size.
    if (pixels > 0 && shorter > pixels)
        face = face.scaled(face.size() * (double(pixels) / shorter), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return face;
}

#include "moc_FaceImageLoader.cpp"
