#pragma once

#include "store/PhotoGroup.h"

#include <QWidget>

class ContentView;
class LibraryStore;
class QLabel;
class QPushButton;
class QToolButton;

// The row above an opened group: back to the groups list, the group's title, its bookmark toggle,
// a jump to the bookmarked group, and the hint.
class GroupHeader : public QWidget {
    Q_OBJECT
public:
    GroupHeader(LibraryStore *store, ContentView *content, const PhotoGroup &group, QWidget *parent = nullptr);

    // "Burst group · 5 photos (3/s)".
    static QString title(const PhotoGroup &group);
    static QString kindWord(GroupKind kind);

    void setGroup(const PhotoGroup &group);
    const PhotoGroup &group() const { return m_group; }

    QPushButton *backButton() const { return m_back; }
    QLabel *titleLabel() const { return m_title; }
    QToolButton *bookmarkButton() const { return m_bookmark; }
    QPushButton *goToBookmarkButton() const { return m_goToBookmark; }
    // Whether the bookmark button shows the filled symbol.
    bool showsBookmarked() const;

private:
    void update();

    LibraryStore *m_store;
    ContentView *m_content;
    PhotoGroup m_group;
    QPushButton *m_back;
    QLabel *m_title;
    QToolButton *m_bookmark;
    QPushButton *m_goToBookmark;
};
