#pragma once

#include "http/Reply.h"
#include "http/WriteKey.h"

#include <QByteArray>
#include <QList>
#include <QPair>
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
// The newest 100,000 answers rest in as many places, in the order their keys came (a key's number,
// WriteKey::seq, modulo the bound): each one takes the place of the oldest, in the page it had, and
// a write pays for that one page of the catalog's log, without an index of keys or a page given
// back and taken again (which cost a decision a fifth of its time). Whoever looks a key up knows its
// number (RepeatedRequests reads them all at start). Only the newest 100,000 and those of the last
// day are answered; every 32nd keep drops the answers past the day among the next places, and a
// start all of them.
//
// The rule of a close: each kept answer records what its write touched (WriteKey::touches), and a
// protected collection's close seals those that touch its tree (TouchedRows): the answer rests in
// the tree's seal, and its place answers every request under its key with a refusal that names
// nothing (sealedAnswer) until the opening puts the answer back; every other answer stays, so that a
// relock, a clean stop or a start after a kill never opens the door to a write done twice. Answers
// kept before answers recorded what they touch are sealed by the first close.
//
// What a request is (its fingerprint) is keyed with a secret of the library kept beside the catalog
// (librarySecret): the catalog confirms no guess of a request's body.
namespace KeptAnswers {

inline constexpr qint64 keptSeconds = 24 * 60 * 60;
inline constexpr qint64 keptAtMost = 100'000;
// Every this many keeps, the answers past the day among the next places go.
inline constexpr qint64 pruneEvery = 32;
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
// path, query and body, as an HMAC-SHA256 keyed with `secret`.
QByteArray fingerprintOf(const Request &request, const QByteArray &secret);
// The library's secret for the fingerprints, in the file "answers.key" of the library's folder, made
// on first use; empty with *error set when it can't be read or made.
QByteArray librarySecret(const QString &libraryRoot, QString *error);

struct Found
{
    enum class Kind { none, answer, otherRequest };
    Kind kind = Kind::none;
    Reply answer; // the kept answer, for Kind::answer
};
// What the catalog keeps under the key, numbered `seq` when it was kept, now that `newest` is the
// highest number given: nothing (no such answer, or past a bound), the answer of the same request,
// or the sign that another request came with the key.
Found find(Catalog &catalog, const WriteKey &key, qint64 seq, qint64 newest, qint64 now, const Bounds &bounds = {});
Found find(Catalog &catalog, const WriteKey &key, qint64 seq, qint64 newest);

// Inside the caller's write: keeps the answer under the key in its place (nothing without a key, or
// for an answer outside 2xx). False when the catalog refused it, which fails the write.
bool keep(Catalog &catalog, const WriteKeyPtr &key, const Reply &answer, qint64 now, const Bounds &bounds = {});
bool keep(Catalog &catalog, const WriteKeyPtr &key, const Reply &answer);

// The answer a repeat gets once what its write concerned was closed: in the place of the answer, for
// any request under its key (TouchedRows scrubs the row to it).
Reply sealedAnswer();

// Drops every answer past the day, in one write of its own (at start).
bool dropExpired(Catalog &catalog, qint64 now, const Bounds &bounds = {});

// A hash of a key (seeded for the process), for finding its answer without an index.
size_t keyHash(const QString &key);
// The number of each key the catalog keeps an answer for, oldest first, with the key's hash.
QList<QPair<size_t, qint64>> keptKeys(Catalog &catalog);

// Seconds since the epoch, as keys are timed.
qint64 now();

} // namespace KeptAnswers
