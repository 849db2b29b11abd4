#pragma once

#include "engine/models/ImageItem.h"

#include <QAbstractItemDelegate>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <optional>

class PhotoTileView;
class ThumbnailImage;
class ThumbnailLoader;

// Paints the tiles of a photo list model with PhotoTileView (a tile whose option is State_Selected is
// framed, in the active style when the option also has State_HasFocus), and keeps the thumbnail state of the
// photos its view shows or is about to show. A painted tile asks for its thumbnail; the view tells
// it which photos are on screen and near it, and the others' states are given up.
class PhotoTileDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    PhotoTileDelegate(PhotoTileView *tiles, ThumbnailLoader &loader, QObject *parent = nullptr);
    ~PhotoTileDelegate() override;

    // The engine address the thumbnail URLs are built on.
    void setBaseURL(const QUrl &baseURL);
    void setBookmarkedID(std::optional<qint64> id) { m_bookmarkedID = id; }
    std::optional<qint64> bookmarkedID() const { return m_bookmarkedID; }
    void setTileSize(double points) { m_tileSize = points; }
    // Pictures may be read only at their size in the tile (ThumbnailFrame::readToSize).
    void setReadToFrame(bool on) { m_readToFrame = on; }

    // The thumbnail state of the photo, made when missing; `row` is where it is shown now.
    ThumbnailImage *thumbnail(const ImageItem &item, int row);
    // The photo's thumbnail state for a tile of `tile` at `devicePixelRatio`, loading: a cached
    // picture is there at once, anything else is asked for, to arrive fitted to the tile.
    ThumbnailImage *loadThumbnail(const ImageItem &item, int row, const QRectF &tile, qreal devicePixelRatio);
    const ThumbnailImage *existingThumbnail(qint64 id) const;
    // Photos outside `shown` give up their requests; those outside `kept` lose their state.
    void retainThumbnails(const QSet<qint64> &shown, const QSet<qint64> &kept);
    int thumbnailCount() const { return int(m_thumbnails.size()); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The same, leaving out the parts of the tile wholly outside `exposed` (all of it when null).
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
               const QRectF &exposed) const;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    PhotoTileView *tiles() const { return m_tiles; }

signals:
    // The thumbnail of the photo last shown at `row` has a new picture or failed.
    void thumbnailChanged(int row, qint64 id);

private:
    struct Entry {
        ThumbnailImage *image = nullptr;
        int row = -1;
        QUrl url;
        qint64 version = 0;
        QString path;
        QString cachePath;
    };

    PhotoTileView *m_tiles;
    ThumbnailLoader &m_loader;
    QUrl m_baseURL;
    std::optional<qint64> m_bookmarkedID;
    double m_tileSize = 170;
    bool m_readToFrame = false;
    QHash<qint64, Entry> m_thumbnails;
};
