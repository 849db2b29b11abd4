#pragma once

#include "store/PhotoIterator.h"
#include "store/PhotoList.h"

#include <QHash>
#include <QList>

#include <iterator>
#include <memory>
#include <mutex>

// A read-only list of photos that refers to rows of a shared PhotoList instead of copying the
// photos: the window's visible list, the store's photo groups and their flattened list, and the
// lists the views show are a few bytes per photo however many photos are loaded. Cheap to copy;
// reads like a QList<ImageItem>.
//
// The row list is the store's design for handing photos around (see PhotoList):
// - `photos` is a shared copy of one PhotoList, never written while this list holds it, so rows
//   stay valid and the records stay what they were when the list was made; a list that shows
//   every photo in order needs no row table at all (all());
// - a newer list for the same photos (a decision, a filter, a page) is made from a newer copy of
//   the PhotoList, and sharing the blocks neither copy wrote tells a view which records can differ
//   (PhotoList::sharesBlock) without comparing the others;
// - indexOf() finds a photo by id; its index is made on first use and shared by the copies.
class PhotoRowList {
public:
    using Photos = std::shared_ptr<const PhotoList>;
    using value_type = ImageItem;
    using size_type = qsizetype;

    using const_iterator = PhotoIterator<PhotoRowList>;
    using iterator = const_iterator;

    PhotoRowList() = default;
    // The given rows of photos, in that order; every row must be a valid index into photos.
    PhotoRowList(Photos photos, QList<qsizetype> rows);
    // The same for rows that ascend (a filter's), which the list then need not check.
    static PhotoRowList ascending(Photos photos, QList<qsizetype> rows);
    // Every photo of `photos`, in order, without a table of rows.
    static PhotoRowList all(Photos photos);
    // A list of its own: every photo, in order.
    static PhotoRowList of(PhotoList photos);
    // Plain photos convert: callers and tests hand lists of photos in freely.
    PhotoRowList(const QList<ImageItem> &photos) : PhotoRowList(of(PhotoList(photos))) {}

    // The rows [first, first + count) of this list, sharing its rows.
    PhotoRowList mid(qsizetype first, qsizetype count) const;

    qsizetype size() const { return m_count; }
    qsizetype count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    const ImageItem &at(qsizetype i) const { return m_photos->at(rowAt(i)); }
    const PhotoFacts &factsAt(qsizetype i) const { return m_photos->facts(rowAt(i)); }
    const ImageItem &operator[](qsizetype i) const { return at(i); }
    // The photo at i, or an empty record when i is outside the list.
    ImageItem value(qsizetype i) const { return i >= 0 && i < m_count ? at(i) : ImageItem(); }
    const ImageItem &first() const { return at(0); }
    const ImageItem &constFirst() const { return at(0); }
    const ImageItem &last() const { return at(m_count - 1); }
    const ImageItem &constLast() const { return at(m_count - 1); }
    const ImageItem &front() const { return first(); }
    const ImageItem &back() const { return last(); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_count}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Whether the list shows every photo of the shared list in order, with no table of rows.
    bool showsAllRows() const { return m_allRows && m_first == 0 && m_photos && m_count == m_photos->size(); }
    // The table of rows of a list made with one (empty for all()); a part made by mid() shares it.
    const QList<qsizetype> &rows() const { return m_rows; }
    // This list's rows in the table, from its first photo on; null for a list made by all().
    const qsizetype *rowData() const { return m_allRows ? nullptr : m_rows.constData() + m_first; }
    // Where the i-th photo sits in the shared list.
    qsizetype rowAt(qsizetype i) const { return m_allRows ? m_first + i : m_rows.at(m_first + i); }
    // The shared list the rows point into; null for an empty list that never had one.
    const Photos &photos() const { return m_photos; }
    // Whether the rows run up the shared list (each above the one before): a row's position can
    // then be found by bisection.
    bool rowsAscending() const;
    // The position of `row` of the shared list in this list, for a list whose rows ascend; -1 when
    // the row is not in it.
    qsizetype positionOfRow(qsizetype row) const;
    // The position of the first photo with this id; -1 when there is none. The first call builds an
    // index that the list's copies share.
    qsizetype indexOf(qint64 id) const;
    bool contains(qint64 id) const { return indexOf(id) >= 0; }

    // A copy of the photos, for callers that need a list of their own.
    QList<ImageItem> toList() const;

    friend bool operator==(const PhotoRowList &a, const PhotoRowList &b);
    friend bool operator==(const PhotoRowList &a, const QList<ImageItem> &b);

private:
    // Made on first use, shared by the copies of one list.
    struct Lookup {
        std::once_flag ascendingOnce;
        bool ascending = true;
        std::once_flag indexOnce;
        QHash<qint64, qsizetype> index;
    };

    Photos m_photos;
    QList<qsizetype> m_rows; // empty while every row is shown (m_allRows)
    bool m_allRows = false;
    qsizetype m_first = 0;
    qsizetype m_count = 0;
    std::shared_ptr<Lookup> m_lookup = std::make_shared<Lookup>();
};
