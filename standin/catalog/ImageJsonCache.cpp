/*
 * Keeps photo records as JSON in large blocks, with a table from id to place in a block.
 * validate() compares the catalog's mark and the preview folder with those the records were made
 * under, and has to run before find() is relied on. insert() fills the newest block and drops the
 * oldest ones past the bound.
 */
#include "catalog/ImageJsonCache.h"

#include "catalog/Catalog.h"

#include <algorithm>

void ImageJsonCache::clear()
{
    m_slots = {};
    m_blocks.clear();
    m_bytes = 0;
}

void ImageJsonCache::validate(Catalog &catalog, const QString &previewDir)
{
    // A mark that cannot be read equals none: nothing is kept beyond this request.
    const CatalogMark now = CatalogMark::read(catalog);
    if (now == m_mark && previewDir == m_previewDir)
        return;
    clear();
    m_mark = now;
    m_previewDir = previewDir;
}

QByteArrayView ImageJsonCache::find(qint64 id) const
{
    const auto found = m_slots.constFind(id);
    if (found == m_slots.cend())
        return {};
    // Serials run without gaps from front to back: with 5 in front, block 7 is at index 2.
    const Block &block = m_blocks.at(found->block - m_blocks.front().serial);
    return QByteArrayView(block.bytes.constData() + found->offset, found->size);
}

void ImageJsonCache::dropOldestBlock()
{
    const Block &oldest = m_blocks.front();
    for (const qint64 id : oldest.ids) {
        const auto slot = m_slots.constFind(id);
        // A record written again lives in a newer block, and its slot must outlast the old copy.
        if (slot != m_slots.cend() && slot->block == oldest.serial)
            m_slots.erase(slot);
    }
    m_bytes -= oldest.bytes.capacity();
    m_blocks.pop_front();
}

void ImageJsonCache::insert(qint64 id, QByteArrayView json)
{
    if (json.size() > maxBytes)
        return;
    // A record that does not fit starts a new block, since growing this one would move the records
    // views point into.
    if (m_blocks.empty() || m_blocks.back().bytes.capacity() - m_blocks.back().bytes.size() < json.size()) {
        Block block;
        block.serial = m_nextBlock++;
        block.bytes.reserve(std::max(blockBytes, json.size()));
        m_bytes += block.bytes.capacity();
        m_blocks.push_back(std::move(block));
        while (m_bytes > maxBytes && m_blocks.size() > 1)
            dropOldestBlock();
    }
    Block &block = m_blocks.back();
    m_slots.insert(id, Slot{block.serial, block.bytes.size(), json.size()});
    block.bytes.append(json);
    block.ids.append(id);
}

bool ImageJsonCache::writeOnePhoto(Catalog &catalog, const QString &previewDir, qint64 id, const std::function<bool()> &write)
{
    // Clears stale records first, so that what survives the write was current just before it.
    validate(catalog, previewDir);
    const CatalogMark before = m_mark;
    const bool written = write();
    const CatalogMark after = CatalogMark::read(catalog);
    // Another connection's commit in between, or more than the one row: nothing is known to hold.
    if (!before.oneRowBefore(after)) {
        clear();
        m_mark = CatalogMark();
        return written;
    }
    m_slots.remove(id);
    m_mark = after;
    return written;
}
