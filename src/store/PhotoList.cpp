/*
 * Stores photos and their facts in parallel, in blocks that are filled in order and grouped into
 * chunks. Appending goes through the last block with room, or takes over whole blocks from a
 * prepared page. Since every block but the last is full, a row's place follows from division
 * alone, and every way of adding photos has to keep that true. Copies are compared by the storage
 * they share first, so records are read only where two lists have parted.
 */
#include "store/PhotoList.h"

#include <algorithm>

PhotoList::PhotoList(const QList<ImageItem> &photos)
{
    append(photos);
}

PhotoList::PhotoList(std::initializer_list<ImageItem> photos)
{
    for (const ImageItem &photo : photos)
        append(photo);
}

PhotoList::Block PhotoList::emptyBlock()
{
    // Reserving the full size up front lets a block fill up without reallocating.
    Block block;
    block.photos.reserve(blockSize);
    block.facts.reserve(blockSize);
    return block;
}

PhotoList::Block &PhotoList::lastBlockWithRoom()
{
    // A new block is opened only when the last is full, and a new chunk only when the last holds
    // 32 blocks: row 8192 (256 * 32) starts the second chunk.
    if (m_blockCount == 0 || block(m_blockCount - 1).photos.size() == blockSize) {
        if (m_chunks.isEmpty() || m_chunks.constLast().size() == chunkBlocks) {
            Chunk chunk;
            chunk.reserve(chunkBlocks);
            m_chunks.append(std::move(chunk));
        }
        m_chunks.last().append(emptyBlock());
        ++m_blockCount;
    }
    // The non-const last() detaches a chunk that a copy still shares, so the caller writes into
    // this list's own table.
    return m_chunks.last().last();
}

void PhotoList::replace(qsizetype i, const ImageItem &photo)
{
    Q_ASSERT(i >= 0 && i < m_size);
    const qsizetype b = i / blockSize;
    // Row 10000 lies in block 39, which is block 7 of chunk 1, at position 16. The non-const
    // access detaches what copies share on the way down.
    Block &block = m_chunks[b / chunkBlocks][b % chunkBlocks];
    block.photos[i % blockSize] = photo;
    block.facts[i % blockSize] = PhotoFacts::of(photo);
}

void PhotoList::append(const ImageItem &photo)
{
    Block &block = lastBlockWithRoom();
    block.photos.append(photo);
    block.facts.append(PhotoFacts::of(photo));
    ++m_size;
}

void PhotoList::append(const QList<ImageItem> &photos)
{
    qsizetype next = 0;
    while (next < photos.size()) {
        Block &block = lastBlockWithRoom();
        // Appending 1000 photos to a list of 200 takes 56, then 256 three times, then 176.
        const qsizetype take = std::min(blockSize - block.photos.size(), photos.size() - next);
        for (qsizetype i = next; i < next + take; ++i) {
            block.photos.append(photos.at(i));
            block.facts.append(PhotoFacts::of(photos.at(i)));
        }
        next += take;
        m_size += take;
    }
}

void PhotoList::append(QList<ImageItem> &&photos)
{
    // Writing access to a shared list would first copy all of it, so moving pays only when nothing
    // else holds the records.
    if (photos.isDetached()) {
        qsizetype next = 0;
        while (next < photos.size()) {
            Block &block = lastBlockWithRoom();
            const qsizetype take = std::min(blockSize - block.photos.size(), photos.size() - next);
            for (qsizetype i = next; i < next + take; ++i) {
                // The facts must be made before the record is moved from.
                block.facts.append(PhotoFacts::of(photos.at(i)));
                block.photos.append(std::move(photos[i]));
            }
            next += take;
            m_size += take;
        }
    } else {
        append(std::as_const(photos));
    }
    // The caller's list ends up empty whether its records were moved or copied.
    photos.clear();
}

PhotoList::Page::Page(QList<ImageItem> photos, qsizetype from) : m_from(from), m_size(photos.size())
{
    // The first block fills the room the list's last block has left.
    const qsizetype room = blockSize - from % blockSize;
    // For a list of 1000 photos the room is 24, so a page of 1000 is cut into 24, 256, 256, 256
    // and 208. When the list ends on a block boundary the room is a full 256.
    qsizetype next = 0;
    while (next < photos.size()) {
        Block block = emptyBlock();
        const qsizetype take = std::min(next == 0 ? room : blockSize, photos.size() - next);
        for (qsizetype i = next; i < next + take; ++i) {
            block.facts.append(PhotoFacts::of(photos.at(i)));
            block.photos.append(std::move(photos[i]));
        }
        next += take;
        m_blocks.append(std::move(block));
    }
}

bool PhotoList::Page::any(const std::function<bool(const PhotoFacts &)> &test) const
{
    for (const Block &block : m_blocks) {
        if (std::any_of(block.facts.cbegin(), block.facts.cend(), test))
            return true;
    }
    return false;
}

QList<ImageItem> PhotoList::Page::takePhotos()
{
    QList<ImageItem> photos;
    photos.reserve(m_size);
    for (Block &block : m_blocks) {
        for (ImageItem &photo : block.photos)
            photos.append(std::move(photo));
    }
    m_blocks.clear();
    m_size = 0;
    return photos;
}

void PhotoList::append(Page &&page)
{
    // The page's from() is not consulted; the list's actual length decides how each block goes in.
    // If a page whose first block holds 24 photos meets an empty list, that block goes in whole
    // and the following ones top it up photo by photo, so no short block is left in the middle.
    for (Block &from : page.m_blocks) {
        // A block that starts where a block of this list starts goes in whole.
        if (m_size % blockSize == 0) {
            if (m_chunks.isEmpty() || m_chunks.constLast().size() == chunkBlocks) {
                Chunk chunk;
                chunk.reserve(chunkBlocks);
                m_chunks.append(std::move(chunk));
            }
            // The size is read before the block is moved away.
            m_size += from.photos.size();
            m_chunks.last().append(std::move(from));
            ++m_blockCount;
            continue;
        }
        qsizetype next = 0;
        while (next < from.photos.size()) {
            Block &block = lastBlockWithRoom();
            const qsizetype take = std::min(blockSize - block.photos.size(), from.photos.size() - next);
            for (qsizetype i = next; i < next + take; ++i) {
                // The facts were made with the page and are taken over, not worked out again.
                block.facts.append(from.facts.at(i));
                block.photos.append(std::move(from.photos[i]));
            }
            next += take;
            m_size += take;
        }
    }
    page.m_blocks.clear();
    page.m_size = 0;
}

void PhotoList::clear()
{
    m_chunks.clear();
    m_blockCount = 0;
    m_size = 0;
}

QList<ImageItem> PhotoList::toList() const
{
    QList<ImageItem> list;
    list.reserve(m_size);
    for (const Chunk &chunk : m_chunks) {
        for (const Block &block : chunk)
            list.append(block.photos);
    }
    return list;
}

bool PhotoList::sharesBlock(qsizetype b, const PhotoList &other) const
{
    if (b < 0 || b >= m_blockCount || b >= other.m_blockCount)
        return false;
    const QList<ImageItem> &mine = block(b).photos;
    const QList<ImageItem> &theirs = other.block(b).photos;
    // Only the photos' storage is compared; replace and append write the facts together with them.
    return mine.isSharedWith(theirs) && mine.size() == theirs.size();
}

QList<qsizetype> PhotoList::blocksNotSharedWith(const PhotoList &other) const
{
    QList<qsizetype> blocks;
    for (qsizetype c = 0; c < m_chunks.size(); ++c) {
        const qsizetype first = c * chunkBlocks;
        // A chunk's table shared whole holds the very same blocks (writing detaches it first).
        if (c < other.m_chunks.size() && m_chunks.at(c).isSharedWith(other.m_chunks.at(c)))
            continue;
        // A detached chunk may still share most of its blocks, because detaching copies only
        // references to them; hence the check block by block. Blocks past the end of the other
        // list count as not shared.
        for (qsizetype b = first; b < first + m_chunks.at(c).size(); ++b) {
            if (!sharesBlock(b, other))
                blocks.append(b);
        }
    }
    return blocks;
}

bool PhotoList::isSharedWith(const PhotoList &other) const
{
    // The sizes must match first: the walk covers only this list's blocks and would miss photos
    // the other has beyond them.
    if (m_size != other.m_size || m_blockCount != other.m_blockCount)
        return false;
    return blocksNotSharedWith(other).isEmpty();
}

bool operator==(const PhotoList &a, const PhotoList &b)
{
    if (a.m_size != b.m_size)
        return false;
    // Equal sizes mean equally many blocks, cut at the same rows, so each listed block has its
    // counterpart in b.
    for (const qsizetype block : a.blocksNotSharedWith(b)) {
        if (a.block(block).photos != b.block(block).photos)
            return false;
    }
    return true;
}

bool operator==(const PhotoList &a, const QList<ImageItem> &b)
{
    // The size check comes first because std::equal would otherwise read past the end of a shorter
    // b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
