#pragma once

#include "catalog/CatalogMark.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <functional>

class Catalog;

// Photo records already written as JSON, so that paging through the list in any order writes
// each record once. Everything is dropped as soon as the catalog changes in any way (a write on
// this connection or a commit by another thread's), so a record is never older than the catalog;
// the one exception is a write of a single photo's row through this cache (a decision, a
// rotation), which drops that photo's record alone. Used on the HTTP thread only.
class ImageJsonCache
{
public:
    // Drops every record when the catalog (or the connection to it) or the preview folder changed
    // since they were written.
    void validate(Catalog &catalog, const QString &previewDir);

    bool isEmpty() const { return m_slots.isEmpty(); }
    // The record, empty when there is none; valid until the next insert.
    QByteArrayView find(qint64 id) const;
    void insert(qint64 id, QByteArrayView json);

    // Runs a write that changes the row of one photo and nothing else. When the catalog changed
    // by exactly that one row, only the photo's record is dropped; otherwise everything is.
    bool writeOnePhoto(Catalog &catalog, const QString &previewDir, qint64 id, const std::function<bool()> &write);

    // The records are written one after another into blocks of this size, and the blocks kept are
    // bounded: past the bound the oldest block goes with its records, so that paging through a
    // library of any size keeps the latest pages. Dropping them all frees a few blocks, not one
    // allocation per record, however large the library.
    static constexpr qsizetype blockBytes = qsizetype(4) << 20;
    static constexpr qsizetype maxBytes = qsizetype(256) << 20;

private:
    struct Slot
    {
        quint64 block = 0;
        qsizetype offset = 0;
        qsizetype size = 0;
    };
    struct Block
    {
        quint64 serial = 0;
        QByteArray bytes;   // never grows past its first capacity, so the records do not move
        QList<qint64> ids;  // of the records written into it; some may be written again elsewhere
    };
    void clear();
    void dropOldestBlock();

    QHash<qint64, Slot> m_slots;
    std::deque<Block> m_blocks;
    quint64 m_nextBlock = 0;
    qsizetype m_bytes = 0; // capacity of the blocks kept
    CatalogMark m_mark;
    QString m_previewDir;
};
