#include "views/browse/PhotoListModel.h"

#include <QFileInfo>

namespace {

// Whether two lists refer to copies of one PhotoList: their rows then name the same photos, and a
// block both still share holds the same records.
bool relatedLists(const PhotoRowList &a, const PhotoRowList &b)
{
    if (!a.photos() || !b.photos())
        return false;
    if (a.photos() == b.photos())
        return true;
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

PhotoListModel::Runs PhotoListModel::changedRuns(const PhotoRowList &items, qsizetype at, qsizetype shift,
                                                 qsizetype skipped, bool related) const
{
    const PhotoList *mine = m_items.photos().get();
    const PhotoList *theirs = items.photos().get();
    Runs runs;
    qsizetype runStart = -1;
    const qsizetype count = items.size();
    for (qsizetype i = 0; i <= count; ++i) {
        bool changed = false;
        if (i < count && i != skipped) {
            const qsizetype j = i < at ? i : i + shift;
            // A block both lists still share holds the same records: nothing there is compared.
            const bool shared = related && (mine == theirs || theirs->sharesBlock(PhotoList::blockOf(items.rowAt(i)), *mine));
            changed = !shared && !(items.at(i) == m_items.at(j));
        }
        if (changed) {
            if (runStart < 0)
                runStart = i;
        } else if (runStart >= 0) {
            runs.append({runStart, i - 1});
            runStart = -1;
        }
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
    qsizetype prefix = 0;
    while (prefix < common && samePhoto(items, prefix, prefix, related))
        ++prefix;

    if (prefix == before) {
        // The same photos, perhaps with more after them.
        const Runs runs = changedRuns(items.mid(0, before), before, 0, -1, related);
        if (after > before) {
            beginInsertRows({}, int(before), int(after - 1));
            m_items = items;
            endInsertRows();
        } else {
            m_items = items;
        }
        announce(runs);
        return;
    }
    if (before == after + 1) {
        // One photo left out at `prefix`, the others in the same order.
        qsizetype i = prefix;
        while (i < after && samePhoto(items, i, i + 1, related))
            ++i;
        if (i == after) {
            const Runs runs = changedRuns(items, prefix, 1, -1, related);
            beginRemoveRows({}, int(prefix), int(prefix));
            m_items = items;
            endRemoveRows();
            announce(runs);
            return;
        }
    } else if (after == before + 1) {
        // One photo put in at `prefix`.
        qsizetype i = prefix;
        while (i < before && samePhoto(items, i + 1, i, related))
            ++i;
        if (i == before) {
            const Runs runs = changedRuns(items, prefix, -1, prefix, related);
            beginInsertRows({}, int(prefix), int(prefix));
            m_items = items;
            endInsertRows();
            announce(runs);
            return;
        }
    }
    beginResetModel();
    m_items = items;
    endResetModel();
}

#include "moc_PhotoListModel.cpp"
