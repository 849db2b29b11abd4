#pragma once

#include "views/browse/LoupeView.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class ContentView;
class CountsBar;
class FilterBar;
class InspectorPane;
class QSplitter;
class LibraryStore;
class MessageLine;
class QMessageBox;
class QToolButton;
class RejectsTrash;
class OverviewView;
class QStackedLayout;
class ReviewerView;
class SearchResultsView;

// The detail column of the connected main window, right of the sidebar: the filter bar and the
// counts on top, then the search results while the window is searching, else the view of the
// window's layout (the reviewer for "cull", the grid otherwise), and the loupe over them while the
// window shows one; all over the window's visible photos and bound to its cursor, selection and
// anchor.
class DetailColumn : public QWidget {
    Q_OBJECT
public:
    DetailColumn(LibraryStore *store, ContentView *content, QWidget *parent = nullptr);

    FilterBar *filterBar() const { return m_filterBar; }
    CountsBar *countsBar() const { return m_countsBar; }
    OverviewView *grid() const { return m_grid; }
    ReviewerView *reviewer() const { return m_reviewer; }
    SearchResultsView *searchResults() const { return m_results; }
    // Whether the search results page is in front.
    bool showsSearchResults() const;
    // The loupe while it is shown, else null.
    LoupeView *loupe() const { return m_loupe; }
    // "Delete (n)": asks to move the scope's rejected photos to the Trash.
    QToolButton *deleteButton() const { return m_deleteButton; }
    RejectsTrash *rejectsTrash() const { return m_rejectsTrash; }
    // The confirmation while it is open, else null.
    QMessageBox *trashConfirmation() const { return m_confirmation; }
    MessageLine *messageLine() const { return m_messageLine; }
    // The photos beside the inspector; the user can collapse the inspector.
    QSplitter *inspectorSplit() const { return m_split; }
    InspectorPane *inspector() const { return m_inspector; }
    QWidget *outdatedEngineBanner() const { return m_outdated; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void itemsDidChange();
    void pageDidChange();
    void loupeDidChange();
    QWidget *currentPage() const;
    void updateDeleteButton();
    void confirmDeleteDidChange();
    QWidget *makeOutdatedEngineBanner();
    void showInspectorDidChange();
    void splitterDidMove();
    void scheduleInspectorUpdate();
    void updateInspector();

    LibraryStore *m_store;
    ContentView *m_content;
    FilterBar *m_filterBar;
    CountsBar *m_countsBar;
    QWidget *m_body;
    QStackedLayout *m_stack;
    OverviewView *m_grid;
    ReviewerView *m_reviewer;
    SearchResultsView *m_results;
    QPointer<LoupeView> m_loupe;
    RejectsTrash *m_rejectsTrash;
    QToolButton *m_deleteButton;
    QPointer<QMessageBox> m_confirmation;
    MessageLine *m_messageLine;
    QWidget *m_outdated;
    QSplitter *m_split;
    InspectorPane *m_inspector;
    bool m_inspectorUpdatePending = false;
};
