#pragma once

#include "views/browse/LoupeView.h"

#include <QPointer>
#include <QWidget>

class ContentView;
class LibraryStore;
class OverviewView;
class QStackedLayout;
class ReviewerView;

// The detail column of the connected main window, right of the sidebar: the view of the window's
// layout (the reviewer for "cull", the grid otherwise) over the store's loaded photos, and the
// loupe over it while the window shows one; all bound to the window's cursor, selection and anchor.
class DetailColumn : public QWidget {
    Q_OBJECT
public:
    DetailColumn(LibraryStore *store, ContentView *content, QWidget *parent = nullptr);

    OverviewView *grid() const { return m_grid; }
    ReviewerView *reviewer() const { return m_reviewer; }
    // The loupe while it is shown, else null.
    LoupeView *loupe() const { return m_loupe; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void itemsDidChange();
    void layoutDidChange();
    void loupeDidChange();

    LibraryStore *m_store;
    ContentView *m_content;
    QStackedLayout *m_stack;
    OverviewView *m_grid;
    ReviewerView *m_reviewer;
    QPointer<LoupeView> m_loupe;
};
