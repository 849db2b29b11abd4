#include "engine/TransferThread.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <memory>

namespace {

QAtomicInt inFlight;

// The reads in flight and their network access; lives on the transfer thread.
class Transfers : public QObject {
public:
    void start(const QNetworkRequest &request, const TransferThread::Taker &take)
    {
        if (!m_network) {
            m_network = new QNetworkAccessManager(this);
            m_network->setTransferTimeout(int(EngineClient::requestTimeout.count()));
            m_network->setAutoDeleteReplies(false);
        }
        QNetworkReply *reply = m_network->get(request);
        const auto body = std::make_shared<QByteArray>();
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, body] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > body->capacity())
                body->reserve(qsizetype(length.toLongLong()));
        });
        QObject::connect(reply, &QIODevice::readyRead, reply, [reply, body] { takeAvailable(reply, *body); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, body, take] {
            takeAvailable(reply, *body);
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            std::optional<EngineReply> answer;
            QString failure;
            if (status.isValid())
                answer = EngineReply{status.toInt(), std::move(*body)};
            else
                failure = reply->errorString();
            reply->deleteLater();
            QThreadPool::globalInstance()->start([take, answer, failure]() mutable {
                take(std::move(answer), failure);
                inFlight.fetchAndSubAcquire(1);
            });
        });
    }

    void abortAll()
    {
        if (m_network) {
            for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>())
                reply->abort();
        }
    }

private:
    // Appends what has arrived straight into the one buffer.
    static void takeAvailable(QNetworkReply *reply, QByteArray &body)
    {
        const qint64 available = reply->bytesAvailable();
        if (available <= 0)
            return;
        const qsizetype at = body.size();
        if (body.capacity() < at + available)
            body.reserve(std::max<qsizetype>(at + available, 2 * body.capacity()));
        body.resize(at + qsizetype(available));
        const qint64 read = reply->read(body.data() + at, available);
        body.resize(at + qsizetype(std::max<qint64>(0, read)));
    }

    QNetworkAccessManager *m_network = nullptr;
};

struct Running {
    QThread thread;
    Transfers *transfers = nullptr;
};

QMutex runningMutex;
Running *running = nullptr;

} // namespace

void TransferThread::get(const QNetworkRequest &request, Taker take)
{
    Transfers *transfers = nullptr;
    {
        const QMutexLocker lock(&runningMutex);
        if (!running) {
            running = new Running;
            running->thread.setObjectName(QStringLiteral("engine transfers"));
            running->transfers = new Transfers;
            running->transfers->moveToThread(&running->thread);
            running->thread.start();
            // Ended with the application object at the latest: a thread still running when the
            // process tears Qt down could take the process with it.
            qAddPostRoutine(TransferThread::release);
        }
        transfers = running->transfers;
    }
    inFlight.fetchAndAddRelease(1);
    QMetaObject::invokeMethod(
        transfers, [transfers, request, take = std::move(take)] { transfers->start(request, take); }, Qt::QueuedConnection);
}

int TransferThread::readsInFlight()
{
    return inFlight.loadAcquire();
}

void TransferThread::abortAll()
{
    const QMutexLocker lock(&runningMutex);
    if (running) {
        Transfers *transfers = running->transfers;
        QMetaObject::invokeMethod(transfers, [transfers] { transfers->abortAll(); }, Qt::BlockingQueuedConnection);
    }
}

void TransferThread::release()
{
    const QMutexLocker lock(&runningMutex);
    if (!running)
        return;
    // Deleted on its own thread, with its network access and any read still out.
    Transfers *transfers = running->transfers;
    QMetaObject::invokeMethod(transfers, [transfers] { delete transfers; }, Qt::BlockingQueuedConnection);
    running->thread.quit();
    running->thread.wait();
    delete running;
    running = nullptr;
}
