#pragma once

#include "store/PhotoRowList.h"

#include <QAbstractListModel>

// The photos a view shows, in display order, as a list model over a PhotoRowList (the window's
// visible list, shared, never copied). A new list is applied with the least change, found without
// comparing photos that cannot differ: the rows of the two lists are compared, and a record is
// compared only where the two lists no longer share its block of the store's list. The same
// photos in the same order update only the rows that differ; a list that continues the old one
// inserts the new rows; one photo more or less inserts or removes that row; anything else resets.
class PhotoListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit PhotoListModel(QObject *parent = nullptr);

    const PhotoRowList &items() const { return m_items; }
    const ImageItem &item(int row) const { return m_items.at(row); }
    void setItems(const PhotoRowList &items);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    using Runs = QList<std::pair<qsizetype, qsizetype>>;
    // Whether position i of `items` shows the photo at position j of the list shown.
    bool samePhoto(const PhotoRowList &items, qsizetype i, qsizetype j, bool related) const;
    // How many positions from `from` of `items` show the photos from `shownFrom` of the list shown,
    // up to `length`.
    qsizetype sameRun(const PhotoRowList &items, qsizetype from, qsizetype shownFrom, qsizetype length, bool related) const;
    // The runs [first, last] of positions of `items` whose record differs from the list shown,
    // where position i shows the photo at i of the list shown before `at` and at i + shift from
    // `at` on; a position `skipped` is new and not compared.
    Runs changedRuns(const PhotoRowList &items, qsizetype at, qsizetype shift, qsizetype skipped, bool related) const;
    void announce(const Runs &runs);

    PhotoRowList m_items;
};
