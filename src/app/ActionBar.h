#pragma once

#include <QWidget>

class ContentView;
class LibraryStore;
class QToolButton;
class RejectsTrash;

// The icon buttons after the photo size: rotate left and right, bookmark the photo and jump back to
// it, show or hide the inspector, report a bug, and "Delete (n)", which asks to move the scope's
// rejected photos to the Trash.
class ActionBar : public QWidget {
    Q_OBJECT
public:
    ActionBar(LibraryStore *store, ContentView *content, RejectsTrash *trash, QWidget *parent = nullptr);

    QToolButton *rotateLeftButton() const { return m_rotateLeft; }
    QToolButton *rotateRightButton() const { return m_rotateRight; }
    QToolButton *bookmarkButton() const { return m_bookmark; }
    QToolButton *jumpButton() const { return m_jump; }
    QToolButton *inspectorButton() const { return m_inspector; }
    QToolButton *reportBugButton() const { return m_reportBug; }
    QToolButton *deleteButton() const { return m_delete; }
    // Whether the bookmark button shows the filled symbol.
    bool showsBookmarked() const { return m_bookmarked; }

    // Brings every button up to date now rather than at the end of the turn.
    void refresh();

private:
    void scheduleUpdate();
    void rotate(bool clockwise);

    LibraryStore *m_store;
    ContentView *m_content;
    RejectsTrash *m_trash;
    QToolButton *m_rotateLeft;
    QToolButton *m_rotateRight;
    QToolButton *m_bookmark;
    QToolButton *m_jump;
    QToolButton *m_inspector;
    QToolButton *m_reportBug;
    QToolButton *m_delete;
    bool m_bookmarked = false;
    bool m_updatePending = false;
};
