#pragma once

#include "views/sidebar/SidebarItem.h"

#include <QPersistentModelIndex>
#include <QTreeView>

#include <functional>
#include <optional>

class SidebarModel;
class SidebarView;
class SpringLoadTimer;

// The sidebar's list: one tree over the sidebar model. It keeps the open rows in the sidebar's
// expansion sets and opens them again whenever rows come back; it starts drags of headers and rows
// itself (headers cannot be selected), takes drops onto rows only, and opens a collapsed parent
// that a collection or album drag hovers over for a moment.
class SidebarTreeView : public QTreeView {
    Q_OBJECT
public:
    SidebarTreeView(SidebarView *sidebar, SidebarModel *model, QWidget *parent = nullptr);

    void setSpringLoadTimer(SpringLoadTimer *timer);
    SpringLoadTimer *springLoadTimer() const { return m_springLoad; }
    // The row that spring-loading will open; invalid when none is pending.
    QModelIndex springLoadTarget() const { return m_springTarget; }

    // Opens and closes the rows below `parent` as the sidebar's sets say.
    void applyExpansion(const QModelIndex &parent = {});
    // The user's latest input here was a key: the list is being worked with the keyboard.
    bool keyboardInUse() const { return m_keyboardInUse; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    void rowExpansionChanged(const QModelIndex &index, bool expanded);
    void rowClicked(const QModelIndex &index, const QPoint &position);
    // Whether the point is on a section header's info button.
    bool onInfoButton(const QPoint &position) const;
    // Whether the drag would spring-load the row: a collapsed or open parent of the drag's own tree.
    bool springLoads(const QModelIndex &index, const QMimeData *data) const;
    void hoverChanged(const QModelIndex &index, const QMimeData *data);
    void endHover();
    void springLoadFired();

    SidebarView *m_sidebar;
    SidebarModel *m_model;
    SpringLoadTimer *m_springLoad = nullptr;
    QPersistentModelIndex m_hover;
    bool m_hoverSprings = false;
    QPersistentModelIndex m_springTarget;
    QPersistentModelIndex m_pressed;
    QPoint m_pressPosition;
    bool m_userInput = false; // a click or a key is being handled
    bool m_keyboardInUse = false;
    bool m_pressChoseScope = false; // the press under way put another scope on screen
    bool m_applying = false; // the view itself opens rows: not the user's change
    // What a refresh that replaces rows puts back: the scroll position and the current row.
    int m_savedScroll = -1;
    std::optional<SidebarItem> m_savedCurrent;
};
