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

PhotoList::Block &PhotoList::lastBlockWithRoom()
{
    if (m_blocks.isEmpty() || m_blocks.constLast().photos.size() == blockSize) {
        Block block;
        block.photos.reserve(blockSize);
        block.facts.reserve(blockSize);
        m_blocks.append(std::move(block));
    }
    return m_blocks.last();
}

void PhotoList::replace(qsizetype i, const ImageItem &photo)
{
    Q_ASSERT(i >= 0 && i < m_size);
    Block &block = m_blocks[i / blockSize];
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
    if (photos.isDetached()) {
        qsizetype next = 0;
        while (next < photos.size()) {
            Block &block = lastBlockWithRoom();
            const qsizetype take = std::min(blockSize - block.photos.size(), photos.size() - next);
            for (qsizetype i = next; i < next + take; ++i) {
                block.facts.append(PhotoFacts::of(photos.at(i)));
                block.photos.append(std::move(photos[i]));
            }
            next += take;
            m_size += take;
        }
    } else {
        append(std::as_const(photos));
    }
    photos.clear();
}

void PhotoList::clear()
{
    m_blocks.clear();
    m_size = 0;
}

QList<ImageItem> PhotoList::toList() const
{
    QList<ImageItem> list;
    list.reserve(m_size);
    for (const Block &block : m_blocks)
        list.append(block.photos);
    return list;
}

bool PhotoList::sharesBlock(qsizetype b, const PhotoList &other) const
{
    if (b < 0 || b >= m_blocks.size() || b >= other.m_blocks.size())
        return false;
    const QList<ImageItem> &mine = m_blocks.at(b).photos;
    const QList<ImageItem> &theirs = other.m_blocks.at(b).photos;
    return mine.isSharedWith(theirs) && mine.size() == theirs.size();
}

bool PhotoList::isSharedWith(const PhotoList &other) const
{
    if (m_size != other.m_size || m_blocks.size() != other.m_blocks.size())
        return false;
    for (qsizetype b = 0; b < m_blocks.size(); ++b) {
        if (!sharesBlock(b, other))
            return false;
    }
    return true;
}

bool operator==(const PhotoList &a, const PhotoList &b)
{
    if (a.m_size != b.m_size)
        return false;
    for (qsizetype block = 0; block < a.m_blocks.size(); ++block) {
        if (!a.sharesBlock(block, b) && a.m_blocks.at(block).photos != b.m_blocks.at(block).photos)
            return false;
    }
    return true;
}

bool operator==(const PhotoList &a, const QList<ImageItem> &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
