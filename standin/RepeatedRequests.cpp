/*
 * Makes a write that is sent twice under one Idempotency-Key happen once. answer() sorts a request
 * by its key: no key goes straight to the handler, a key in flight waits for the first request, a
 * key with a kept answer gets that answer, and a new key runs the handler. follow() then waits
 * through pending replies until settle() checks that a successful reply was also kept.
 */
#include "RepeatedRequests.h"

#include "Catalog.h"
#include "HandOff.h"
#include "KeptAnswers.h"
#include "TestHolds.h"

#include <QPointer>

#include <cstdio>

namespace {

Reply otherRequest()
{
    return Reply::error(QStringLiteral("This Idempotency-Key came with another request: a key names one request only."), 422);
}

bool sameAnswer(const Reply &a, const Reply &b)
{
    return a.status == b.status && a.body == b.body && a.contentType == b.contentType && a.headers == b.headers;
}

} // namespace

RepeatedRequests::RepeatedRequests(Catalog *catalog, QObject *parent) : QObject(parent), m_catalog(catalog) {}

Reply RepeatedRequests::answer(const Request &request, const Handler &handler)
{
    QString problem;
    const QString key = KeptAnswers::keyOf(request, &problem);
    if (!problem.isEmpty())
        return Reply::error(problem, 400);
    if (key.isEmpty())
        return handler(request);
    const QByteArray fingerprint = KeptAnswers::fingerprintOf(request);
    // A waiting repeat goes through answer() again from the start. If the first request kept no
    // answer, the repeat finds nothing and runs the handler itself.
    if (const auto busy = m_inFlight.constFind(key); busy != m_inFlight.cend()) {
        if (busy->fingerprint != fingerprint)
            return otherRequest();
        // Answered as a request that came once the first was: with its answer when it kept one.
        return Reply::later(handOff(busy->done->future(), this, [this, request, handler](bool) { return answer(request, handler); }));
    }
    const WriteKeyPtr writeKey = std::make_shared<WriteKey>(key, fingerprint);
    const KeptAnswers::Found found = KeptAnswers::find(*m_catalog, *writeKey);
    if (found.kind == KeptAnswers::Found::Kind::otherRequest)
        return otherRequest();
    if (found.kind == KeptAnswers::Found::Kind::answer)
        return found.answer;
    Handling handling{fingerprint, std::make_shared<QPromise<bool>>()};
    handling.done->start();
    // Entered before the handler runs, so that a repeat arriving while the reply is pending finds
    // it.
    m_inFlight.insert(key, handling);
    // However the answer ends (one that never comes, as at a stop, included), the key is let go.
    const QPointer<RepeatedRequests> self(this);
    // The pointer is null and only its deleter matters: it runs when the last copy goes, and
    // follow() passes copies along with each pending reply. Comparing done makes sure that only
    // this request's own entry is erased. The erase comes before finish(), or a woken repeat could
    // find the key still in flight.
    const std::shared_ptr<void> letGo(nullptr, [self, key, done = handling.done](void *) {
        if (!self)
            return;
        const auto it = self->m_inFlight.find(key);
        if (it != self->m_inFlight.end() && it->done == done) {
            self->m_inFlight.erase(it);
            done->addResult(true);
            done->finish();
        }
    });
    Request keyed = request;
    keyed.writeKey = writeKey;
    return follow(writeKey, handler(keyed), letGo);
}

// A reply may resolve to another pending one, so this repeats until a final reply reaches
// settle().
Reply RepeatedRequests::follow(const WriteKeyPtr &key, Reply reply, const std::shared_ptr<void> &letGo)
{
    if (!reply.pending)
        return settle(key, std::move(reply));
    return Reply::later(handOff(*reply.pending, this, [this, key, letGo](Reply next) { return follow(key, std::move(next), letGo); }));
}

Reply RepeatedRequests::settle(const WriteKeyPtr &key, Reply reply)
{
    // Only a success has to be kept. Other replies pass unchecked.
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
    // Test builds turn the fault into an error so that it shows; other builds still send the
    // handler's reply.
    return Reply::error(QStringLiteral("the engine %1").arg(what), 500);
#else
    return reply;
#endif
}
