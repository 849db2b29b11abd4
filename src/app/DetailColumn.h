#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class ActionBar;
class ContentView;
class LayoutPicker;
class PhotoSizeControl;
class CountsBar;
class FilterBar;
class InspectorPane;
class LoupeView;
class MainContent;
class QSplitter;
class LibraryStore;
class MessageLine;
class QMessageBox;
class QToolButton;
class RejectsTrash;
class OverviewView;
class ReviewerView;
class SearchResultsView;

// The detail column of the connected main window, right of the sidebar: the outdated-engine strip,
// the controls, the main content (MainContent) with the inspector beside it, and the message line.
class DetailColumn : public QWidget {
    Q_OBJECT
public:
    DetailColumn(LibraryStore *store, ContentView *content, QWidget *parent = nullptr);

    FilterBar *filterBar() const { return m_filterBar; }
    CountsBar *countsBar() const { return m_countsBar; }
    MainContent *mainContent() const { return m_main; }
    OverviewView *grid() const;
    ReviewerView *reviewer() const;
    SearchResultsView *searchResults() const;
    // Whether the search results page is in front.
    bool showsSearchResults() const;
    // The loupe while it is shown, else null.
    LoupeView *loupe() const;
    // "Delete (n)": asks to move the scope's rejected photos to the Trash.
    QToolButton *deleteButton() const;
    LayoutPicker *layoutPicker() const { return m_layoutPicker; }
    PhotoSizeControl *photoSize() const { return m_photoSize; }
    ActionBar *actionBar() const { return m_actionBar; }
    RejectsTrash *rejectsTrash() const { return m_rejectsTrash; }
    // The confirmation while it is open, else null.
    QMessageBox *trashConfirmation() const { return m_confirmation; }
    MessageLine *messageLine() const { return m_messageLine; }
    // The photos beside the inspector; the user can collapse the inspector.
    QSplitter *inspectorSplit() const { return m_split; }
    InspectorPane *inspector() const { return m_inspector; }
    QWidget *outdatedEngineBanner() const { return m_outdated; }
    // The page in front takes the keys: the user chose what it shows.
    void takeKeys();

private:
    void pageDidChange();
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
    MainContent *m_main;
    RejectsTrash *m_rejectsTrash;
    LayoutPicker *m_layoutPicker;
    PhotoSizeControl *m_photoSize;
    ActionBar *m_actionBar;
    QPointer<QMessageBox> m_confirmation;
    MessageLine *m_messageLine;
    QWidget *m_outdated;
    QSplitter *m_split;
    InspectorPane *m_inspector;
    bool m_inspectorUpdatePending = false;
};
