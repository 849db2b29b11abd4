#pragma once

#include "store/PhotoRowList.h"
#include "engine/models/ImageItem.h"
#include "engine/models/Person.h"

#include <QWidget>

class ContentView;
class LibraryStore;
class OverviewView;
class PersonHeader;
class PersonSuggestionsBar;

// The page of an opened person: their header, the naming suggestions and a grid of their photos
// at a fixed tile size.
class PersonDetail : public QWidget {
    Q_OBJECT
public:
    static constexpr double tileSize = 170;

    PersonDetail(LibraryStore *store, ContentView *content, const Person &person, QWidget *parent = nullptr);

    // The person as the store now has them, and the shown photos (theirs): updated in place.
    void update(const Person &person, const PhotoRowList &items);

    PersonHeader *header() const { return m_header; }
    PersonSuggestionsBar *suggestions() const { return m_suggestions; }
    OverviewView *grid() const { return m_grid; }

private:
    LibraryStore *m_store;
    PersonHeader *m_header;
    PersonSuggestionsBar *m_suggestions;
    OverviewView *m_grid;
};
