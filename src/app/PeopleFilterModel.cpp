/*
 * Turns the store's persons into the rows of the people filter. setContent filters and sorts into
 * a list of its own and keeps the selection beside it; data then answers from these two copies, so
 * a change in the store shows only after the next setContent.
 */
#include "app/PeopleFilterModel.h"

#include "app/FilterRowDelegate.h"
#include "store/LibraryStore.h"

#include <algorithm>

PeopleFilterModel::PeopleFilterModel(QObject *parent) : QAbstractListModel(parent) {}

QString PeopleFilterModel::displayName(const Person &person)
{
    if (!person.name.isEmpty())
        return person.name;
    return person.kind == u"pet" ? QStringLiteral("Unnamed pet") : QStringLiteral("Unnamed");
}

QString PeopleFilterModel::countLine(const Person &person)
{
    QString line = QString::number(person.count) + (person.count == 1 ? QStringLiteral(" photo") : QStringLiteral(" photos"));
    if (person.kind == u"pet")
        line += QStringLiteral(" · pet");
    return line;
}

QList<Person> PeopleFilterModel::filteredPeople(const QList<Person> &persons, const QString &query,
                                                const QSet<qint64> &selected)
{
    // The query " PET " becomes "pet", which finds "Peter" and also "Unnamed pet", as the
    // placeholder names are searched too. A pet named "Rex" is not found, since its kind is not
    // part of the display name.
    const QString q = LibraryStore::trimmedOfBlanks(query).toLower();
    QList<Person> kept;
    for (const Person &person : persons) {
        if (q.isEmpty() || displayName(person).toLower().contains(q))
            kept.append(person);
    }
    // A selected unnamed person with 2 photos comes before an unselected "Anna" with 90, because
    // the count is compared last. Being stable, the sort leaves full ties in the order they were
    // given.
    std::stable_sort(kept.begin(), kept.end(), [&](const Person &a, const Person &b) {
        const bool aChosen = selected.contains(a.id);
        const bool bChosen = selected.contains(b.id);
        if (aChosen != bChosen)
            return aChosen;
        const bool aNamed = !a.name.isEmpty();
        const bool bNamed = !b.name.isEmpty();
        if (aNamed != bNamed)
            return aNamed;
        return a.count > b.count;
    });
    return kept;
}

void PeopleFilterModel::setContent(const QList<Person> &persons, const QString &query, const QSet<qint64> &selected)
{
    // The rows can change in number and order at once, so the whole model is reset; the selection
    // must be replaced inside the reset too, since SelectedRole reads it.
    beginResetModel();
    m_people = filteredPeople(persons, query, selected);
    m_selected = selected;
    endResetModel();
}

int PeopleFilterModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, as the list is flat.
    return parent.isValid() ? 0 : int(m_people.size());
}

QVariant PeopleFilterModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_people.size())
        return {};
    const Person &person = m_people.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return displayName(person);
    case FilterRowDelegate::CaptionRole:
        return countLine(person);
    case FilterRowDelegate::SecondaryTitleRole:
        // True when the title is only a placeholder.
        return person.name.isEmpty();
    case FilterRowDelegate::SelectedRole:
        return m_selected.contains(person.id);
    case FilterRowDelegate::KeyRole:
        return person.id;
    default:
        return {};
    }
}

#include "moc_PeopleFilterModel.cpp"
