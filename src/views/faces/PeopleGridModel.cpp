/*
 * Holds the people grid's list and reports a change in the gentlest way that fits: nothing for an
 * equal list, changed data when the same persons stay in the same rows, a reset otherwise. Display
 * name and count line are worked out at each request, so the list is the only state.
 */
#include "views/faces/PeopleGridModel.h"

#include "views/faces/PersonText.h"

PeopleGridModel::PeopleGridModel(QObject *parent) : QAbstractListModel(parent) {}

void PeopleGridModel::setPersons(const QList<Person> &persons)
{
    if (persons == m_persons)
        return;
    // Same ids in the same order: the cells stay, only their contents change (an open editor too).
    bool sameRows = persons.size() == m_persons.size();
    for (qsizetype i = 0; sameRows && i < persons.size(); ++i)
        sameRows = persons[i].id == m_persons[i].id;
    if (sameRows) {
        m_persons = persons;
        // There is at least one row here, since two empty lists are equal and returned above. Ids
        // 3, 7 followed by 3, 7 with a new name report rows 0 to 1; 7, 3 would go on to the reset.
        emit dataChanged(index(0), index(int(m_persons.size()) - 1));
        return;
    }
    beginResetModel();
    m_persons = persons;
    endResetModel();
}

int PeopleGridModel::rowOf(qint64 id) const
{
    for (qsizetype i = 0; i < m_persons.size(); ++i) {
        if (m_persons[i].id == id)
            return int(i);
    }
    return -1;
}

QString PeopleGridModel::countLine(const Person &person)
{
    QString line = PersonText::photoCount(person.count);
    if (PersonText::isPet(person))
        line += QStringLiteral(" · pet");
    return line;
}

int PeopleGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_persons.size());
}

QVariant PeopleGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_persons.size())
        return {};
    const Person &p = m_persons.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return PersonText::displayName(p);
    case Qt::EditRole:
        return p.name;
    case PersonIDRole:
        return p.id;
    case CountLineRole:
        return countLine(p);
    default:
        return {};
    }
}

Qt::ItemFlags PeopleGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without the editable flag the view would refuse to open the name editor.
    return Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

#include "moc_PeopleGridModel.cpp"
