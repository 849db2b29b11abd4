#pragma once

#include "engine/models/Person.h"
#include "views/common/PlaceholderView.h"

#include <functional>

class LibraryStore;
class QListWidget;

// The people grid of the faces layout. A labelled stand-in for now: the store's persons by name,
// one opened by a double click or Return.
//
// Inputs: the store; onOpen (the person chosen).
class FacesView : public PlaceholderView {
    Q_OBJECT
public:
    explicit FacesView(LibraryStore *store, QWidget *parent = nullptr);

    void setOnOpen(std::function<void(const Person &)> onOpen) { m_onOpen = std::move(onOpen); }
    QListWidget *personList() const { return m_list; }

private:
    void update();

    LibraryStore *m_store;
    QList<Person> m_persons;
    std::function<void(const Person &)> m_onOpen;
    QListWidget *m_list;
};
