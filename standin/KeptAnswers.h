#pragma once

#include "Reply.h"
#include "WriteKey.h"

#include <QByteArray>
#include <QString>

#include <optional>

class Catalog;
struct Request;

// The answers of write requests kept under their Idempotency-Key (table kept_answers): a repeat of a
// request, which the network may send again after it was applied (Qt does when the connection
// closes before the answer's head came), is answered with the answer the request got and changes
// nothing. A write keeps its answer inside the transaction that makes its change, so that an engine
// killed after the change and before the answer still knows it. Only answers of 2xx are kept: a
// refusal changed nothing, and a repeat of it is harmless.
//
// Keys are kept for a day and the newest 100,000 of them: every keep drops what passed either bound
// at the old end, a few rows at a time, so that the table never holds more.
namespace KeptAnswers {

inline constexpr qint64 keptSeconds = 24 * 60 * 60;
inline constexpr qint64 keptAtMost = 100'000;
// The longest key taken (the header's value, without its quotes).
inline constexpr qsizetype maxKeyLength = 255;

struct Bounds
{
    qint64 seconds = keptSeconds;
    qint64 count = keptAtMost;
};

// The key a request came with, from its Idempotency-Key header: a Structured Field string
// ("...", with \" and \\ escapes) or the bare text; printable ASCII only. Empty with *problem set
// when the header is there but holds no usable key; empty without a problem when there is none.
QString keyOf(const Request &request, QString *problem);
// What the request is, for telling a repeat from another request under the same key: its method,
// path, query and body.
QByteArray fingerprintOf(const Request &request);

struct Found
{
    enum class Kind { none, answer, otherRequest };
    Kind kind = Kind::none;
    Reply answer; // the kept answer, for Kind::answer
};
// What the catalog keeps under the key: nothing (none, or older than the bound), the answer of the
// same request, or the sign that another request came with it.
Found find(Catalog &catalog, const WriteKey &key, qint64 now, const Bounds &bounds = {});
Found find(Catalog &catalog, const WriteKey &key);

// Inside the caller's write: keeps the answer under the key (nothing without a key, or for an answer
// outside 2xx) and drops what passed the bounds. False when the catalog refused it, which fails the
// write.
bool keep(Catalog &catalog, const WriteKeyPtr &key, const Reply &answer, qint64 now, const Bounds &bounds = {});
bool keep(Catalog &catalog, const WriteKeyPtr &key, const Reply &answer);

// Drops every key older than the time bound, in one write of its own (at start).
bool dropExpired(Catalog &catalog, qint64 now, const Bounds &bounds = {});

// Seconds since the epoch, as keys are timed.
qint64 now();

} // namespace KeptAnswers
