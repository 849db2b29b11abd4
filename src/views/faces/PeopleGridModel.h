#pragma once

#include "engine/models/Person.h"

#include <QAbstractListModel>

// The persons of the people grid in display order. The name is the edit role: the grid's in-place
// editor reads and hands back the person's own name (empty for an unnamed person).
class PeopleGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PersonIDRole = Qt::UserRole + 1, CountLineRole };

    explicit PeopleGridModel(QObject *parent = nullptr);

    void setPersons(const QList<Person> &persons);
    const QList<Person> &persons() const { return m_persons; }
    const Person &person(int row) const { return m_persons.at(row); }
    // The row of the person with the id; -1 when not listed.
    int rowOf(qint64 id) const;

    // "<n> photo(s)", then " · pet" for a pet.
    static QString countLine(const Person &person);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<Person> m_persons;
};
