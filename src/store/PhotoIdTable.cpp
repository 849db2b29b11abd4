/*
 * Searches by linear probing: mix scrambles an id, a mask turns it into a starting slot, and the
 * walk goes on, wrapping at the end, until the id or an empty slot turns up. Lookup, insertion and
 * rehashing must agree on this path. Ids are never removed singly, so an empty slot reliably ends
 * a search.
 */
#include "store/PhotoIdTable.h"

#include <algorithm>
#include <bit>

namespace {

constexpr qsizetype minimumSlots = 64;

// Slots for `count` ids at most half full.
qsizetype slotsFor(qsizetype count)
{
    // 100 ids need 200 slots, rounded up to 256; up to 32 ids get the minimum of 64.
    return qsizetype(std::bit_ceil(quint64(std::max(minimumSlots, 2 * count))));
}

} // namespace

quint64 PhotoIdTable::mix(qint64 id)
{
    // Engine ids are mostly consecutive: every bit of the id stirs the slot's bits.
    quint64 x = quint64(id);
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

qsizetype PhotoIdTable::value(qint64 id) const
{
    // With no slots, the mask below would wrap around to all ones.
    if (m_slots.empty())
        return -1;
    const quint64 last = m_slots.size() - 1;
    for (quint64 i = mix(id) & last;; i = (i + 1) & last) {
        const Slot &slot = m_slots[i];
        if (slot.row < 0)
            return -1;
        if (slot.id == id)
            return slot.row;
    }
}

bool PhotoIdTable::insertIfAbsent(qint64 id, qsizetype row)
{
    Q_ASSERT(row >= 0);
    // Growing first guarantees an empty slot, so the loop below ends even for a new id.
    if (2 * (m_size + 1) > qsizetype(m_slots.size()))
        rehash(slotsFor(m_size + 1));
    const quint64 last = m_slots.size() - 1;
    for (quint64 i = mix(id) & last;; i = (i + 1) & last) {
        Slot &slot = m_slots[i];
        if (slot.row < 0) {
            slot = {id, row};
            ++m_size;
            return true;
        }
        if (slot.id == id)
            return false;
    }
}

void PhotoIdTable::reserve(qsizetype count)
{
    if (slotsFor(count) > qsizetype(m_slots.size()))
        rehash(slotsFor(count));
}

void PhotoIdTable::clear()
{
    m_slots.clear();
    m_size = 0;
}

void PhotoIdTable::rehash(qsizetype slotCount)
{
    std::vector<Slot> old(static_cast<std::size_t>(slotCount));
    old.swap(m_slots);
    const quint64 last = m_slots.size() - 1;
    for (const Slot &slot : old) {
        if (slot.row < 0)
            continue;
        quint64 i = mix(slot.id) & last;
        while (m_slots[i].row >= 0)
            i = (i + 1) & last;
        m_slots[i] = slot;
    }
}
