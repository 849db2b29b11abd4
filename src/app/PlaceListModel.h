#pragma once

#include "store/LibraryStore.h"

#include <QAbstractListModel>

// The store's places in its order (most photos first), each with its tick.
class PlaceListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit PlaceListModel(QObject *parent = nullptr);

    // "1 photo", "12 photos".
    static QString countLine(qint64 count);

    void setContent(const QList<LibraryStore::Place> &places, const QSet<QString> &selected);
    const LibraryStore::Place &place(int row) const { return m_places.at(row); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<LibraryStore::Place> m_places;
    QSet<QString> m_selected;
};
