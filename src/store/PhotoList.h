#pragma once

#include "engine/models/ImageItem.h"
#include "store/PhotoFacts.h"
#include "store/PhotoIterator.h"

#include <QList>

#include <functional>
#include <initializer_list>
#include <iterator>

// A list of photos that every view can hold a copy of without copying a photo.
//
// The photos are kept in blocks of `blockSize`, each block implicitly shared (a QList), so:
// - the blocks are grouped in implicitly shared chunks of `chunkBlocks`, so a copy costs one
//   reference per chunk, whatever the photos weigh: the store's list, the window's visible list,
//   the groups, the views' models and the threads that read them all hold copies of one list;
// - writing a photo (replace) copies at most the one block it lies in and the chunk's table of
//   blocks, and only when a copy of the list still shares them; the other copies keep the record
//   they had;
// - appending touches the last block and adds new ones, so a page costs in proportion to the page;
// - copies may be read on any thread while the owner writes its own copy on another.
//
// Beside each photo the list keeps its PhotoFacts, made when the photo is put in, so the window's
// filters never read the records. Removing or reordering photos means building a new list.
class PhotoList {
    struct Block {
        QList<ImageItem> photos;
        QList<PhotoFacts> facts;
    };

public:
    static constexpr qsizetype blockSize = 256;
    static constexpr qsizetype chunkBlocks = 32;

    using value_type = ImageItem;
    using size_type = qsizetype;

    using const_iterator = PhotoIterator<PhotoList>;
    using iterator = const_iterator;

    PhotoList() = default;
    // A list of plain photos converts: callers and tests hand lists of photos in freely.
    PhotoList(const QList<ImageItem> &photos);
    PhotoList(std::initializer_list<ImageItem> photos);

    qsizetype size() const { return m_size; }
    qsizetype count() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const ImageItem &at(qsizetype i) const { return block(i / blockSize).photos.at(i % blockSize); }
    const ImageItem &operator[](qsizetype i) const { return at(i); }
    const ImageItem &first() const { return at(0); }
    const ImageItem &constFirst() const { return at(0); }
    const ImageItem &last() const { return at(m_size - 1); }
    const ImageItem &constLast() const { return at(m_size - 1); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_size}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const PhotoFacts &facts(qsizetype i) const { return block(i / blockSize).facts.at(i % blockSize); }

    // Puts `photo` at row i (its facts made anew).
    void replace(qsizetype i, const ImageItem &photo);
    void append(const ImageItem &photo);
    void append(const QList<ImageItem> &photos);
    // The same, moving the records out of a list nothing else shares (a page just read).
    void append(QList<ImageItem> &&photos);
    void clear();

    QList<ImageItem> toList() const;

    // The blocks, for telling what two copies of a list still share.
    qsizetype blockCount() const { return m_blockCount; }
    static qsizetype blockOf(qsizetype row) { return row / blockSize; }
    // Whether this list and `other` share block b (neither wrote into it since they parted).
    bool sharesBlock(qsizetype b, const PhotoList &other) const;
    // The blocks of this list that `other` does not share, in order (a chunk both still share is
    // passed over whole).
    QList<qsizetype> blocksNotSharedWith(const PhotoList &other) const;
    // Whether this list is a copy of `other` that neither has written since.
    bool isSharedWith(const PhotoList &other) const;

    friend bool operator==(const PhotoList &a, const PhotoList &b);
    friend bool operator==(const PhotoList &a, const QList<ImageItem> &b);

    // Photos laid out, on any thread, for appending to a list of `from` photos: their facts made and
    // their blocks cut where that list's blocks fall, so that appending them to such a list moves
    // whole blocks in (only the first block's photos go into that list's last block one by one).
    // Appended to a list of another length, they go in photo by photo, in the same order.
    class Page {
    public:
        Page() = default;
        Page(QList<ImageItem> photos, qsizetype from);
        qsizetype size() const { return m_size; }
        qsizetype from() const { return m_from; }
        // Whether the facts of any of its photos pass the test.
        bool any(const std::function<bool(const PhotoFacts &)> &test) const;
        // Its photos, in order; the page is left empty.
        QList<ImageItem> takePhotos();

    private:
        friend class PhotoList;
        QList<Block> m_blocks;
        qsizetype m_from = 0;
        qsizetype m_size = 0;
    };
    void append(Page &&page);

private:
    using Chunk = QList<Block>;
    const Block &block(qsizetype b) const { return m_chunks.at(b / chunkBlocks).at(b % chunkBlocks); }
    Block &lastBlockWithRoom();
    static Block emptyBlock();

    QList<Chunk> m_chunks; // every block full but the last, every chunk full but the last
    qsizetype m_blockCount = 0;
    qsizetype m_size = 0;
};
