#include "engine/TransferThread.h"

#include "engine/EngineAbsence.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace {

QAtomicInt inFlight;
// Takers handed to the pool and not started yet; counted once each is in the pool's queue.
QMutex waitingMutex;
int waitingForPool = 0;
QAtomicInteger<quint64> lastRead;

// The reads in flight and their network access; lives on the transfer thread.
class Transfers : public QObject {
public:
    ~Transfers() override
    {
        // Reads waiting to be sent again end with their last failure.
        for (const std::function<void()> &fail : std::as_const(m_pausing))
            fail();
    }

    void start(TransferThread::Read read, const QNetworkRequest &request, const TransferThread::Taker &take,
               TransferThread::Lane lane, TransferThread::Repeats repeats)
    {
        send(read, request, take, lane, repeats == TransferThread::Repeats::untilAnswered ? std::make_shared<Tries>() : nullptr);
    }

    void abort(TransferThread::Read read)
    {
        if (QNetworkReply *reply = m_replies.value(read)) {
            m_aborted.insert(read);
            reply->abort();
        } else if (const std::function<void()> fail = m_pausing.take(read)) {
            fail();
        }
    }

    void abortAll()
    {
        for (auto it = m_replies.cbegin(); it != m_replies.cend(); ++it)
            m_aborted.insert(it.key());
        for (QNetworkAccessManager *network : m_networks) {
            if (network) {
                for (QNetworkReply *reply : network->findChildren<QNetworkReply *>())
                    reply->abort();
            }
        }
        for (const std::function<void()> &fail : std::exchange(m_pausing, {}))
            fail();
    }

private:
    // The tries of a read that is read again until its answer comes (EngineClient::resendBound).
    struct Tries {
        QElapsedTimer sinceFailure;
        std::chrono::milliseconds pause = EngineClient::firstResendPause;
        bool reachedEngine = false;

        // Counts the failed try in; whether another one is due.
        bool another(const QNetworkReply &reply)
        {
            reachedEngine = reachedEngine || EngineClient::mayHaveReachedEngine(reply);
            if (!sinceFailure.isValid())
                sinceFailure.start();
            return EngineClient::answerMayComeOnRepeat(reply) && reachedEngine
                   && sinceFailure.elapsed() + pause.count() <= EngineClient::resendBound().count();
        }
    };

    static void hand(const TransferThread::Taker &take, std::optional<EngineReply> answer, const QString &failure)
    {
        const QMutexLocker queued(&waitingMutex);
        QThreadPool::globalInstance()->start([take, answer = std::move(answer), failure]() mutable {
            {
                const QMutexLocker started(&waitingMutex);
                --waitingForPool;
            }
            take(std::move(answer), failure);
            inFlight.fetchAndSubAcquire(1);
        });
        ++waitingForPool;
    }

    void send(TransferThread::Read read, const QNetworkRequest &request, const TransferThread::Taker &take,
              TransferThread::Lane lane, const std::shared_ptr<Tries> &tries)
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
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, read, reply, body, take, request, lane, tries] {
            m_replies.remove(read);
            const bool aborted = m_aborted.remove(read);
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
            if (!answer && !aborted && !EngineClient::mayHaveReachedEngine(*reply))
                EngineAbsence::noticed(request.url());
            const bool again = !answer && body->failure.isEmpty() && tries && !aborted && tries->another(*reply);
            reply->deleteLater();
            if (!again)
                return hand(take, std::move(answer), failure);
            const std::chrono::milliseconds pause = tries->pause;
            tries->pause = std::min(2 * pause, EngineClient::longestResendPause);
            m_pausing.insert(read, [take, failure] { hand(take, std::nullopt, failure); });
            QTimer::singleShot(pause, this, [this, read, request, take, lane, tries] {
                if (m_pausing.remove(read))
                    send(read, request, take, lane, tries);
            });
        });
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
    QSet<TransferThread::Read> m_aborted; // of those, the ones asked to end
    QHash<TransferThread::Read, std::function<void()>> m_pausing; // waiting to be sent again: each one's failing
};

struct Running {
    QThread thread;
    Transfers *transfers = nullptr;
};

QMutex runningMutex;
Running *running = nullptr;

} // namespace

TransferThread::Read TransferThread::get(const QNetworkRequest &request, Taker take, Lane lane, Repeats repeats)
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
        transfers, [transfers, read, request, take = std::move(take), lane, repeats] { transfers->start(read, request, take, lane, repeats); },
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
