/*
 * Lets range loops and standard algorithms walk lists whose photos do not lie in one array.
 * Moving, subtracting and comparing work on the index alone; only dereferencing goes to the list,
 * through its at(). The list is held by address, so it must outlive the iterator and stay where it
 * is.
 */
#pragma once

#include "engine/models/ImageItem.h"

#include <compare>
#include <iterator>

// A random-access iterator over a photo list read by position (PhotoList, PhotoRowList): it holds
// the list and an index, and asks the list for each photo.
template <class List>
class PhotoIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = ImageItem;
    using difference_type = qsizetype;
    using pointer = const ImageItem *;
    using reference = const ImageItem &;

    // Refers to no list: it can be assigned to, but must not be dereferenced.
    PhotoIterator() = default;
    PhotoIterator(const List *list, qsizetype i) : m_list(list), m_i(i) {}
    reference operator*() const { return m_list->at(m_i); }
    pointer operator->() const { return &m_list->at(m_i); }
    reference operator[](difference_type n) const { return m_list->at(m_i + n); }
    PhotoIterator &operator++() { ++m_i; return *this; }
    PhotoIterator operator++(int) { PhotoIterator old = *this; ++m_i; return old; }
    PhotoIterator &operator--() { --m_i; return *this; }
    PhotoIterator operator--(int) { PhotoIterator old = *this; --m_i; return old; }
    PhotoIterator &operator+=(difference_type n) { m_i += n; return *this; }
    PhotoIterator &operator-=(difference_type n) { m_i -= n; return *this; }
    friend PhotoIterator operator+(PhotoIterator it, difference_type n) { return it += n; }
    friend PhotoIterator operator+(difference_type n, PhotoIterator it) { return it += n; }
    friend PhotoIterator operator-(PhotoIterator it, difference_type n) { return it -= n; }
    // The lists are not compared, here or in the comparisons below, so both operands must come
    // from the same list; end() - begin() is then its size.
    friend difference_type operator-(const PhotoIterator &a, const PhotoIterator &b) { return a.m_i - b.m_i; }
    friend bool operator==(const PhotoIterator &a, const PhotoIterator &b) { return a.m_i == b.m_i; }
    friend auto operator<=>(const PhotoIterator &a, const PhotoIterator &b) { return a.m_i <=> b.m_i; }

private:
    const List *m_list = nullptr;
    qsizetype m_i = 0;
};
