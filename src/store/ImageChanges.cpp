#include "store/ImageChanges.h"

#include <QHash>
#include <QSet>

bool ImageChanges::wellFormed(const ImagesResponse &changes)
{
    return changes.after && changes.after->size() == changes.images.size();
}

std::optional<QList<std::pair<qsizetype, const ImageItem *>>> ImageChanges::inPlace(const PhotoList &shown, const PhotoIndex &index,
                                                                                     const ImagesResponse &changes, bool more)
{
    QList<std::pair<qsizetype, const ImageItem *>> rows;
    if (!index.isUnique())
        return std::nullopt;
    for (qsizetype i = 0; i < changes.images.size(); ++i) {
        const ImageItem &photo = changes.images.at(i);
        const qint64 after = changes.after->at(i);
        const qsizetype row = index.row(photo.id);
        if (row >= 0) {
            // Still right after the same photo.
            const qint64 before = row == 0 ? 0 : shown.facts(row - 1).id;
            if (before != after)
                return std::nullopt;
            rows.append({row, &photo});
            continue;
        }
        // Not loaded: past the loaded photos, unless it comes in among them.
        if (shown.isEmpty() && !more)
            return std::nullopt;
        if (after == 0)
            return std::nullopt; // first in the order now
        const qsizetype afterRow = index.row(after);
        if (afterRow < 0)
            continue;
        if (afterRow == shown.size() - 1 && more)
            continue; // the next page's first
        return std::nullopt;
    }
    if (changes.removed) {
        for (const qint64 id : *changes.removed) {
            if (index.contains(id))
                return std::nullopt;
        }
    }
    return rows;
}

QList<ImageItem> ImageChanges::merged(const PhotoList &shown, const ImagesResponse &changes, bool more)
{
    QSet<qint64> moved;
    moved.reserve(changes.images.size() + (changes.removed ? changes.removed->size() : 0));
    for (const ImageItem &photo : changes.images)
        moved.insert(photo.id);
    if (changes.removed) {
        for (const qint64 id : *changes.removed)
            moved.insert(id);
    }
    // The changed photos in runs, each run keyed by the predecessor of its first photo (0: the
    // first in the order). The answer lists them in the order, so a changed predecessor is the one
    // listed just before.
    QHash<qint64, QList<qsizetype>> runs;
    std::optional<qint64> runKey;
    for (qsizetype i = 0; i < changes.images.size(); ++i) {
        const qint64 after = changes.after->at(i);
        if (!(runKey && i > 0 && after == changes.images.at(i - 1).id))
            runKey = after;
        runs[*runKey].append(i);
    }
    QList<ImageItem> list;
    list.reserve(shown.size() + changes.images.size());
    const auto appendRun = [&](qint64 key) {
        const auto it = runs.constFind(key);
        if (it == runs.cend())
            return;
        for (const qsizetype i : *it)
            list.append(changes.images.at(i));
    };
    appendRun(0);
    qint64 last = 0;
    for (qsizetype row = 0; row < shown.size(); ++row) {
        const qint64 id = shown.facts(row).id;
        if (moved.contains(id))
            continue;
        if (last != 0)
            appendRun(last);
        list.append(shown.at(row));
        last = id;
    }
    // After the last loaded photo only when nothing of the scope lies past it.
    if (last != 0 && !more)
        appendRun(last);
    return list;
}
