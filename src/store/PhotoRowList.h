#pragma once

#include "engine/models/ImageItem.h"

#include <QList>

#include <iterator>
#include <memory>

// A read-only list of photos that refers to rows of a shared photo list instead of copying the
// photos: the store's photo groups and their flattened list are a few bytes per photo however
// many photos are loaded. Cheap to copy; reads like a QList<ImageItem>.
//
// The shared list is the store's photo list as it was when the groups were built; a photo the
// store replaces in place (a decision, a rotation) shows here at once. Keep a copy no longer than
// a redraw: one held across a change of the store's list keeps that list alive beside the new one.
class PhotoRowList {
public:
    using Photos = std::shared_ptr<const QList<ImageItem>>;
    using value_type = ImageItem;
    using size_type = qsizetype;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ImageItem;
        using difference_type = qsizetype;
        using pointer = const ImageItem *;
        using reference = const ImageItem &;

        const_iterator() = default;
        const_iterator(const PhotoRowList *list, qsizetype i) : m_list(list), m_i(i) {}
        reference operator*() const { return m_list->at(m_i); }
        pointer operator->() const { return &m_list->at(m_i); }
        reference operator[](difference_type n) const { return m_list->at(m_i + n); }
        const_iterator &operator++() { ++m_i; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++m_i; return old; }
        const_iterator &operator--() { --m_i; return *this; }
        const_iterator operator--(int) { const_iterator old = *this; --m_i; return old; }
        const_iterator &operator+=(difference_type n) { m_i += n; return *this; }
        const_iterator &operator-=(difference_type n) { m_i -= n; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b) { return a.m_i - b.m_i; }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_i == b.m_i; }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return a.m_i <=> b.m_i; }

    private:
        const PhotoRowList *m_list = nullptr;
        qsizetype m_i = 0;
    };
    using iterator = const_iterator;

    PhotoRowList() = default;
    // The given rows of photos, in that order; every row must be a valid index into photos.
    PhotoRowList(Photos photos, QList<qsizetype> rows);
    // A list of its own: every photo, in order.
    static PhotoRowList of(QList<ImageItem> photos);

    // The rows [first, first + count) of this list, sharing its rows.
    PhotoRowList mid(qsizetype first, qsizetype count) const;

    qsizetype size() const { return m_count; }
    qsizetype count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    const ImageItem &at(qsizetype i) const { return m_photos->at(m_rows.at(m_first + i)); }
    const ImageItem &operator[](qsizetype i) const { return at(i); }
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

    // Where the i-th photo sits in the shared list.
    qsizetype rowAt(qsizetype i) const { return m_rows.at(m_first + i); }
    // The shared list the rows point into; null for an empty list that never had one.
    const Photos &photos() const { return m_photos; }

    // A copy of the photos, for callers that need a list of their own.
    QList<ImageItem> toList() const;

    friend bool operator==(const PhotoRowList &a, const PhotoRowList &b);
    friend bool operator==(const PhotoRowList &a, const QList<ImageItem> &b);

private:
    Photos m_photos;
    QList<qsizetype> m_rows;
    qsizetype m_first = 0;
    qsizetype m_count = 0;
};
