#pragma once

#include "engine/models/Person.h"

#include <QAbstractListModel>

// The faces of a strip or small grid (the similar-faces bar, the train sheet, an auto-name card):
// each cell a person with its caption, its mark and its tooltip, as its owner words them.
class FaceCellModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Cell {
        Person person;
        QString caption;          // under the face; empty: none
        bool captionPrimary = false;
        bool marked = false;      // selected, or (auto-name) included
        bool dimmed = false;      // drawn at 30 % (a left-out face)
        QString tooltip;          // over the face
        friend bool operator==(const Cell &, const Cell &) = default;
    };

    explicit FaceCellModel(QObject *parent = nullptr);

    void setCells(const QList<Cell> &cells);
    const QList<Cell> &cells() const { return m_cells; }
    const Cell &cell(int row) const { return m_cells.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<Cell> m_cells;
};
