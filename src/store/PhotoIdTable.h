#pragma once

#include <QtGlobal>

#include <vector>

// Photo id -> row, for the indexes of the store's lists: an open-addressing table in one flat
// array. A page adds about a thousand ids to a table of hundreds of thousands; each insertion
// touches one or two slots and allocates nothing (a QHash of that size reallocates a span's
// storage on about every other insertion).
class PhotoIdTable {
public:
    qsizetype size() const { return m_size; }
    // The row of the id; -1 when it is not in the table.
    qsizetype value(qint64 id) const;
    bool contains(qint64 id) const { return value(id) >= 0; }
    // Puts the id at `row` unless it is there already; whether it was added.
    bool insertIfAbsent(qint64 id, qsizetype row);
    // Room for `count` ids without growing.
    void reserve(qsizetype count);
    void clear();

private:
    struct Slot {
        qint64 id = 0;
        qsizetype row = -1; // -1: empty
    };
    static quint64 mix(qint64 id);
    void rehash(qsizetype slotCount);

    std::vector<Slot> m_slots; // a power of two long, at most half full
    qsizetype m_size = 0;
};
