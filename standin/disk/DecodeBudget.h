#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <cstdint>
#include <mutex>

// The memory the engine's picture decodes may hold at once. A decode reserves what it will hold
// before it starts and gives it back as it lets go; one that finds the budget taken waits, first
// come first served, so a large decode is never overtaken for ever by small ones. A reservation is
// never larger than the whole budget: what cannot fit alone is refused by the caller (DecodeGate).
// A thread holds at most one reservation at a time (it would otherwise wait on itself).
class DecodeBudget
{
public:
    static constexpr qint64 megabyte = qint64(1) << 20;
    static constexpr qint64 defaultTotal = qint64(1024) * megabyte;

    explicit DecodeBudget(qint64 total);
    DecodeBudget(const DecodeBudget &) = delete;
    DecodeBudget &operator=(const DecodeBudget &) = delete;

    // The engine's budget: KORIMBEL_DECODE_BUDGET_MB megabytes when set to a positive number, else
    // defaultTotal.
    static DecodeBudget &shared();
    static qint64 configuredTotal();

    // Bytes held from a budget until it is dropped (or shrunk); moved, never copied.
    class Lease
    {
    public:
        Lease() = default;
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&other) noexcept;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        ~Lease();

        qint64 bytes() const { return m_bytes; }
        // Gives back all but `bytes` (never more than it holds).
        void shrinkTo(qint64 bytes);
        void release() { shrinkTo(0); }

    private:
        friend class DecodeBudget;
        Lease(DecodeBudget *budget, qint64 bytes) : m_budget(budget), m_bytes(bytes) {}
        DecodeBudget *m_budget = nullptr;
        qint64 m_bytes = 0;
    };

    // Waits its turn until `bytes` (at most total()) are free, then holds them.
    Lease reserve(qint64 bytes);

    qint64 total() const { return m_total; }
    qint64 reserved() const;
    // The most ever reserved at once, for the tests and the benchmarks.
    qint64 mostReserved() const;
    // Reservations waiting their turn now.
    int waiting() const;

private:
    void giveBack(qint64 bytes);

    const qint64 m_total;
    mutable std::mutex m_mutex;
    std::condition_variable m_turn;
    qint64 m_reserved = 0;     // guarded by m_mutex
    qint64 m_most = 0;         // guarded by m_mutex
    std::uint64_t m_issued = 0; // tickets handed out; guarded by m_mutex
    std::uint64_t m_serving = 0; // the ticket whose turn it is; guarded by m_mutex
};
