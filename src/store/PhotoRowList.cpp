#include "store/PhotoRowList.h"

#include <algorithm>
#include <numeric>

PhotoRowList::PhotoRowList(Photos photos, QList<qsizetype> rows)
    : m_photos(std::move(photos)), m_rows(std::move(rows)), m_count(m_rows.size())
{
}

PhotoRowList PhotoRowList::of(QList<ImageItem> photos)
{
    QList<qsizetype> rows(photos.size());
    std::iota(rows.begin(), rows.end(), qsizetype(0));
    return PhotoRowList(std::make_shared<const QList<ImageItem>>(std::move(photos)), std::move(rows));
}

PhotoRowList PhotoRowList::mid(qsizetype first, qsizetype count) const
{
    Q_ASSERT(first >= 0 && count >= 0 && first + count <= m_count);
    PhotoRowList part = *this;
    part.m_first = m_first + first;
    part.m_count = count;
    return part;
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
