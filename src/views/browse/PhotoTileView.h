#pragma once

#include "engine/models/ImageItem.h"
#include "views/browse/Badge.h"
#include "views/browse/ThumbnailFrame.h"
#include "views/browse/TileImageCache.h"
#include "views/browse/TileTextCache.h"

#include <QObject>
#include <QPainterPath>
#include <QPalette>
#include <QRectF>
#include <QRegion>

#include <optional>

class Defaults;
class QPainter;
class ThumbnailImage;

// Paints one photo as a tile: the thumbnail with the photo's status over it (rating or rejection,
// quality issues, decision, cluster place, bookmark, exposure strip), a border for selection and
// decision, and a caption with the file name and capture date. It keeps no per-tile state: the
// grid and the reviewer paint every tile through one of these. What it keeps is the five
// exposure-strip switches, read from the defaults once and again whenever one of them changes.
class PhotoTileView : public QObject {
    Q_OBJECT
public:
    // Which exposure parts the strip shows; each defaults to on.
    struct Overlay {
        bool show = true;
        bool iso = true;
        bool aperture = true;
        bool shutter = true;
        bool focal = true;
        friend bool operator==(const Overlay &, const Overlay &) = default;
    };

    // How a tile is framed: not at all; as the photo the keys act on (its view has the keyboard);
    // or as selected while the keys go elsewhere, so the frame claims no keys it will not get.
    enum class Framing { none, active, inactive };

    struct Border {
        QColor color;
        qreal width = 1;
        friend bool operator==(const Border &, const Border &) = default;
    };

    // Where the parts of a tile go inside its rectangle.
    struct Geometry {
        QRectF picture;
        QRectF name;
        QRectF date;
    };

    static constexpr qreal gap = 6;          // between picture and caption, and overlay insets
    static constexpr qreal cornerRadius = 8; // of the picture area

    explicit PhotoTileView(Defaults &defaults, QObject *parent = nullptr);

    const Overlay &overlay() const { return m_overlay; }
    // The switches as the defaults hold them now.
    static Overlay overlayFrom(const Defaults &defaults);

    // ---- What a tile shows ----
    static QString exifOverlayText(const ImageItem &item, const Overlay &overlay);
    QString exifOverlayText(const ImageItem &item) const { return exifOverlayText(item, m_overlay); }
    static Badge ratingBadge(const ImageItem &item);
    static std::optional<Badge> issueBadge(const ImageItem &item);
    static QString issueTooltip(const ImageItem &item);
    static std::optional<Badge> decisionBadge(const ImageItem &item);
    static std::optional<Badge> clusterBadge(const ImageItem &item);
    static Border border(const ImageItem &item, Framing framing, const QColor &accent);
    // The colour of a frame: the accent while its view has the keyboard, grey otherwise.
    static QColor frameColour(bool keyFocus, const QColor &accent);
    static QString bookmarkTooltip();

    // ---- Where ----
    static Geometry geometry(const QRectF &tile);
    // The frame, in device pixels, the thumbnail of a tile is fitted into.
    static ThumbnailFrame pictureFrame(const QRectF &tile, qreal devicePixelRatio);
    // Where the tile shows its thumbnail's picture, or the placeholder symbol while it has none:
    // the only part a picture arriving or failing changes.
    static QRectF pictureShownRect(const QRectF &tile, const ThumbnailImage *thumbnail, qreal devicePixelRatio);
    // The only part selection changes: the frame around the picture, with its rounded corners.
    static QRegion frameRegion(const QRect &tile);
    // The issue badge and the bookmark mark, the two parts with a tooltip.
    static std::optional<QRectF> issueBadgeRect(const QRectF &tile, const ImageItem &item);
    QRectF bookmarkRect(const QRectF &tile, const ImageItem &item) const;
    // The tooltip at a point of the tile; empty where there is none.
    QString toolTipAt(const QPointF &point, const QRectF &tile, const ImageItem &item, bool bookmarked) const;

    // Paints the tile into `tile`. `thumbnail` may be null (placeholder). Parts wholly outside
    // `exposed` (the painter's clip, when the caller has one) are left out; a null rectangle paints all.
    void paint(QPainter &painter, const QRectF &tile, const ImageItem &item, Framing framing, bool bookmarked,
               const ThumbnailImage *thumbnail, const QPalette &palette, const QRectF &exposed = QRectF()) const;

signals:
    // A switch changed: tiles must be painted again.
    void changed();

private:
    void settingChanged(const QString &key);
    qreal bottomInset(const ImageItem &item) const;
    static qreal bottomInset(bool hasStrip);
    // The picture's rounded outline cut to the exposure band at its foot, for pictures of `size`.
    const QPainterPath &stripShape(const QSizeF &size) const;
    // Draws a badge from its kept image; returns the rectangle it covers.
    QRectF paintBadge(QPainter &painter, const Badge &badge, const QPointF &topLeft, qreal maxWidth, qreal dpr) const;

    Defaults &m_defaults;
    Overlay m_overlay;
    // Kept by content, shared by every tile painted here: shaped texts, the drawn shapes and
    // badges, and the band outline (all tiles of a grid have one size).
    mutable TileTextCache m_texts;
    mutable TileImageCache m_images;
    mutable QSizeF m_stripShapeSize;
    mutable QPainterPath m_stripShape;
};
