#pragma once

#include <QWidget>

class ContentView;
class LibraryStore;
class LocationFilterButton;
class PeopleFilterButton;
class QComboBox;
class QToolButton;
class RatingStarRow;
class SearchField;
class SortMenu;

// The row of controls that chooses what the main window shows: the Show filter, the AI and You
// star thresholds, the search field, the people and places filters, hiding duplicates, edited only
// and how the filters combine. Every control writes the window's (or the store's) state; the
// effect is the visible photos pipeline's. The sort menu comes first.
class FilterBar : public QWidget {
    Q_OBJECT
public:
    FilterBar(LibraryStore *store, ContentView *content, QWidget *parent = nullptr);

    // The sort menu, first in the row.
    SortMenu *sortMenu() const { return m_sortMenu; }
    QComboBox *showPicker() const { return m_show; }
    RatingStarRow *aiStars() const { return m_aiStars; }
    RatingStarRow *userStars() const { return m_userStars; }
    SearchField *searchField() const { return m_search; }
    PeopleFilterButton *peopleButton() const { return m_people; }
    LocationFilterButton *placesButton() const { return m_places; }
    QToolButton *duplicatesToggle() const { return m_duplicates; }
    QToolButton *editedToggle() const { return m_edited; }
    QComboBox *matchPicker() const { return m_match; }

    // The toggles' help texts.
    static QString duplicatesHelp(bool hidden);
    static QString editedHelp();
    static QString matchHelp();

private:
    void showState();

    ContentView *m_content;
    SortMenu *m_sortMenu;
    QComboBox *m_show;
    RatingStarRow *m_aiStars;
    RatingStarRow *m_userStars;
    SearchField *m_search;
    PeopleFilterButton *m_people;
    LocationFilterButton *m_places;
    QToolButton *m_duplicates;
    QToolButton *m_edited;
    QComboBox *m_match;
};
