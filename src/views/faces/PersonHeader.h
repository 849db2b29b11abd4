#pragma once

#include "engine/models/Person.h"
#include "views/common/PlaceholderView.h"

#include <functional>

class LibraryStore;
class QPushButton;

// The header of an opened person's page. A labelled stand-in for now: the back button "Faces",
// the person's name and photo count.
//
// Inputs: the store; the person; the number of the person's photos; onBack. Its own state starts
// with an empty name field, not saving, no merge candidate, merge not confirmed, not training, no
// look-alike, and the set-globally choice on.
class PersonHeader : public PlaceholderView {
    Q_OBJECT
public:
    PersonHeader(LibraryStore *store, const Person &person, int photoCount, std::function<void()> onBack,
                 QWidget *parent = nullptr);

    void setPerson(const Person &person);
    void setPhotoCount(int count);
    const Person &person() const { return m_person; }
    int photoCount() const { return m_photoCount; }
    QPushButton *backButton() const { return m_back; }

private:
    void update();

    LibraryStore *m_store;
    Person m_person;
    int m_photoCount;
    QPushButton *m_back;
};
