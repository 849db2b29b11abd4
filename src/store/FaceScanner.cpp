/*
 * Analyses photos a few at a time and turns the faces found into the payload's people. scan()
 * starts the first photos and suspends; each finished() starts another, until the last one in
 * flight posts drained() and scan() goes on to cluster(). The counters, detections and open
 * downloads are shared by these coroutines without a lock, as only the analyser leaves the main
 * thread. scan() resets them at its start, so two scans of one object must not overlap.
 */
#include "store/FaceScanner.h"

#include "engine/EngineClient.h"
#include "platform/FaceDetector.h"

#include <QFuture>
#include <QImage>
#include <QNetworkReply>
#include <QtConcurrent>
#include <QtEndian>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroSignal>

#include <algorithm>
#include <memory>
#include <utility>

FaceScanner::FaceScanner(Analyser analyser, QObject *parent)
    : QObject(parent), m_analyser(analyser ? std::move(analyser) : Analyser(&FaceScanner::detect))
{
}

FaceScanner::~FaceScanner() = default;

// ---- The scan ----

QCoro::Task<FaceScanPayload> FaceScanner::scan(QList<Item> items, Progress progress, TaskHandle cancel)
{
    m_items = std::move(items);
    m_next = 0;
    m_done = 0;
    m_inFlight = 0;
    m_stopped = false;
    m_drainSent = false;
    m_detections.clear();
    m_progress = std::move(progress);
    m_cancel = cancel;

    // With ten items, six start here and finished() starts the other four as places come free.
    while (m_inFlight < maxConcurrent && m_next < m_items.size() && !m_stopped)
        addNextImage();
    // Without items nothing would emit drained() and the wait would never end.
    if (m_inFlight > 0)
        co_await qCoro(this, &FaceScanner::drained);

    QList<Detected> detections = std::exchange(m_detections, {});
    m_items.clear();
    m_progress = nullptr;
    // Asked again because m_stopped misses a cancel that came after the last photo finished.
    if (m_cancel.isCancelled())
        co_return FaceScanPayload();
    co_return makePayload(cluster(detections));
}

void FaceScanner::addNextImage()
{
    if (m_stopped || m_next >= m_items.size())
        return;
    const Item item = m_items.at(m_next++);
    // Counted before the call: analyse() may reach finished(), which counts down, without ever
    // suspending.
    ++m_inFlight;
    analyse(item); // reports through finished(); it never throws
}

QCoro::Task<> FaceScanner::analyse(Item item)
{
    QList<Detected> found;
    try {
        found = co_await detectFaces(item.fileId, item.url, minQuality);
    } catch (...) {
        found.clear(); // counts as a photo without faces
    }
    finished(std::move(found));
}

void FaceScanner::finished(QList<Detected> &&found)
{
    --m_inFlight;
    if (!m_stopped && m_cancel.isCancelled()) {
        m_stopped = true;
        // The photos still downloading end at once; their results are dropped.
        const QSet<QNetworkReply *> downloads = m_downloads;
        // Walks a copy, since abort() can resume detectFaces() at once, and that removes the reply
        // from m_downloads.
        for (QNetworkReply *reply : downloads)
            reply->abort();
    } else if (!m_stopped) {
        m_detections.append(std::move(found));
        ++m_done;
        if (m_progress)
            m_progress(m_done, m_items.size());
        addNextImage();
    }
    // Aborted photos can come through here nested in the loop above: with two left, they bring the
    // count to 0 and the outer call then sees 0 too. m_drainSent keeps the signal to one.
    if (m_inFlight == 0 && (m_stopped || m_next >= m_items.size()) && !m_drainSent) {
        m_drainSent = true;
        // Queued: the coordinator goes on from the event loop, never inside a photo's own call.
        QMetaObject::invokeMethod(this, &FaceScanner::drained, Qt::QueuedConnection);
    }
}

QCoro::Task<QList<FaceScanner::Detected>> FaceScanner::detectFaces(qint64 fileId, QUrl url, double minConfidence)
{
    QNetworkReply *raw = EngineClient::network().get(EngineClient::engineRequest(url));
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) { r->deleteLater(); });
    m_downloads.insert(raw);
    co_await reply.get();
    m_downloads.remove(raw);
    // The status is not looked at: an error page is no picture and yields no faces; nor does a body
    // cut off.
    if (m_stopped || EngineClient::transferFailed(*reply))
        co_return QList<Detected>();
    QByteArray bytes = reply->readAll();
    reply.reset();

    // Captures copies and not `this`, so the pool thread touches no scanner state.
    auto work = [analyser = m_analyser, fileId, bytes = std::move(bytes), minConfidence]() -> QList<Detected> {
        try {
            return analyser(fileId, bytes, minConfidence);
        } catch (...) {
            return {}; // a picture the detector chokes on has no faces
        }
    };
    // An abort no longer reaches the photo from here on: after a cancel its analysis still runs to
    // the end, scan() waits for it, and finished() drops the result.
    QFuture<QList<Detected>> running = QtConcurrent::run(std::move(work));
    QList<Detected> found = co_await running;
    co_return found;
}

QList<FaceScanner::Detected> FaceScanner::detect(qint64 fileId, const QByteArray &bytes, double minConfidence)
{
    QList<Detected> detections;
    const QImage image = FaceDetector::decode(bytes);
    for (FaceDetector::Face &face : FaceDetector::detect(image, minConfidence)) {
        const QRectF &box = face.box;
        detections.append({fileId, face.kind, {box.x(), box.y(), box.width(), box.height()}, face.quality,
                           std::move(face.print)});
    }
    return detections;
}

// ---- Grouping and the payload ----

QList<QList<FaceScanner::Detected>> FaceScanner::cluster(const QList<Detected> &detections)
{
    QList<QList<Detected>> groups;
    for (const Detected &face : detections) {
        const float threshold = face.kind == u"pet" ? petThreshold : humanThreshold;
        bool joined = false;
        for (QList<Detected> &group : groups) {
            // Only the first face is compared. If human face B is 0.3 from A, and C is 0.3 from B
            // but 0.6 from A, then A and B share a group and C starts another.
            const Detected &leader = group.constFirst();
            if (leader.kind != face.kind)
                continue;
            const float distance = FeaturePrinter::distance(leader.print, face.print);
            // Strict: a human face at exactly the threshold, or with a NaN distance, does not
            // join.
            if (threshold > distance) {
                group.append(face);
                joined = true;
                break;
            }
        }
        if (!joined)
            groups.append({face});
    }
    return groups;
}

FaceScanPayload::PersonGroup FaceScanner::personGroup(const QList<Detected> &group)
{
    FaceScanPayload::PersonGroup result;
    if (group.isEmpty())
        return result;
    result.kind = group.constFirst().kind;
    for (qsizetype i = 0; i < group.size(); ++i) {
        const Detected &face = group.at(i);
        // On a tie the earlier face stays the cover. The index fits result.faces too, as they are
        // appended in the group's order.
        if (face.quality > group.at(result.cover).quality)
            result.cover = i;
        result.faces.append({face.fileId, face.kind, face.bbox, face.quality, embeddingText(face.print)});
    }
    return result;
}

FaceScanPayload FaceScanner::makePayload(const QList<QList<Detected>> &groups)
{
    FaceScanPayload payload;
    for (const QList<Detected> &group : groups) {
        if (!group.isEmpty())
            payload.people.append(personGroup(group));
    }
    return payload;
}

QString FaceScanner::embeddingText(const FeaturePrint &print)
{
    const QList<float> values = embeddingFloats(print);
    // Left uninitialized because the loop fills every byte: two floats make 8 bytes, then 12
    // base64 characters.
    QByteArray bytes(values.size() * qsizetype(sizeof(float)), Qt::Uninitialized);
    for (qsizetype i = 0; i < values.size(); ++i)
        qToLittleEndian(values.at(i), bytes.data() + i * qsizetype(sizeof(float)));
    return QString::fromLatin1(bytes.toBase64());
}

#include "moc_FaceScanner.cpp"
