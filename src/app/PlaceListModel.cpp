/*
 * Keeps the places and the ticked IDs and serves them to a view through the row delegate's roles.
 * setContent takes both together and decides between a light update and a full reset. The view
 * then reads each row back through data.
 */
#include "app/PlaceListModel.h"

#include "app/FilterRowDelegate.h"

PlaceListModel::PlaceListModel(QObject *parent) : QAbstractListModel(parent) {}

QString PlaceListModel::countLine(qint64 count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" photo") : QStringLiteral(" photos"));
}

// The same IDs in the same order keep the view's scroll position and current row. Two places that
// swap positions, or one that is added, reset the model.
void PlaceListModel::setContent(const QList<LibraryStore::Place> &places, const QSet<QString> &selected)
{
    // Names come in one at a time while the list stays: only the rows that changed are redrawn.
    if (places.size() == m_places.size()) {
        bool sameIDs = true;
        for (qsizetype i = 0; i < places.size() && sameIDs; ++i)
            sameIDs = places.at(i).id == m_places.at(i).id;
        if (sameIDs) {
            m_places = places;
            m_selected = selected;
            // An empty list has no first or last row to announce.
            if (!places.isEmpty())
                emit dataChanged(index(0), index(int(places.size()) - 1));
            return;
        }
    }
    beginResetModel();
    m_places = places;
    m_selected = selected;
    endResetModel();
}

int PlaceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_places.size());
}

QVariant PlaceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_places.size())
        return {};
    const LibraryStore::Place &place = m_places.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return place.name;
    case FilterRowDelegate::CaptionRole:
        return countLine(place.count);
    case FilterRowDelegate::SecondaryTitleRole:
        return false;
    case FilterRowDelegate::SelectedRole:
        return m_selected.contains(place.id);
    case FilterRowDelegate::KeyRole:
        return place.id;
    default:
        return {};
    }
}

#include "moc_PlaceListModel.cpp"
