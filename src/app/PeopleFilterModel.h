#pragma once

#include "engine/models/Person.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

// The persons the people filter lists, as the popover shows them: searched by name and ordered
// chosen first, named before unnamed, more photos first.
class PeopleFilterModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit PeopleFilterModel(QObject *parent = nullptr);

    // The persons to list for the query (blanks trimmed, any case, anywhere in the display name),
    // stably sorted: selected first, then named, then by photo count, largest first.
    static QList<Person> filteredPeople(const QList<Person> &persons, const QString &query, const QSet<qint64> &selected);
    // The name, else "Unnamed pet" or "Unnamed".
    static QString displayName(const Person &person);
    // "1 photo", "12 photos · pet".
    static QString countLine(const Person &person);

    void setContent(const QList<Person> &persons, const QString &query, const QSet<qint64> &selected);
    const QList<Person> &people() const { return m_people; }
    const Person &person(int row) const { return m_people.at(row); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<Person> m_people;
    QSet<qint64> m_selected;
};
