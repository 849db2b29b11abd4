#pragma once

#include "store/PhotoRowList.h"
#include "engine/models/ImageItem.h"
#include "views/browse/CullBindings.h"
#include "views/browse/CullKeyMap.h"

#include <QHash>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <utility>

class EmptyStateView;
class LibraryStore;
class PhotoListModel;
class PhotoTileDelegate;
class PhotoTileView;
class LayoutFence;
class QLabel;
class ElidedLineLabel;
class ReviewerTile;
class ThumbnailLoader;

// The paged reviewer: one page of a few large tiles around the cursor, under a header with the
// position, the AI verdict and the user's decision for the photo at the cursor. The page follows
// the cursor. Keys go to the reviewer's variant of the culling key map; clicks use the click rule
// of photo lists, a double click previews.
//
// The page is at most `perPage` tile widgets, kept from page to page; they paint through one
// PhotoTileDelegate, which keeps the thumbnail states of the shown page only, so a held arrow key
// crossing many pages leaves no queue of thumbnails behind the page where it stops. A new page
// asks for its thumbnails at once, before its first paint, unless it came from a key repeat: the
// repeats are coalesced into the frames that paint them, and the page a held key stops on asks
// when it is painted.
class ReviewerView : public QWidget {
    Q_OBJECT
public:
    static const QString keyHint;
    static constexpr int spacing = 16;

    ReviewerView(LibraryStore *store, CullBindings bindings, QWidget *parent = nullptr);
    ReviewerView(LibraryStore *store, CullBindings bindings, ThumbnailLoader &loader, QWidget *parent = nullptr);
    ~ReviewerView() override;

    void setItems(const PhotoRowList &items);
    const PhotoRowList &items() const;
    // Photos per page; below 1 counts as 1.
    void setPerPage(int perPage);
    int perPage() const { return m_perPage; }
    void setOnPreview(std::function<void()> onPreview) { m_onPreview = std::move(onPreview); }
    void setOnBoundary(CullKeyMap::BoundaryHandler onBoundary) { m_onBoundary = std::move(onBoundary); }

    // ---- Page maths ----
    static int clampedCursor(int cursor, int count);
    static int pageStart(int cursor, int count, int perPage);
    // The first index of the page holding the cursor and the index past its last photo.
    static std::pair<int, int> pageRange(int cursor, int count, int perPage);
    static int columns(int perPage);
    static int rows(int perPage);
    static double tileHeight(double gridHeight, int rows);
    // The size, in points, a tile of `tile` asks its thumbnail for: the longer side of its picture
    // area, so the picture is never enlarged to fill it.
    static double thumbnailPoints(const QSizeF &tile);

    // The position of the photo in the list (its first entry), or -1.
    int indexOf(qint64 id) const { return int(items().indexOf(id)); }
    // The photos of the page shown now, in order.
    QList<ImageItem> pageItems() const;
    // The tile widgets of the page (at most perPage; those beyond the page's photos are hidden).
    QList<ReviewerTile *> tiles() const { return m_tiles; }
    QRect tileRect(int slot) const;
    // Whether the tile in the slot shows as selected: by the selection when there is one, else
    // by the cursor.
    bool isTileSelected(int slot) const;

    EmptyStateView *emptyState() const { return m_empty; }
    QLabel *positionLabel() const { return m_position; }
    QLabel *verdictLabel() const { return m_verdict; }
    QLabel *decisionLabel() const { return m_decision; }
    ElidedLineLabel *hintLabel() const { return m_hint; }
    PhotoTileDelegate *tileDelegate() const { return m_delegate; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class ReviewerTile;
    void cursorDidChange();
    // Lays the page out anew; every tile is painted again unless the caller repaints the changed ones.
    void refresh(bool repaintTiles = true);
    void refreshHeader();
    void layoutTiles();
    void updateTiles();
    void loadPageThumbnails();
    void thumbnailDidChange(int row, qint64 id);
    void tileClicked(int slot, Qt::KeyboardModifiers modifiers);
    void tileDoubleClicked(int slot);
    // Paints the tile in `rect`, leaving out its parts wholly outside `exposed` (null: all of it).
    void paintTile(int slot, QPainter &painter, const QRect &rect, const QRect &exposed = QRect());
    QRect pictureShownRect(int slot, const QRect &rect) const;

    LibraryStore *m_store;
    CullBindings m_bindings;
    PhotoListModel *m_model;
    PhotoTileView *m_tileView;
    PhotoTileDelegate *m_delegate;
    int m_perPage = 3;
    std::function<void()> m_onPreview;
    CullKeyMap::BoundaryHandler m_onBoundary;
    std::pair<int, int> m_page{0, 0};
    bool m_keyRepeating = false;

    EmptyStateView *m_empty;
    QWidget *m_header;
    LayoutFence *m_headerFence = nullptr;
    bool m_cursorMovedWhileHidden = false;
    QLabel *m_position;
    QLabel *m_verdict;
    QLabel *m_decision;
    ElidedLineLabel *m_hint;
    QWidget *m_grid;
    QList<ReviewerTile *> m_tiles;
};

// One tile slot of the reviewer's page; it paints whichever photo the page puts in its slot.
class ReviewerTile : public QWidget {
    Q_OBJECT
public:
    ReviewerTile(ReviewerView *reviewer, int slot, QWidget *parent);
    int slot() const { return m_slot; }
    // Paints again only where the picture or its placeholder shows, before and after.
    void pictureChanged();
    // Paints again only the frame that shows whether the tile is selected.
    void selectionChanged();
    // Whether the last paint showed the tile selected.
    bool shownSelected() const { return m_shownSelected; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    ReviewerView *m_reviewer;
    int m_slot;
    QRect m_pictureShown; // where the last paint showed the picture or its placeholder
    bool m_shownSelected = false;
};
