/*
 * Holds the cells of a face view and reports a new list to the view with the smallest change that
 * fits.
 */
#include "views/faces/FaceCellModel.h"

FaceCellModel::FaceCellModel(QObject *parent) : QAbstractListModel(parent) {}

void FaceCellModel::setCells(const QList<Cell> &cells)
{
    if (cells == m_cells)
        return;
    bool sameRows = cells.size() == m_cells.size();
    for (qsizetype i = 0; sameRows && i < cells.size(); ++i)
        sameRows = cells[i].person.id == m_cells[i].person.id;
    // The same persons in the same order only repaint, so a changed mark causes no reset; ids 1,
    // 2, 3 becoming 1, 3 does. Two empty lists already returned above, so the last index is valid.
    if (sameRows) {
        m_cells = cells;
        emit dataChanged(index(0), index(int(m_cells.size()) - 1));
        return;
    }
    beginResetModel();
    m_cells = cells;
    endResetModel();
}

int FaceCellModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cells.size());
}

QVariant FaceCellModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_cells.size())
        return {};
    const Cell &c = m_cells.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return c.caption;
    case Qt::ToolTipRole:
        return c.tooltip;
    default:
        return {};
    }
}

#include "moc_FaceCellModel.cpp"
