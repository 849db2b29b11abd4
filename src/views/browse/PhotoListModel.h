#pragma once

#include "engine/models/ImageItem.h"

#include <QAbstractListModel>
#include <QList>

// The photos a view shows, in display order, as a list model. A new list is applied with the
// least change: an equal list changes nothing, the same photos in the same order update only the
// rows that differ, a list that continues the old one inserts the new rows, anything else resets.
class PhotoListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit PhotoListModel(QObject *parent = nullptr);

    const QList<ImageItem> &items() const { return m_items; }
    const ImageItem &item(int row) const { return m_items.at(row); }
    void setItems(const QList<ImageItem> &items);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void updateChangedRows(const QList<ImageItem> &items, qsizetype upTo);

    QList<ImageItem> m_items;
};
