#pragma once

#include <QWidget>

class ContentView;
class LibraryStore;
class QSlider;

// "Photo size": a slider between a small and a large photo symbol. In the duplicate review it sets
// the review's tiles (120–360), in the grid and groups layouts the window's tile size (90–420);
// elsewhere it is hidden.
class PhotoSizeControl : public QWidget {
    Q_OBJECT
public:
    PhotoSizeControl(LibraryStore *store, ContentView *content, QWidget *parent = nullptr);

    enum class Target { none, duplicates, tiles };
    static Target targetFor(bool duplicatesActive, int layout);

    Target target() const { return m_target; }
    QSlider *slider() const { return m_slider; }

private:
    void showState();

    LibraryStore *m_store;
    ContentView *m_content;
    QSlider *m_slider;
    Target m_target = Target::none;
};
