#pragma once

#include "engine/TransferThread.h"

#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

// The downloads of the picture loaders that keep one engine request per URL. They are sent from the
// transfer thread and read, decoded and scaled on a pool thread: the UI thread only hears of the
// picture.
namespace PictureDownload {

using Read = TransferThread::Read;

// Where a loader's pool work hands its results back: queued to the loader's thread, and only while
// the loader is there. A loader closes its inbox as it goes; what was handed in before is dropped
// with the loader's other events.
class Inbox {
public:
    explicit Inbox(QObject *receiver) : m_receiver(receiver) {}

    template <class Call>
    void post(Call &&call)
    {
        const QMutexLocker lock(&m_mutex);
        if (m_receiver)
            QMetaObject::invokeMethod(m_receiver, std::forward<Call>(call), Qt::QueuedConnection);
    }
    void close()
    {
        const QMutexLocker lock(&m_mutex);
        m_receiver = nullptr;
    }

private:
    QMutex m_mutex;
    QObject *m_receiver;
};

// The engine's answer on a pool thread: its status and body, or none when no HTTP reply came.
using Take = std::function<void(std::optional<EngineReply> reply)>;

// Starts fetching the engine's picture at the URL; the read gives up after `timeoutMs`.
Read start(const QUrl &url, int timeoutMs, QNetworkRequest::Priority priority, Take take);

// Stops a download nobody waits for any more; its taker still runs, with no reply.
void drop(Read read);

// Keeps the entries of `urls`; every other one goes, and its download with it. An entry's `read`
// is its download while it runs, else 0.
template <typename Entry>
void keepOnly(QHash<QUrl, Entry> &entries, const QSet<QUrl> &urls)
{
    for (auto it = entries.begin(); it != entries.end();) {
        if (urls.contains(it.key())) {
            ++it;
            continue;
        }
        drop(it->read);
        it = entries.erase(it);
    }
}

// Stops every entry's download still running (a loader going away).
template <typename Entry>
void dropAll(const QHash<QUrl, Entry> &entries)
{
    for (const Entry &entry : entries)
        drop(entry.read);
}

} // namespace PictureDownload
