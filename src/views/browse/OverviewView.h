#pragma once

#include "store/PhotoRowList.h"
#include "engine/models/ImageItem.h"
#include "views/browse/CullBindings.h"
#include "views/browse/GridGeometry.h"
#include "views/browse/ScrollBarAnimation.h"
#include "views/common/TextPromptDialog.h"

#include <QAbstractItemView>
#include <QPointer>

#include <functional>

class EmptyStateView;
class LibraryStore;
class PhotoListModel;
class PhotoTileDelegate;
class PhotoTileView;
class QMenu;
class ThumbnailLoader;

// The photo grid: a scrolling grid of tiles over a photo list, where the user browses and culls.
// It paints only the visible tiles (GridGeometry answers every layout question in O(1)), pages in
// more photos as the end comes into view, and asks for the thumbnails of painted tiles only.
//
// The cursor, selection and anchor belong to the owner and come in as CullBindings; clicks change
// them through selectClick and the grid repaints on their change signals. Key presses go to the
// culling key map (or a key handler the owner sets); the grid itself has no item navigation or
// type-ahead.
// Tiles can be dragged (photo references only) and have an "Add to Album" context menu.
class OverviewView : public QAbstractItemView {
    Q_OBJECT
public:
    // Handles a key press for the grid in place of the culling key map, given its column count;
    // answers whether it did.
    using KeyHandler = std::function<bool(QKeyEvent *event, int columns)>;

    OverviewView(LibraryStore *store, CullBindings bindings, QWidget *parent = nullptr);
    OverviewView(LibraryStore *store, CullBindings bindings, ThumbnailLoader &loader, QWidget *parent = nullptr);
    ~OverviewView() override;

    // The photos to show, in display order. The cursor, selection and anchor are left alone.
    void setItems(const PhotoRowList &items);
    const PhotoRowList &items() const;
    double tileSize() const { return m_tileSize; }
    void setTileSize(double points);
    void setOnPreview(std::function<void()> onPreview) { m_onPreview = std::move(onPreview); }
    void setKeyHandler(KeyHandler handler) { m_keyHandler = std::move(handler); }

    GridGeometry gridGeometry() const;
    int columnCount() const { return gridGeometry().columns(); }
    // The tiles in rows the viewport shows now.
    GridGeometry::Range visibleRange() const;
    // Tiles painted by the last paint.
    int lastPaintedCount() const { return m_lastPainted; }
    // Whether the view still centres the cursor again as it first appears (its first layout may not
    // be final): a scroll made meanwhile by code does not stay; the user's own scroll does.
    bool centringOnAppearance() const { return m_centringOnAppearance; }

    // The photos a tile's drag and album menu act on: the selection in list order when it holds
    // the tile's photo, else that photo alone.
    QList<qint64> targetPhotos(int index) const;
    // The context menu of a tile; the caller owns it.
    QMenu *makeContextMenu(int index, QWidget *parent);
    // Opens the new-album prompt for the photos.
    void promptNewAlbum(const QList<qint64> &photos);
    TextPromptDialog *newAlbumPrompt() const { return m_newAlbumPrompt; }
    EmptyStateView *emptyState() const { return m_emptyState; }
    // Centres the tile at `index` (animated or at once); an index outside the list does nothing.
    void scrollToIndex(int index, bool animated);
    // Whether an animated scroll is under way.
    bool isScrolling() const { return m_scroll.isRunning(); }

    PhotoListModel *photoModel() const { return m_model; }
    PhotoTileDelegate *tileDelegate() const { return m_delegate; }

    // ---- QAbstractItemView ----
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void keyboardSearch(const QString &) override {}

protected:
    QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return {}; }
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection &) const override { return {}; }
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void reset() override;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void relayout();
    // Rows from `first` on hold other photos than before (removed, inserted or moved rows).
    void rowsShifted(int first);
    void visibleRangeChanged();
    void updateEmptyState();
    void emptyStateMayPage();
    void cursorDidChange();
    void thumbnailDidChange(int row, qint64 id);
    void startPhotoDrag(int index);
    void loadMore();
    bool isTileSelected(int index, const QSet<qint64> &selection, int cursor) const;

    LibraryStore *m_store;
    CullBindings m_bindings;
    ThumbnailLoader &m_loader;
    PhotoListModel *m_model;
    PhotoTileView *m_tiles;
    PhotoTileDelegate *m_delegate;
    EmptyStateView *m_emptyState;
    ScrollBarAnimation m_scroll;
    QPointer<TextPromptDialog> m_newAlbumPrompt;
    std::function<void()> m_onPreview;
    KeyHandler m_keyHandler;
    double m_tileSize = 170;
    GridGeometry::Range m_shownRange;
    int m_lastPainted = 0;
    int m_paintedCursor = -1; // the cursor the last paint showed
    bool m_keyRepeating = false;
    qsizetype m_pagedAtImageCount = -1;
    bool m_appeared = false;
    bool m_centringOnAppearance = false;
    bool m_userScrolledOnAppearance = false;
    int m_pressIndex = -1;
    QPoint m_pressPos;
};
