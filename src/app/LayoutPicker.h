#pragma once

#include <QWidget>

class ContentView;
class LibraryStore;
class QAbstractButton;
class QButtonGroup;

// The segmented choice of the window's layout: "Cull", "Grid", "Groups", "Faces". Disabled while
// the duplicate review is shown.
class LayoutPicker : public QWidget {
    Q_OBJECT
public:
    LayoutPicker(LibraryStore *store, ContentView *content, QWidget *parent = nullptr);

    QButtonGroup *buttons() const { return m_buttons; }
    QAbstractButton *button(int layout) const;

private:
    void showState();

    LibraryStore *m_store;
    ContentView *m_content;
    QButtonGroup *m_buttons;
};
