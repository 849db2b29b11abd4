#pragma once

#include "engine/models/FaceScanPayload.h"
#include "platform/FeaturePrinter.h"
#include "store/TaskHandle.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <functional>

class QNetworkReply;

// Finds human and pet faces in photos on this computer and groups them into people and pets.
//
// One scanner serves one scan. Its coordinating loop runs on the main thread, where the shared
// network manager lives: it keeps at most maxConcurrent photos in flight, downloads them
// asynchronously, and has each one decoded, searched for faces and printed on a pool thread, so
// the window never waits. Results are taken in the order the photos finish.
class FaceScanner : public QObject {
    Q_OBJECT
public:
    static constexpr float humanThreshold = 0.4f;
    static constexpr float petThreshold = 0.5f;
    static constexpr double minQuality = 0.5;
    static constexpr int maxConcurrent = 6;

    // One accepted face.
    struct Detected {
        qint64 fileId = 0;
        QString kind;       // "human" or "pet"
        QList<double> bbox; // x, y, width, height: fractions, origin top-left, unclipped
        double quality = 0;
        FeaturePrint print;
    };

    // A photo to analyse and where its preview is fetched.
    struct Item {
        qint64 fileId = 0;
        QUrl url;
    };

    // Finds the faces in one downloaded picture, at or above the confidence; runs on a pool thread,
    // so it must own everything it touches. Empty for bytes that are no picture.
    using Analyser = std::function<QList<Detected>(qint64 fileId, const QByteArray &bytes, double minConfidence)>;
    // Told (done, total) on the main thread after each analysed photo.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    // Without an analyser: FaceDetector's.
    explicit FaceScanner(Analyser analyser = {}, QObject *parent = nullptr);
    ~FaceScanner() override;

    // Analyses every item and groups the faces found. Never fails: a photo that can't be fetched or
    // read adds no faces. Once `cancel` is cancelled (seen at each finished photo and at the end)
    // the photos still in flight are dropped and the payload has no people.
    QCoro::Task<FaceScanPayload> scan(QList<Item> items, Progress progress, TaskHandle cancel);

    // Fetches one photo and finds its faces; empty on any failure.
    QCoro::Task<QList<Detected>> detectFaces(qint64 fileId, QUrl url, double minConfidence);

    // FaceDetector's faces of the picture as detections.
    static QList<Detected> detect(qint64 fileId, const QByteArray &bytes, double minConfidence);

    // Greedy leader grouping in one pass: a face joins the first group of its kind whose first
    // face is nearer than the kind's threshold, else starts a group. Leaders are never replaced.
    static QList<QList<Detected>> cluster(const QList<Detected> &detections);
    static FaceScanPayload makePayload(const QList<QList<Detected>> &groups);
    static FaceScanPayload::PersonGroup personGroup(const QList<Detected> &group);
    // The print's values as 32-bit floats.
    static QList<float> embeddingFloats(const FeaturePrint &print) { return print; }
    // Those floats little-endian, in base64.
    static QString embeddingText(const FeaturePrint &print);

signals:
    // The last photo in flight has ended and no more will start.
    void drained();

private:
    // Starts the analysis of the next item not yet started, if any.
    void addNextImage();
    QCoro::Task<> analyse(Item item);
    void finished(QList<Detected> &&found);

    Analyser m_analyser;
    // State of the running scan, touched by the coordinating loop on the main thread only.
    QList<Item> m_items;
    qsizetype m_next = 0;
    qint64 m_done = 0;
    int m_inFlight = 0;
    bool m_stopped = false;
    bool m_drainSent = false;
    QList<Detected> m_detections;
    Progress m_progress;
    TaskHandle m_cancel;
    QSet<QNetworkReply *> m_downloads;
};
