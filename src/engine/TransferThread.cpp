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
// Takers handed to the pool and not started yet; counted once each is in the pool's queue.
QMutex waitingMutex;
int waitingForPool = 0;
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
        const auto body = std::make_shared<Body>();
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, body] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid())
                body->announced(reply, length.toLongLong());
        });
        QObject::connect(reply, &QIODevice::readyRead, reply, [reply, body] { body->takeAvailable(reply); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, read, reply, body, take] {
            m_replies.remove(read);
            body->takeAvailable(reply);
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            std::optional<EngineReply> answer;
            QString failure;
            // A body cut off after the status is no reply: nothing of it is decoded.
            if (!body->failure.isEmpty())
                failure = body->failure;
            else if (!EngineClient::transferFailed(*reply))
                answer = EngineReply{status.toInt(), std::move(body->bytes)};
            else
                failure = reply->errorString();
            reply->deleteLater();
            const QMutexLocker queued(&waitingMutex);
            QThreadPool::globalInstance()->start([take, answer, failure]() mutable {
                {
                    const QMutexLocker started(&waitingMutex);
                    --waitingForPool;
                }
                take(std::move(answer), failure);
                inFlight.fetchAndSubAcquire(1);
            });
            ++waitingForPool;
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
    // One reply's body in one buffer, within the client's reply limit. The length a reply announces
    // is only a hint: the buffer is reserved for it up to a first share and grows as bytes come, so
    // that a length no engine sends costs nothing before its bytes do. Past the limit, or when
    // memory runs out, the read ends with the failure said.
    struct Body {
        QByteArray bytes;
        QString failure;

        static constexpr qsizetype firstReserve = 64 << 20;

        void announced(QNetworkReply *reply, qint64 length)
        {
            if (!failure.isEmpty())
                return;
            if (length > EngineClient::replyLimit)
                return fail(reply, EngineClient::replyTooLarge());
            grow(reply, std::min<qint64>(length, firstReserve));
        }

        // Appends what has arrived straight into the buffer.
        void takeAvailable(QNetworkReply *reply)
        {
            const qint64 available = reply->bytesAvailable();
            if (available <= 0 || !failure.isEmpty())
                return;
            const qsizetype at = bytes.size();
            if (at + available > EngineClient::replyLimit)
                return fail(reply, EngineClient::replyTooLarge());
            if (bytes.capacity() < at + available
                && !grow(reply, std::min<qint64>(std::max<qint64>(at + available, 2 * bytes.capacity()), EngineClient::replyLimit)))
                return;
            bytes.resize(at + qsizetype(available));
            const qint64 read = reply->read(bytes.data() + at, available);
            bytes.resize(at + qsizetype(std::max<qint64>(0, read)));
        }

    private:
        bool grow(QNetworkReply *reply, qint64 capacity)
        {
            if (capacity <= bytes.capacity())
                return true;
            try {
                bytes.reserve(qsizetype(capacity));
                return true;
            } catch (const std::bad_alloc &) {
                fail(reply, QStringLiteral("there is not enough memory for the engine's reply"));
                return false;
            }
        }

        void fail(QNetworkReply *reply, const QString &why)
        {
            failure = why;
            bytes = QByteArray();
            reply->abort(); // finishes the read, which hands on the failure
        }
    };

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

int TransferThread::takersWaiting()
{
    const QMutexLocker lock(&waitingMutex);
    return waitingForPool;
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
