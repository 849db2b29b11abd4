/*
 * Keeps items in a hash keyed by service and account together. Read, write and remove each yield
 * to the event loop, then check the failure switch, then touch the hash.
 */
#include "engine/MemoryKeychain.h"

#include <QCoroTimer>

using namespace std::chrono_literals;

// Like a real keyring, answers from the event loop, not inside the call.
static QCoro::Task<> answerLater()
{
    co_await QCoro::sleepFor(0ms);
}

void MemoryKeychain::failIfSet() const
{
    if (m_failure)
        throw KeychainError(*m_failure);
}

QCoro::Task<std::optional<QByteArray>> MemoryKeychain::read(QString service, QString account)
{
    co_await answerLater();
    // Checked after the wait, so a failure set while the call is pending still applies.
    failIfSet();
    const auto found = m_items.constFind({service, account});
    if (found == m_items.cend())
        co_return std::nullopt;
    co_return *found;
}

QCoro::Task<> MemoryKeychain::write(QString service, QString account, QByteArray data)
{
    co_await answerLater();
    failIfSet();
    m_items.insert({service, account}, data);
}

QCoro::Task<> MemoryKeychain::remove(QString service, QString account)
{
    co_await answerLater();
    failIfSet();
    m_items.remove({service, account});
}
