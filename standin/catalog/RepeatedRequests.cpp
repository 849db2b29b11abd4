#include "catalog/RepeatedRequests.h"

#include "base/HandOff.h"
#include "base/TestHolds.h"
#include "catalog/Catalog.h"
#include "catalog/KeptAnswers.h"
#include "core/LibraryTag.h"

#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

namespace {

Reply otherRequest()
{
    return Reply::error(QStringLiteral("This Idempotency-Key came with another request: a key names one request only."), 422);
}

QByteArray processSecret()
{
    static const QByteArray secret = [] {
        QByteArray bytes(32, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / qsizetype(sizeof(quint32)));
        return bytes;
    }();
    return secret;
}

bool sameAnswer(const Reply &a, const Reply &b)
{
    return a.status == b.status && a.body == b.body && a.contentType == b.contentType && a.headers == b.headers;
}

} // namespace

RepeatedRequests::RepeatedRequests(Catalog *catalog, const QString &library, const QByteArray &secret, QObject *parent)
    : QObject(parent), m_catalog(catalog), m_library(library), m_libraryTag(library.isEmpty() ? QByteArray() : LibraryTag::of(library)),
      m_secret(secret.isEmpty() ? processSecret() : secret)
{
    readKeptKeys();
}

void RepeatedRequests::readKeptKeys()
{
    m_kept.clear();
    for (const auto &[hash, seq] : KeptAnswers::keptKeys(*m_catalog)) {
        m_kept.insert(hash, seq);
        m_lastSeq = std::max(m_lastSeq, seq);
    }
}

Reply RepeatedRequests::answer(const Request &request, const Handler &handler)
{
    // Read, not yet handled: where a test lets a close begin first.
    TestHolds::reach("write-arrives", request.segments.join(u'/'));
    QString problem;
    const QString key = KeptAnswers::keyOf(request, &problem);
    if (!problem.isEmpty())
        return Reply::error(problem, 400);
    if (key.isEmpty())
        return handler(request);
    if (const QByteArray tag = LibraryTag::inKey(key); !tag.isEmpty() && !m_libraryTag.isEmpty() && tag != m_libraryTag)
        return Reply::error(QStringLiteral("This request was made for another library than the one this engine serves (%1): "
                                           "it was not applied.")
                                .arg(m_library),
                            409);
    const QByteArray fingerprint = KeptAnswers::fingerprintOf(request, m_secret);
    if (const auto busy = m_inFlight.constFind(key); busy != m_inFlight.cend()) {
        if (busy->fingerprint != fingerprint)
            return otherRequest();
        // Answered as a request that came once the first was: with its answer when it kept one.
        return Reply::later(handOff(busy->done->future(), this, [this, request, handler](bool) { return answer(request, handler); }));
    }
    // Most keys are new: only one that came before is looked for in the catalog.
    const size_t hash = KeptAnswers::keyHash(key);
    if (const qint64 seq = m_kept.value(hash); seq > 0) {
        const KeptAnswers::Found found = KeptAnswers::find(*m_catalog, WriteKey(key, fingerprint, seq), seq, m_lastSeq);
        if (found.kind == KeptAnswers::Found::Kind::otherRequest)
            return otherRequest();
        if (found.kind == KeptAnswers::Found::Kind::answer)
            return found.answer;
    }
    // The keys known stay within twice those the catalog may keep: past that they are read again.
    if (m_kept.size() >= 2 * KeptAnswers::keptAtMost)
        readKeptKeys();
    const WriteKeyPtr writeKey = std::make_shared<WriteKey>(key, fingerprint, ++m_lastSeq);
    Request keyed = request;
    keyed.writeKey = writeKey;
    Reply reply = handler(keyed);
    if (!reply.pending) {
        // Answered at once: no other request came meanwhile on this thread.
        Reply settled = settle(writeKey, std::move(reply));
        noteKept(hash, *writeKey);
        return settled;
    }
    // Answered later: a repeat that comes meanwhile waits. However the answer ends (one that never
    // comes, as at a stop, included), the key is let go, and its number noted once its answer was kept.
    Handling handling{fingerprint, std::make_shared<QPromise<bool>>()};
    handling.done->start();
    m_inFlight.insert(key, handling);
    const QPointer<RepeatedRequests> self(this);
    const std::shared_ptr<void> letGo(nullptr, [self, key, hash, writeKey, done = handling.done](void *) {
        if (!self)
            return;
        self->noteKept(hash, *writeKey);
        const auto it = self->m_inFlight.find(key);
        if (it != self->m_inFlight.end() && it->done == done) {
            self->m_inFlight.erase(it);
            done->addResult(true);
            done->finish();
        }
    });
    return follow(writeKey, std::move(reply), letGo);
}

void RepeatedRequests::noteKept(size_t hash, const WriteKey &key)
{
    if (key.kept())
        m_kept.insert(hash, key.seq());
}

Reply RepeatedRequests::follow(const WriteKeyPtr &key, Reply reply, const std::shared_ptr<void> &letGo)
{
    if (!reply.pending)
        return settle(key, std::move(reply));
    return Reply::later(handOff(*reply.pending, this, [this, key, letGo](Reply next) { return follow(key, std::move(next), letGo); }));
}

Reply RepeatedRequests::settle(const WriteKeyPtr &key, Reply reply)
{
    if (reply.status >= 200 && reply.status <= 299) {
        const std::optional<Reply> kept = key->kept();
        if (!kept)
            reply = fault(key, std::move(reply), QStringLiteral("answered a write without keeping its answer"));
        else if (!sameAnswer(*kept, reply))
            reply = fault(key, std::move(reply), QStringLiteral("answered a write other than the answer it kept"));
    }
    // Changed and kept, not sent yet: where a test kills the engine.
    TestHolds::reach("write-answered", key->key());
    return reply;
}

Reply RepeatedRequests::fault(const WriteKeyPtr &key, Reply reply, const QString &what)
{
    std::fprintf(stderr, "korimbel: the engine %s (Idempotency-Key %s)\n", qPrintable(what), qPrintable(key->key()));
    // A repeat is answered all the same, though a kill before this would have lost the key.
    if (!key->kept())
        m_catalog->write([&] { return KeptAnswers::keep(*m_catalog, key, reply); });
#ifdef KORIMBEL_TEST_SWITCHES
    return Reply::error(QStringLiteral("the engine %1").arg(what), 500);
#else
    return reply;
#endif
}
