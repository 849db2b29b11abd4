#include "views/sidebar/MoveTargets.h"

#include "views/sidebar/SidebarTrees.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace MoveTargets {

namespace {

const QCollator &menuCollator()
{
    static const QCollator collator = [] {
        // The C locale's collator compares plain code units and knows no numeric mode.
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator c(locale);
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

int menuCompare(const QString &a, const QString &b)
{
    const int order = menuCollator().compare(a, b);
    if (order != 0)
        return order;
    return QString::compare(a, b, Qt::CaseSensitive);
}

template <class Item>
QList<Item> moveTargets(const QList<Item> &items, const Item &item)
{
    QSet<qint64> excluded = SidebarTrees::descendantIDs(items, item.id);
    excluded.insert(item.id);
    QList<Item> targets;
    for (const Item &candidate : items)
        if (!excluded.contains(candidate.id) && candidate.id != item.parentId)
            targets.append(candidate);
    std::stable_sort(targets.begin(), targets.end(),
                     [](const Item &a, const Item &b) { return menuCompare(a.name, b.name) < 0; });
    return targets;
}

} // namespace

bool menuNameLess(const QString &a, const QString &b)
{
    return menuCompare(a, b) < 0;
}

QSet<qint64> collectionDescendantIDs(const QList<PhotoCollection> &collections, qint64 id)
{
    return SidebarTrees::descendantIDs(collections, id);
}

QSet<qint64> albumDescendantIDs(const QList<Album> &albums, qint64 id)
{
    return SidebarTrees::descendantIDs(albums, id);
}

QList<PhotoCollection> collectionMoveTargets(const QList<PhotoCollection> &collections, const PhotoCollection &collection)
{
    return moveTargets(collections, collection);
}

QList<Album> albumMoveTargets(const QList<Album> &albums, const Album &album)
{
    return moveTargets(albums, album);
}

} // namespace MoveTargets
