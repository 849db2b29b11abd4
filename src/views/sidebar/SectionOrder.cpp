#include "views/sidebar/SectionOrder.h"

namespace SectionOrder {

QStringList defaultOrder()
{
    return {QStringLiteral("collections"), QStringLiteral("albums"), QStringLiteral("smart"), QStringLiteral("dupes"),
            QStringLiteral("clouds")};
}

bool isSection(const QString &id)
{
    return defaultOrder().contains(id);
}

QStringList sectionOrder(const QString &raw)
{
    QStringList order;
    for (const QString &piece : raw.split(u',', Qt::SkipEmptyParts))
        if (isSection(piece))
            order.append(piece);
    for (const QString &id : defaultOrder())
        if (!order.contains(id))
            order.append(id);
    return order;
}

QString saveSectionOrder(const QString &raw, const QString &dragged, const QString &target)
{
    QStringList order = sectionOrder(raw);
    order.removeAll(dragged);
    const qsizetype at = order.indexOf(target);
    if (at >= 0)
        order.insert(at, dragged);
    else
        order.append(dragged);
    return order.join(u',');
}

QString title(const QString &id)
{
    if (id == u"collections")
        return QStringLiteral("Collections");
    if (id == u"albums")
        return QStringLiteral("Albums");
    if (id == u"smart")
        return QStringLiteral("Smart Collections");
    if (id == u"dupes")
        return QStringLiteral("Duplicate Management");
    if (id == u"clouds")
        return QStringLiteral("Clouds");
    return {};
}

std::optional<Info> sectionInfo(const QString &id)
{
    if (id == u"collections")
        return Info{QStringLiteral("Collections"),
                    QStringLiteral("Collections mirror the folders your photos live in on disk. Importing a folder "
                                   "creates a collection, and it nests just like your folders do. Each photo belongs "
                                   "to exactly one collection \u2014 its on-disk home. Korimbel never moves or modifies "
                                   "the originals.")};
    if (id == u"albums")
        return Info{QStringLiteral("Albums"),
                    QStringLiteral("Albums are your own groupings, independent of where the files live. A photo can "
                                   "be in any number of albums at once without moving on disk, and albums can be "
                                   "nested and published. Think of them as flexible, virtual folders layered on top "
                                   "of your collections.")};
    if (id == u"smart")
        return Info{QStringLiteral("Smart Collections"),
                    QStringLiteral("Smart Collections are saved searches. Instead of holding a fixed set of photos, "
                                   "they remember filters \u2014 a description, rating, faces, and so on \u2014 and "
                                   "always show whatever currently matches. They update themselves automatically as "
                                   "you cull and add new photos.")};
    return std::nullopt;
}

} // namespace SectionOrder
