#pragma once

#include "store/PhotoRowList.h"
#include "store/PhotoGroup.h"

#include <QWidget>

class ContentView;
class GroupHeader;
class GroupStrip;
class LibraryStore;
class OverviewView;

// The page of an opened group: its header, the strip of all groups, and a grid of its members.
class GroupDetail : public QWidget {
    Q_OBJECT
public:
    GroupDetail(LibraryStore *store, ContentView *content, const PhotoGroup &group, QWidget *parent = nullptr);

    // The group as the store now has it, and the shown photos (its members): updated in place.
    void update(const PhotoGroup &group, const PhotoRowList &items);

    GroupHeader *header() const { return m_header; }
    GroupStrip *strip() const { return m_strip; }
    OverviewView *grid() const { return m_grid; }

private:
    LibraryStore *m_store;
    GroupHeader *m_header;
    GroupStrip *m_strip;
    OverviewView *m_grid;
};
