#pragma once

#include <QWidget>

class ContentView;
class EmptyStateView;
class LibraryStore;
class OverviewView;
class QLabel;
class QPushButton;
class QStackedWidget;

// The search results page: a header saying how many photos matched which words, with a Clear
// button that ends the search, over a photo grid of the results, or "No matches".
class SearchResultsView : public QWidget {
    Q_OBJECT
public:
    SearchResultsView(LibraryStore *store, ContentView *content, QWidget *parent = nullptr);

    QLabel *header() const { return m_header; }
    QPushButton *clearButton() const { return m_clear; }
    OverviewView *grid() const { return m_grid; }
    EmptyStateView *noMatches() const { return m_noMatches; }
    // Whether the grid (rather than "No matches") is shown.
    bool showsGrid() const;

    // Takes the visible list (the results) and the header's words as they are now.
    void refresh();

private:
    LibraryStore *m_store;
    ContentView *m_content;
    QLabel *m_header;
    QPushButton *m_clear;
    QStackedWidget *m_body;
    OverviewView *m_grid;
    EmptyStateView *m_noMatches;
};
