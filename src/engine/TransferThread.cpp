#include "engine/TransferThread.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QHash>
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
QAtomicInteger<quint64> lastRead;

// The reads in flight and their network access; lives on the transfer thread.
class Transfers : public QObject {
public:
    void start(TransferThread::Read read, const QNetworkRequest &request, const TransferThread::Taker &take,
               TransferThread::Lane lane)
    {
        QNetworkAccessManager *&network = m_networks[lane == TransferThread::Lane::pictures ? 1 : 0];
        if (!network) {
            network = new QNetworkAccessManager(this);
            network->setTransferTimeout(int(EngineClient::requestTimeout.count()));
            network->setAutoDeleteReplies(false);
        }
        QNetworkReply *reply = network->get(request);
        m_replies.insert(read, reply);
        const auto body = std::make_shared<QByteArray>();
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, body] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > body->capacity())
                body->reserve(qsizetype(length.toLongLong()));
        });
        QObject::connect(reply, &QIODevice::readyRead, reply, [reply, body] { takeAvailable(reply, *body); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, read, reply, body, take] {
            m_replies.remove(read);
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

    void abort(TransferThread::Read read)
    {
        if (QNetworkReply *reply = m_replies.value(read))
            reply->abort();
    }

    void abortAll()
    {
        for (QNetworkAccessManager *network : m_networks) {
            if (network) {
                for (QNetworkReply *reply : network->findChildren<QNetworkReply *>())
                    reply->abort();
            }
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

    QNetworkAccessManager *m_networks[2] = {nullptr, nullptr}; // one per lane
    QHash<TransferThread::Read, QNetworkReply *> m_replies; // the reads still out
};

struct Running {
    QThread thread;
    Transfers *transfers = nullptr;
};

QMutex runningMutex;
Running *running = nullptr;

} // namespace

TransferThread::Read TransferThread::get(const QNetworkRequest &request, Taker take, Lane lane)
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
    const Read read = lastRead.fetchAndAddRelaxed(1) + 1;
    QMetaObject::invokeMethod(
        transfers, [transfers, read, request, take = std::move(take), lane] { transfers->start(read, request, take, lane); },
        Qt::QueuedConnection);
    return read;
}

void TransferThread::abort(Read read)
{
    const QMutexLocker lock(&runningMutex);
    if (running && read != 0) {
        Transfers *transfers = running->transfers;
        QMetaObject::invokeMethod(transfers, [transfers, read] { transfers->abort(read); }, Qt::QueuedConnection);
    }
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
