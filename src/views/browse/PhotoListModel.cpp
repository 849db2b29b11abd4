#include "views/browse/PhotoListModel.h"

#include <QFileInfo>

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

void PhotoListModel::setItems(const QList<ImageItem> &items)
{
    // A list shared with the current one is equal without looking at its rows.
    if (items.constData() == m_items.constData() && items.size() == m_items.size())
        return;
    const qsizetype common = std::min(items.size(), m_items.size());
    bool sameOrder = items.size() >= m_items.size();
    for (qsizetype i = 0; sameOrder && i < common; ++i)
        sameOrder = items.at(i).id == m_items.at(i).id;
    if (!sameOrder) {
        beginResetModel();
        m_items = items;
        endResetModel();
        return;
    }
    updateChangedRows(items, common);
    if (items.size() > common) {
        beginInsertRows({}, int(common), int(items.size() - 1));
        m_items = items;
        endInsertRows();
    } else {
        m_items = items;
    }
}

void PhotoListModel::updateChangedRows(const QList<ImageItem> &items, qsizetype upTo)
{
    // Rows are replaced one run of changed rows at a time, each run announced once.
    qsizetype runStart = -1;
    for (qsizetype i = 0; i <= upTo; ++i) {
        const bool changed = i < upTo && !(items.at(i) == m_items.at(i));
        if (changed) {
            m_items[i] = items.at(i);
            if (runStart < 0)
                runStart = i;
        } else if (runStart >= 0) {
            emit dataChanged(index(int(runStart)), index(int(i - 1)));
            runStart = -1;
        }
    }
}

#include "moc_PhotoListModel.cpp"
