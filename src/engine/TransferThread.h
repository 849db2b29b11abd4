#pragma once

#include "engine/EngineClient.h"

#include <QNetworkRequest>
#include <QString>

#include <functional>
#include <optional>

// Plain reads whose replies can hold a whole library are sent from a thread of their own, with its
// own network access: the body is taken there into one buffer (sized by the reply's length when
// it gives one) and never passes through the UI thread. What the caller makes of it runs on a
// pool thread. One thread for the process, made at the first read.
namespace TransferThread {

// What came of one read: the reply, or no HTTP reply at all and the transfer's error text.
using Taker = std::function<void(std::optional<EngineReply> reply, const QString &failure)>;

// One read, to abort it by; 0 is none.
using Read = quint64;

// Each kind of read has its own network access, and so its own connections to the engine: a page
// of pictures being fetched never holds up a library's photos or a caption, nor the other way round.
enum class Lane { documents, pictures };

// Whether a read whose answer did not come whole is read again, as EngineClient sends its requests
// again (EngineClient::resendBound), before its taker gets the failure.
enum class Repeats { no, untilAnswered };

// Sends the GET; `take` runs on a pool thread once the whole body is in, or the transfer failed.
Read get(const QNetworkRequest &request, Taker take, Lane lane = Lane::documents, Repeats repeats = Repeats::no);

// Aborts the read if it is still out or waits to be sent again; its taker gets the failure. A read
// already over is let be.
void abort(Read read);

// Reads sent whose taker has not returned yet.
int readsInFlight();
// Of those, the ones whose transfer ended and whose taker waits for a pool thread to start it.
int takersWaiting();

// Aborts every read still out, as its transfer timeout would; each one's taker gets the failure.
void abortAll();

// Ends the thread and its network access once nothing waits for a reply any more: with
// EngineClient::releaseNetwork, and in any case when the application object goes.
void release();

} // namespace TransferThread
