#include "views/faces/PersonSuggestionsBar.h"

PersonSuggestionsBar::PersonSuggestionsBar(LibraryStore *store, const Person &person, QWidget *parent)
    : PlaceholderView(QStringLiteral("Naming suggestions"), parent), m_store(store), m_person(person)
{
    setObjectName(QStringLiteral("PersonSuggestionsBar"));
    setDetails(QStringLiteral("Faces that may belong to this person show here."));
}
