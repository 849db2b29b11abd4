// Keyed writes the engine may not confirm: kept while no engine answers and sent again under their
// key once one does, or read back once it answers when their answer did not come whole, so that
// the message line says what is: saved, or not saved.
#include "store/LibraryStore.h"

#include "core/Clock.h"
#include "engine/EngineClient.h"
#include "engine/EngineError.h"
#include "engine/EngineProcess.h"

#include <QPointer>

QCoro::Task<LibraryStore::WriteOutcome> LibraryStore::sendKeyedWrite(KeyedWrite write)
{
    const QPointer<LibraryStore> self(this);
    const std::function<bool()> abandoned = [self, left = write.abandoned] { return !self || (left && left()); };
    // One key for every try, however late: an engine that took an earlier one answers this one with
    // what it answered then.
    const EngineClient pinned = client().withWriteKey(EngineClient::newWriteKey());
    for (;;) {
        std::optional<QString> failure;
        bool foundNoEngine = false;
        bool refused = false;
        try {
            co_await write.send(pinned);
        } catch (const std::exception &error) {
            failure = DescribedError::describe(error);
            foundNoEngine = DescribedError::foundNoEngine(error);
            refused = !foundNoEngine && DescribedError::certainlyUndone(error);
        }
        if (abandoned())
            co_return WriteOutcome{WriteEnd::dropped, {}};
        if (!failure)
            co_return WriteOutcome{WriteEnd::answered, {}};
        if (refused)
            co_return WriteOutcome{WriteEnd::refused, *failure};
        if (foundNoEngine) {
            // Nothing of it was done: it waits for the engine, and goes again as it was.
            engineWentAway();
            const bool back = co_await engineBack(abandoned, true);
            if (abandoned())
                co_return WriteOutcome{WriteEnd::dropped, {}};
            if (!back)
                co_return WriteOutcome{WriteEnd::neverSent, *failure};
            continue;
        }
        // The engine may hold it: what it holds is read once it answers.
        for (int tries = 0; tries < readBackTries; ++tries) {
            const bool back = co_await engineBack(abandoned, tries > 0);
            if (abandoned())
                co_return WriteOutcome{WriteEnd::dropped, {}};
            if (!back)
                break;
            std::optional<bool> holds;
            try {
                holds = co_await write.readBack(pinned);
            } catch (const std::exception &) {
                // read again at the next answer
            }
            if (abandoned())
                co_return WriteOutcome{WriteEnd::dropped, {}};
            if (holds)
                co_return WriteOutcome{*holds ? WriteEnd::heldOnRead : WriteEnd::missedOnRead, *failure};
        }
        co_return WriteOutcome{WriteEnd::unconfirmed, *failure};
    }
}

QCoro::Task<bool> LibraryStore::engineBack(std::function<bool()> abandoned, bool fresh)
{
    const QPointer<LibraryStore> self(this);
    const auto givenUp = [&] {
        return !self || (abandoned && abandoned()) || m_status.is(Status::Kind::failed)
               || m_status.is(Status::Kind::noLibrary);
    };
    if (givenUp())
        co_return false;
    if (!fresh && m_engineAnswering && m_status.is(Status::Kind::connected))
        co_return true;
    const quint64 answersBefore = m_engineAnswers;
    std::chrono::milliseconds waited{0};
    while (waited < keptWriteLimit) {
        WakeUp wakeUp;
        const auto wake = [wakeUp]() mutable { wakeUp.wake(); };
        const QMetaObject::Connection answered = QObject::connect(this, &LibraryStore::engineAnswered, wake);
        const QMetaObject::Connection answering = QObject::connect(this, &LibraryStore::engineAnsweringChanged, wake);
        const QMetaObject::Connection status = QObject::connect(this, &LibraryStore::statusChanged, wake);
        const QMetaObject::Connection gone = QObject::connect(this, &QObject::destroyed, wake);
        Clock &pauses = clock();
        co_await pauses.sleep(monitorInterval, wakeUp);
        if (!self)
            co_return false;
        QObject::disconnect(answered);
        QObject::disconnect(answering);
        QObject::disconnect(status);
        QObject::disconnect(gone);
        waited += monitorInterval;
        if (givenUp())
            co_return false;
        if (m_engineAnswers != answersBefore && m_status.is(Status::Kind::connected))
            co_return true;
        // Without a monitor (an engine on another computer) nothing else asks: this wait does.
        if (!m_healthMonitor && m_status.is(Status::Kind::connected)) {
            const std::optional<EngineHealth> health = co_await engine().healthInfo(probeTimeout);
            if (!self)
                co_return false;
            if (health)
                co_await engineAnsweredWith(*health);
            if (givenUp())
                co_return false;
            if (m_engineAnswers != answersBefore && m_status.is(Status::Kind::connected))
                co_return true;
        }
    }
    co_return false;
}

QString LibraryStore::writeFailureText(const WriteOutcome &outcome, const QString &what)
{
    const QString named = what.isEmpty() ? QString() : QStringLiteral("\u201C%1\u201D was not saved: ").arg(what);
    switch (outcome.end) {
    case WriteEnd::neverSent:
        return named + QStringLiteral("no engine answered (") + outcome.failure + u')';
    case WriteEnd::missedOnRead:
        // What the link said of it ("may have been applied") is answered now.
        return named + QStringLiteral("no answer came, and the engine doesn't hold it");
    case WriteEnd::unconfirmed:
        return QStringLiteral("the save could not be confirmed (") + outcome.failure + u')';
    case WriteEnd::refused:
        return outcome.failure;
    case WriteEnd::answered:
    case WriteEnd::heldOnRead:
    case WriteEnd::dropped:
        break;
    }
    return {};
}
