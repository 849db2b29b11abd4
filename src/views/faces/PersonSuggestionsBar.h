#pragma once

#include "engine/models/Person.h"
#include "views/common/PlaceholderView.h"

class LibraryStore;

// The naming suggestions under an opened person's header. A labelled stand-in for now.
//
// Inputs: the store; the person. It starts with nothing selected and nothing being compared.
class PersonSuggestionsBar : public PlaceholderView {
    Q_OBJECT
public:
    PersonSuggestionsBar(LibraryStore *store, const Person &person, QWidget *parent = nullptr);

    const Person &person() const { return m_person; }

private:
    LibraryStore *m_store;
    Person m_person;
};
