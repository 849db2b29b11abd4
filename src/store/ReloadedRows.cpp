/*
 * Finds the rows where a fresh reply differs from the photos held. compare() checks every row
 * once; since() brings that answer up to date after further writes, keeping it for blocks still
 * shared with the compared copy and comparing the other blocks anew.
 */
#include "store/ReloadedRows.h"

#include <algorithm>

std::optional<QList<qsizetype>> ReloadedRows::compare(const PhotoList &shown, const QList<ImageItem> &reply)
{
    // A longer reply passes, but its extra photos are not reported as changed.
    if (reply.size() < shown.size())
        return std::nullopt;
    QList<qsizetype> changed;
    for (qsizetype row = 0; row < shown.size(); ++row) {
        const ImageItem &now = reply.at(row);
        if (shown.facts(row).id != now.id)
            return std::nullopt;
        if (!(shown.at(row) == now))
            changed.append(row);
    }
    return changed;
}

QList<qsizetype> ReloadedRows::since(const PhotoList &now, const PhotoList &compared, const QList<qsizetype> &changed,
                                     const QList<ImageItem> &reply)
{
    Q_ASSERT(now.size() == compared.size() && reply.size() >= now.size());
    QList<qsizetype> rows;
    qsizetype next = 0;
    for (qsizetype block = 0; block < now.blockCount(); ++block) {
        const qsizetype first = block * PhotoList::blockSize;
        const qsizetype end = std::min(first + PhotoList::blockSize, now.size());
        const bool written = !now.sharesBlock(block, compared);
        // One cursor serves all blocks because compare() lists rows in ascending order. It moves
        // past a written block's entries without adding them, since the loop below finds that
        // block's differences itself.
        for (; next < changed.size() && changed.at(next) < end; ++next) {
            if (!written)
                rows.append(changed.at(next));
        }
        for (qsizetype row = first; written && row < end; ++row) {
            if (!(now.at(row) == reply.at(row)))
                rows.append(row);
        }
    }
    return rows;
}
