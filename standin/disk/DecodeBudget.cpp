/*
 * Keeps a count of reserved bytes and admits callers in the order they asked; it allocates no
 * picture memory itself. reserve blocks until its caller's ticket is served and the bytes fit,
 * then returns a Lease, whose destructor hands them back through shrinkTo and giveBack, which
 * wakes the waiting threads.
 */
#include "disk/DecodeBudget.h"

#include <QString>

#include <algorithm>
#include <utility>

DecodeBudget::DecodeBudget(qint64 total) : m_total(std::max<qint64>(total, 1))
{
}

DecodeBudget &DecodeBudget::shared()
{
    static DecodeBudget budget(configuredTotal());
    return budget;
}

qint64 DecodeBudget::configuredTotal()
{
    bool ok = false;
    const qint64 megabytes = qEnvironmentVariable("KORIMBEL_DECODE_BUDGET_MB").toLongLong(&ok);
    return ok && megabytes > 0 ? megabytes * megabyte : defaultTotal;
}

DecodeBudget::Lease DecodeBudget::reserve(qint64 bytes)
{
    // A request above the total is cut to it: uncut it could never fit, and every later ticket
    // would wait behind it.
    bytes = std::clamp<qint64>(bytes, 0, m_total);
    std::unique_lock lock(m_mutex);
    const std::uint64_t ticket = m_issued++;
    // With a total of 100 and 70 held, a ticket wanting 50 waits, and a later one wanting 10 waits
    // behind it though it would fit.
    m_turn.wait(lock, [&] { return ticket == m_serving && m_reserved + bytes <= m_total; });
    ++m_serving;
    m_reserved += bytes;
    m_most = std::max(m_most, m_reserved);
    lock.unlock();
    // The next in line may fit beside this one.
    m_turn.notify_all();
    return Lease(this, bytes);
}

qint64 DecodeBudget::reserved() const
{
    const std::lock_guard lock(m_mutex);
    return m_reserved;
}

qint64 DecodeBudget::mostReserved() const
{
    const std::lock_guard lock(m_mutex);
    return m_most;
}

int DecodeBudget::waiting() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_issued - m_serving);
}

void DecodeBudget::giveBack(qint64 bytes)
{
    {
        const std::lock_guard lock(m_mutex);
        m_reserved -= bytes;
    }
    m_turn.notify_all();
}

DecodeBudget::Lease::Lease(Lease &&other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr)), m_bytes(std::exchange(other.m_bytes, 0))
{
}

DecodeBudget::Lease &DecodeBudget::Lease::operator=(Lease &&other) noexcept
{
    if (this != &other) {
        // Bytes already held go back first; overwriting the pointer would leave them reserved for
        // good.
        release();
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

DecodeBudget::Lease::~Lease()
{
    release();
}

void DecodeBudget::Lease::shrinkTo(qint64 bytes)
{
    if (!m_budget)
        return;
    // With 100 held, shrinking to 30 gives back 70, and shrinking to 150 changes nothing.
    bytes = std::clamp<qint64>(bytes, 0, m_bytes);
    if (bytes < m_bytes)
        m_budget->giveBack(m_bytes - bytes);
    m_bytes = bytes;
    if (bytes == 0)
        m_budget = nullptr;
}
