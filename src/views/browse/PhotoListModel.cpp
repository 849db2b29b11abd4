/*
 * Turns each new photo list into the smallest row signals that describe the step from the old one,
 * so attached views keep their state where they can. setItems measures how far the two lists agree
 * from the start, picks append, single removal, single insertion or reset from that, and has
 * changedRuns find records that differ at positions both lists have. That comparison reads the old
 * list, so it runs before m_items is replaced; announce uses positions in the new list, so it runs
 * afterwards.
 */
#include "views/browse/PhotoListModel.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// Whether two lists refer to copies of one PhotoList: their rows then name the same photos, and a
// block both still share holds the same records.
bool relatedLists(const PhotoRowList &a, const PhotoRowList &b)
{
    if (!a.photos() || !b.photos())
        return false;
    if (a.photos() == b.photos())
        return true;
    // One block shared at the same position is enough to relate the lists. Only positions both
    // have are checked, so lists of different lengths can still match.
    const qsizetype blocks = std::min(a.photos()->blockCount(), b.photos()->blockCount());
    for (qsizetype block = 0; block < blocks; ++block) {
        if (a.photos()->sharesBlock(block, *b.photos()))
            return true;
    }
    return false;
}

} // namespace

PhotoListModel::PhotoListModel(QObject *parent) : QAbstractListModel(parent) {}

int PhotoListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant PhotoListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ImageItem &photo = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QFileInfo(photo.path).fileName();
    case IdRole:
        return photo.id;
    default:
        return {};
    }
}

bool PhotoListModel::samePhoto(const PhotoRowList &items, qsizetype i, qsizetype j, bool related) const
{
    // Copies of one list: the same row is the same photo. Otherwise photos are told apart by id.
    if (related)
        return items.rowAt(i) == m_items.rowAt(j);
    return items.factsAt(i).id == m_items.factsAt(j).id;
}

// The caller keeps both ranges, `length` positions from `from` and from `shownFrom`, inside their
// lists, because the array comparison has no bounds check of its own.
qsizetype PhotoListModel::sameRun(const PhotoRowList &items, qsizetype from, qsizetype shownFrom, qsizetype length,
                                  bool related) const
{
    // Also keeps rowAt below from being asked for a position in an empty list.
    if (length <= 0)
        return 0;
    if (related) {
        // Tables of rows are compared as arrays; two lists of every row from one start are equal
        // throughout.
        const qsizetype *mine = m_items.rowData();
        const qsizetype *theirs = items.rowData();
        if (mine && theirs)
            return std::mismatch(theirs + from, theirs + from + length, mine + shownFrom).first - (theirs + from);
        if (!mine && !theirs)
            return items.rowAt(from) == m_items.rowAt(shownFrom) ? length : 0;
    }
    qsizetype run = 0;
    while (run < length && samePhoto(items, from + run, shownFrom + run, related))
        ++run;
    return run;
}

PhotoListModel::Runs PhotoListModel::changedRuns(const PhotoRowList &items, qsizetype at, qsizetype shift,
                                                 qsizetype skipped, bool related) const
{
    const PhotoList *mine = m_items.photos().get();
    const PhotoList *theirs = items.photos().get();
    const qsizetype count = items.size();
    // Maps a new position to its old one. With a photo removed at 1 (shift 1), new position 2 is
    // compared with old position 3; with one inserted at 1 (shift -1), with old position 1.
    const auto differs = [&](qsizetype i) {
        const qsizetype j = i < at ? i : i + shift;
        return i != skipped && !(items.at(i) == m_items.at(j));
    };
    QList<qsizetype> changed;
    if (!related || !mine || !theirs) {
        for (qsizetype i = 0; i < count; ++i) {
            if (differs(i))
                changed.append(i);
        }
    } else if (mine != theirs) {
        // Only the records in blocks the two lists no longer share can differ: a decision copies
        // one block. Their positions are found by bisection when the rows ascend.
        const QList<qsizetype> blocks = theirs->blocksNotSharedWith(*mine);
        const bool ascending = items.rowsAscending();
        if (!ascending && !blocks.isEmpty()) {
            for (qsizetype i = 0; i < count; ++i) {
                if (blocks.contains(PhotoList::blockOf(items.rowAt(i))) && differs(i))
                    changed.append(i);
            }
        }
        if (ascending) {
            for (const qsizetype b : std::as_const(blocks)) {
                const qsizetype firstRow = b * PhotoList::blockSize;
                const qsizetype endRow = firstRow + PhotoList::blockSize;
                // Finds the first position whose row is in or after this block. If blocks held 4
                // rows, block 1 would cover rows 4 to 7; for rows 1, 3, 5, 6, 9 the search ends at
                // position 2 and the loop below visits positions 2 and 3.
                qsizetype low = 0;
                qsizetype high = count;
                while (low < high) {
                    const qsizetype middle = low + (high - low) / 2;
                    if (items.rowAt(middle) < firstRow)
                        low = middle + 1;
                    else
                        high = middle;
                }
                for (qsizetype i = low; i < count && items.rowAt(i) < endRow; ++i) {
                    if (differs(i))
                        changed.append(i);
                }
            }
        }
    }
    // Neighbouring positions are merged so that each run costs one signal: 2, 3, 7 become [2, 3]
    // and [7, 7].
    Runs runs;
    for (const qsizetype i : std::as_const(changed)) {
        if (!runs.isEmpty() && runs.last().second == i - 1)
            runs.last().second = i;
        else
            runs.append({i, i});
    }
    return runs;
}

void PhotoListModel::announce(const Runs &runs)
{
    for (const auto &[first, last] : runs)
        emit dataChanged(index(int(first)), index(int(last)));
}

void PhotoListModel::setItems(const PhotoRowList &items)
{
    const qsizetype before = m_items.size();
    const qsizetype after = items.size();
    const bool related = relatedLists(items, m_items);
    const qsizetype common = std::min(before, after);
    qsizetype prefix = sameRun(items, 0, 0, common, related);

    // An empty old list also lands here, so a first fill is an insertion, not a reset.
    if (prefix == before) {
        // The same photos, perhaps with more after them.
        const Runs runs = changedRuns(items.mid(0, before), before, 0, -1, related);
        if (after > before) {
            beginInsertRows({}, int(before), int(after - 1));
            m_items = items;
            endInsertRows();
        } else {
            // Replaced even when no photo differs, so the next call compares against the latest
            // list.
            m_items = items;
        }
        announce(runs);
        return;
    }
    if (before == after + 1) {
        // One photo left out at `prefix`, the others in the same order.
        if (prefix + sameRun(items, prefix, prefix + 1, after - prefix, related) == after) {
            const Runs runs = changedRuns(items, prefix, 1, -1, related);
            beginRemoveRows({}, int(prefix), int(prefix));
            m_items = items;
            endRemoveRows();
            announce(runs);
            return;
        }
    } else if (after == before + 1) {
        // One photo put in at `prefix`.
        if (prefix + sameRun(items, prefix + 1, prefix, before - prefix, related) == before) {
            const Runs runs = changedRuns(items, prefix, -1, prefix, related);
            beginInsertRows({}, int(prefix), int(prefix));
            m_items = items;
            endInsertRows();
            announce(runs);
            return;
        }
    }
    // Reordered lists, a replaced photo and larger removals end here.
    beginResetModel();
    m_items = items;
    endResetModel();
}

#include "moc_PhotoListModel.cpp"
