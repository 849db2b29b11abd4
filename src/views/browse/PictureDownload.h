#pragma once

#include <QHash>
#include <QNetworkRequest>
#include <QSet>
#include <QUrl>

class QNetworkReply;
class QObject;

// The downloads of the picture loaders that keep one engine request per URL.
namespace PictureDownload {

// Starts fetching the engine's picture at the URL; the reply gives up after `timeoutMs`.
QNetworkReply *start(const QUrl &url, int timeoutMs, QNetworkRequest::Priority priority);

// Stops a download nobody waits for any more: aborted and freed without `receiver` hearing of it.
void drop(QNetworkReply *reply, QObject *receiver);

// Keeps the entries of `urls`; every other one goes, and its download with it. An entry's `reply`
// is its download while it runs, else null.
template <typename Entry>
void keepOnly(QHash<QUrl, Entry> &entries, const QSet<QUrl> &urls, QObject *receiver)
{
    for (auto it = entries.begin(); it != entries.end();) {
        if (urls.contains(it.key())) {
            ++it;
            continue;
        }
        if (it->reply)
            drop(it->reply, receiver);
        it = entries.erase(it);
    }
}

// Stops every entry's download still running (a loader going away).
template <typename Entry>
void dropAll(const QHash<QUrl, Entry> &entries, QObject *receiver)
{
    for (const Entry &entry : entries) {
        if (entry.reply)
            drop(entry.reply, receiver);
    }
}

} // namespace PictureDownload
