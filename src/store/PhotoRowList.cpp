/*
 * Maps positions in a list to rows of a shared PhotoList, through a table of rows or, when every
 * row is shown, by adding an offset. The factories choose between the two, and mid() narrows
 * either by moving the offset and the count. The order check and the id index are computed on
 * first use under once-flags, in a Lookup that copies share, so const calls can fill them.
 */
#include "store/PhotoRowList.h"

#include <algorithm>

PhotoRowList::PhotoRowList(Photos photos, QList<qsizetype> rows)
    : m_photos(std::move(photos)), m_rows(std::move(rows)), m_count(m_rows.size())
{
}

PhotoRowList PhotoRowList::ascending(Photos photos, QList<qsizetype> rows)
{
    Q_ASSERT(std::is_sorted(rows.cbegin(), rows.cend()));
    PhotoRowList list(std::move(photos), std::move(rows));
    // Spends the once-flag on an empty call, so rowsAscending() skips its scan and returns the
    // flag's initial true.
    std::call_once(list.m_lookup->ascendingOnce, [] {});
    return list;
}

PhotoRowList PhotoRowList::all(Photos photos)
{
    PhotoRowList list;
    // The size must be read before the next line moves the pointer away.
    list.m_count = photos ? photos->size() : 0;
    list.m_photos = std::move(photos);
    list.m_allRows = true;
    return list;
}

PhotoRowList PhotoRowList::of(PhotoList photos)
{
    return all(std::make_shared<const PhotoList>(std::move(photos)));
}

PhotoRowList PhotoRowList::mid(qsizetype first, qsizetype count) const
{
    Q_ASSERT(first >= 0 && count >= 0 && first + count <= m_count);
    PhotoRowList part = *this;
    part.m_first = m_first + first;
    part.m_count = count;
    // A part needs its own Lookup because the index holds positions, not rows: after mid(10, 5),
    // the photo at position 12 sits at 2.
    part.m_lookup = std::make_shared<Lookup>();
    return part;
}

bool PhotoRowList::rowsAscending() const
{
    if (m_allRows)
        return true;
    std::call_once(m_lookup->ascendingOnce, [this] {
        for (qsizetype i = 1; i < m_count && m_lookup->ascending; ++i)
            m_lookup->ascending = rowAt(i - 1) < rowAt(i);
    });
    return m_lookup->ascending;
}

qsizetype PhotoRowList::positionOfRow(qsizetype row) const
{
    Q_ASSERT(rowsAscending());
    if (m_allRows)
        return row >= m_first && row < m_first + m_count ? row - m_first : -1;
    const auto begin = m_rows.cbegin() + m_first;
    const auto end = begin + m_count;
    // The search covers this list's window alone. With rows 2, 5, 9, 12, m_first 1 and m_count 2,
    // row 9 gives 1, while row 12 gives -1.
    const auto found = std::lower_bound(begin, end, row);
    return found != end && *found == row ? qsizetype(found - begin) : -1;
}

qsizetype PhotoRowList::indexOf(qint64 id) const
{
    std::call_once(m_lookup->indexOnce, [this] {
        QHash<qint64, qsizetype> &index = m_lookup->index;
        index.reserve(m_count);
        // Backwards, so that a repeated id ends up at its first position.
        for (qsizetype i = m_count - 1; i >= 0; --i)
            index.insert(factsAt(i).id, i);
    });
    return m_lookup->index.value(id, -1);
}

QList<ImageItem> PhotoRowList::toList() const
{
    QList<ImageItem> list;
    list.reserve(m_count);
    for (const ImageItem &photo : *this)
        list.append(photo);
    return list;
}

bool operator==(const PhotoRowList &a, const PhotoRowList &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const PhotoRowList &a, const QList<ImageItem> &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
