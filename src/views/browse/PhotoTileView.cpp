/*
 * Draws one photo as a tile and answers where its parts lie. geometry() splits the tile's
 * rectangle, and painting, tooltips and the repaint areas are all worked out from it, so a change
 * there moves them together. The badge functions turn an ImageItem into text and colour; paint()
 * then lays down backdrop, picture, badges, bookmark, border with exposure band, and caption,
 * largely from images and shaped texts held in two caches that all tiles share. The exposure
 * switches are a copy of the defaults, renewed by settingChanged(), which also signals that tiles
 * need painting again.
 */
#include "views/browse/PhotoTileView.h"

#include "core/Defaults.h"
#include "views/browse/RatingColor.h"
#include "views/browse/ThumbnailImage.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// overlayFrom() reads these keys and settingChanged() filters on them: a new switch has to be
// added in both places, or a change to it goes unnoticed.
const QString showExifOverlayKey = QStringLiteral("showExifOverlay");
const QString overlayISOKey = QStringLiteral("overlayISO");
const QString overlayApertureKey = QStringLiteral("overlayAperture");
const QString overlayShutterKey = QStringLiteral("overlayShutter");
const QString overlayFocalKey = QStringLiteral("overlayFocal");

bool tileSwitch(const Defaults &defaults, const QString &key)
{
    // A key that was never stored counts as on; only a stored value that reads as false turns the
    // part off.
    return !defaults.value(key).isValid() || defaults.boolValue(key);
}

const QFont &tileCaptionFont()
{
    // Made on first use and not at load time, because fonts need the application object to exist.
    static const QFont font = TextStyle::font(TextStyle::Font::caption2);
    return font;
}

// The fonts never change after start-up: their line heights are read once (tiles ask many times a frame).
qreal tileCaptionLineHeight()
{
    static const qreal height = QFontMetricsF(tileCaptionFont()).height();
    return height;
}

const QFont &tileStripFont()
{
    // Starts from the caption font to keep its size and weight. The style hint makes Qt look for
    // another fixed-width font where the named family is missing.
    static const QFont font = [] {
        QFont f = tileCaptionFont();
        f.setFamily(QStringLiteral("Monospace"));
        f.setStyleHint(QFont::Monospace);
        return f;
    }();
    return font;
}

qreal tileStripHeight()
{
    // One text line with 3 points above and below it: a line of 12 gives a band of 18. paint()
    // insets the text by the same 3.
    static const qreal height = QFontMetricsF(tileStripFont()).height() + 2 * 3;
    return height;
}

// The placeholder symbol's side: a large title's line.
int placeholderSide()
{
    // Rounded to whole points because the symbol is asked for with an integer side.
    static const int side = int(std::round(QFontMetricsF(TextStyle::font(TextStyle::Font::largeTitle)).height()));
    return side;
}

// Every badge is one line high.
qreal badgeHeight()
{
    // Measured on an empty badge; paint() uses it to tell whether a row of badges is exposed
    // before preparing any of them.
    static const qreal height = Badge{}.size().height();
    return height;
}

// With the padding on both sides the bookmark's disc is 12 + 2 * 5 = 22 points across.
constexpr qreal bookmarkSymbolSide = 12;
constexpr qreal bookmarkPadding = 5;

// What the tile's kept images show.
enum TileImage { backdropImage = 1, overlayImage, badgeImage, symbolImage };

} // namespace

PhotoTileView::PhotoTileView(Defaults &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_overlay(overlayFrom(defaults))
{
    // The switches were read in the initialiser list; from here on the signal keeps them current.
    // The defaults are held by reference and have to outlive this object.
    connect(&defaults, &Defaults::changed, this, &PhotoTileView::settingChanged);
}

PhotoTileView::Overlay PhotoTileView::overlayFrom(const Defaults &defaults)
{
    // The values fill Overlay by position. All are bool, so swapping two of them would still
    // compile and switch the wrong parts.
    return Overlay{tileSwitch(defaults, showExifOverlayKey), tileSwitch(defaults, overlayISOKey),
                   tileSwitch(defaults, overlayApertureKey), tileSwitch(defaults, overlayShutterKey),
                   tileSwitch(defaults, overlayFocalKey)};
}

void PhotoTileView::settingChanged(const QString &key)
{
    if (key != showExifOverlayKey && key != overlayISOKey && key != overlayApertureKey && key != overlayShutterKey
        && key != overlayFocalKey)
        return;
    const Overlay overlay = overlayFrom(m_defaults);
    // A write need not change what is shown: storing true for a key that was unset leaves the
    // switches equal, and no repaint is asked for.
    if (overlay == m_overlay)
        return;
    // Stored before the signal goes out, so a slot that reads overlay() gets the new switches.
    m_overlay = overlay;
    emit changed();
}

// ---- What a tile shows ----

QString PhotoTileView::exifOverlayText(const ImageItem &item, const Overlay &overlay)
{
    // An empty text also means that there is no strip: bottomInset() and paint() test for just
    // that.
    if (!overlay.show)
        return {};
    // Parts without a usable value are left out together with their separator. ISO 400, f-number
    // 2.8, no shutter time and 50 mm give "ISO 400  ƒ2.8  50mm".
    QStringList parts;
    if (overlay.iso && item.iso >= 1)
        parts.append(QStringLiteral("ISO ") + QString::number(item.iso));
    if (overlay.aperture && item.fnumber > 0)
        parts.append(QString::asprintf("ƒ%.1f", item.fnumber));
    if (overlay.shutter) {
        if (const QString shutter = item.shutterText(); !shutter.isEmpty())
            parts.append(shutter);
    }
    // Rounded to whole millimetres: 23.7 is shown as 24mm.
    if (overlay.focal && item.focalLength > 0)
        parts.append(QString::asprintf("%.0fmm", item.focalLength));
    return parts.join(QStringLiteral("  "));
}

Badge PhotoTileView::ratingBadge(const ImageItem &item)
{
    QString text;
    // A hard reject shows its reasons in place of the stars, with the commas replaced: "blur,dark"
    // becomes "blur · dark". The copy is needed because replace() changes the string it is called
    // on.
    if (item.hardReject)
        text = item.reasons.isEmpty() ? QStringLiteral("rejected") : QString(item.reasons).replace(u',', QStringLiteral(" · "));
    else
        text = QString::number(item.shownStars()) + u'★';
    return Badge{text, ratingColor(item), {}};
}

std::optional<Badge> PhotoTileView::issueBadge(const ImageItem &item)
{
    const QStringList labels = item.issueLabels();
    if (labels.isEmpty())
        return std::nullopt;
    // Only the first label is spelled out and the rest are counted, so three labels read as the
    // first one and " +2". The tooltip lists them all.
    QString text = labels.first();
    if (labels.size() > 1)
        text += QStringLiteral(" +") + QString::number(labels.size() - 1);
    return Badge{text, item.hasSevereIssue() ? SystemColor::orange() : SystemColor::gray(),
                 QStringLiteral("exclamationmark.triangle.fill")};
}

QString PhotoTileView::issueTooltip(const ImageItem &item)
{
    // Makes sense only for a photo with labels; toolTipAt() gets here only after issueBadgeRect()
    // has found a badge.
    return QStringLiteral("Vision pass flagged: ") + item.issueLabels().join(QStringLiteral(", "));
}

std::optional<Badge> PhotoTileView::decisionBadge(const ImageItem &item)
{
    // Stars are added from 1 up: 4 gives "keep 4★", 0 just "keep". border() compares with the same
    // two decision words, so the two functions have to change together.
    if (item.userDecision == u"keep") {
        const QString text = item.userStars >= 1 ? QStringLiteral("keep ") + QString::number(item.userStars) + u'★'
                                                 : QStringLiteral("keep");
        return Badge{text, SystemColor::green(), {}};
    }
    if (item.userDecision == u"delete")
        return Badge{QStringLiteral("delete"), SystemColor::red(), {}};
    return std::nullopt;
}

std::optional<Badge> PhotoTileView::clusterBadge(const ImageItem &item)
{
    // A photo alone in its cluster is no burst and gets no badge. The second of five reads "burst
    // 2/5".
    if (item.clusterSize < 2)
        return std::nullopt;
    return Badge{QStringLiteral("burst ") + QString::number(item.rankInCluster) + u'/' + QString::number(item.clusterSize),
                 SystemColor::withOpacity(SystemColor::blue(), 0.8), {}};
}

PhotoTileView::Border PhotoTileView::border(const ImageItem &item, Framing framing, const QColor &accent)
{
    // Selection comes before the decision: a selected photo marked for deletion has the
    // selection's frame, and only its badge still tells of the decision.
    if (framing != Framing::none)
        return {frameColour(framing == Framing::active, accent), 4};
    if (item.userDecision == u"keep")
        return {SystemColor::green(), 3};
    if (item.userDecision == u"delete")
        return {SystemColor::red(), 3};
    // Neither selected nor decided: a faint line still marks the picture's edge.
    return {SystemColor::withOpacity(Qt::white, 0.1), 1};
}

QColor PhotoTileView::frameColour(bool keyFocus, const QColor &accent)
{
    return keyFocus ? accent : SystemColor::gray();
}

QString PhotoTileView::bookmarkTooltip()
{
    return QStringLiteral("Bookmarked — where you left off");
}

// ---- Where ----

PhotoTileView::Geometry PhotoTileView::geometry(const QRectF &tile)
{
    // Room for both caption lines is kept on every tile, so pictures line up across a row.
    const qreal line = tileCaptionLineHeight();
    // Two lines with 1 point between them. With a line of 12 that is 25, so a tile 170 high leaves
    // 170 - 25 - 6 = 139 for the picture.
    const qreal caption = 2 * line + 1;
    Geometry g;
    // The height stops at zero, so a tile lower than its caption gets an empty picture area and
    // not a negative one.
    g.picture = QRectF(tile.left(), tile.top(), tile.width(), std::max<qreal>(0, tile.height() - caption - gap));
    g.name = QRectF(tile.left(), g.picture.bottom() + gap, tile.width(), line);
    g.date = QRectF(tile.left(), g.name.bottom() + 1, tile.width(), line);
    return g;
}

ThumbnailFrame PhotoTileView::pictureFrame(const QRectF &tile, qreal devicePixelRatio)
{
    // The size is rounded to whole device pixels: 170 by 139 points at a ratio of 2 give 340 by
    // 278, with a corner radius of 16. The delegate loads with this same frame, so the picture
    // that arrives fits what paint() asks for.
    return {(geometry(tile).picture.size() * devicePixelRatio).toSize(), cornerRadius * devicePixelRatio};
}

qreal PhotoTileView::bottomInset(const ImageItem &item) const
{
    // Builds the strip's text just to see whether there is one; paint() has the text already and
    // calls the other overload.
    return bottomInset(!exifOverlayText(item).isEmpty());
}

qreal PhotoTileView::bottomInset(bool hasStrip)
{
    // The bottom corners sit above the exposure strip when there is one.
    return hasStrip ? tileStripHeight() + 3 : gap;
}

const QPainterPath &PhotoTileView::stripShape(const QSizeF &size) const
{
    // Only the last size is kept. The returned reference is to the member itself, so a call with
    // another size changes the path under a caller still holding it.
    if (size != m_stripShapeSize || m_stripShape.isEmpty()) {
        const QRectF picture(QPointF(0, 0), size);
        QPainterPath rounded;
        rounded.addRoundedRect(picture, cornerRadius, cornerRadius);
        QPainterPath band;
        band.addRect(QRectF(0, size.height() - tileStripHeight(), size.width(), tileStripHeight()));
        // The cut gives the band the picture's rounded lower corners and leaves its top edge
        // straight, so drawing it needs no clip.
        m_stripShape = rounded.intersected(band);
        m_stripShapeSize = size;
    }
    return m_stripShape;
}

QRectF PhotoTileView::pictureShownRect(const QRectF &tile, const ThumbnailImage *thumbnail, qreal devicePixelRatio)
{
    const QRectF picture = geometry(tile).picture;
    const qreal side = placeholderSide();
    const QRectF symbol(picture.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side));
    const ThumbnailFrame frame = pictureFrame(tile, devicePixelRatio);
    // Without a picture, or with a frame of no size, the placeholder's square is the part that
    // changes.
    if (!thumbnail || !thumbnail->hasImage() || frame.isEmpty())
        return symbol;
    const QSize fitted = frame.fittedSize(thumbnail->image().size());
    const QPoint at = frame.offset(fitted);
    // Rounds to device pixels just as paint() does when it draws the picture. A left edge of 10.3
    // at a ratio of 1.5 is 15.45, so it starts at device pixel 15. If the two differed, an update
    // could miss a row or column of the picture.
    const QPointF origin(std::round(picture.left() * devicePixelRatio) + at.x(),
                         std::round(picture.top() * devicePixelRatio) + at.y());
    return QRectF(origin / devicePixelRatio, QSizeF(fitted) / devicePixelRatio);
}

QRegion PhotoTileView::frameRegion(const QRect &tile)
{
    const QRectF picture = geometry(QRectF(tile)).picture;
    const int ring = int(cornerRadius) + 2; // the frame and its rounded corners
    // Grown by a point on each side, as edges may fall between whole points.
    const QRect outer = picture.toAlignedRect().adjusted(-1, -1, 1, 1);
    // The hole starts 11 points inside the grown rectangle, 8 for the corner radius and 3 of
    // slack, so the 4-point selection border lies wholly in the ring. For a picture too small to
    // have a hole, the rectangle is invalid, its region empty, and the whole area is returned.
    return QRegion(outer).subtracted(QRegion(outer.adjusted(ring + 1, ring + 1, -ring - 1, -ring - 1)));
}

std::optional<QRectF> PhotoTileView::issueBadgeRect(const QRectF &tile, const ImageItem &item)
{
    const std::optional<Badge> issue = issueBadge(item);
    if (!issue)
        return std::nullopt;
    const QRectF picture = geometry(tile).picture;
    // Follows paint(): the issue badge lies 3 points below the rating badge. With a rating badge
    // 16 high it starts 6 + 16 + 3 = 25 below the picture's top. A change to that layout has to be
    // made here too, or the tooltip no longer matches the badge.
    const qreal top = picture.top() + gap + ratingBadge(item).size().height() + 3;
    return QRectF(QPointF(picture.left() + gap, top), issue->size(picture.width() - 2 * gap));
}

QRectF PhotoTileView::bookmarkRect(const QRectF &tile, const ImageItem &item) const
{
    const QRectF picture = geometry(tile).picture;
    const qreal side = bookmarkSymbolSide + 2 * bookmarkPadding;
    // Measured up from bottomInset(), so the mark moves up when the photo has an exposure strip.
    return QRectF(picture.right() - gap - side, picture.bottom() - bottomInset(item) - side, side, side);
}

QString PhotoTileView::toolTipAt(const QPointF &point, const QRectF &tile, const ImageItem &item, bool bookmarked) const
{
    // The issue badge is tried first and wins where a small tile makes the two overlap.
    if (const std::optional<QRectF> issue = issueBadgeRect(tile, item); issue && issue->contains(point))
        return issueTooltip(item);
    // bookmarkRect() gives a place for any photo, marked or not, so the flag has to be tested as
    // well.
    if (bookmarked && bookmarkRect(tile, item).contains(point))
        return bookmarkTooltip();
    return {};
}

// ---- Painting ----

QRectF PhotoTileView::paintBadge(QPainter &painter, const Badge &badge, const QPointF &topLeft, qreal maxWidth,
                                 qreal dpr) const
{
    const QSizeF size = badge.size(maxWidth, &m_texts);
    // The key carries what the look depends on: text, symbol, colour and width limit. The line
    // break keeps text "a" with symbol "b" apart from a plain text "ab".
    const TileImageCache::Key key{badgeImage, badge.symbol.isEmpty() ? badge.text : badge.text + u'\n' + badge.symbol,
                                  badge.color.rgba(), TileImageCache::fixed(maxWidth)};
    // The badge is drawn at the image's own origin and placed by topLeft afterwards, so one image
    // serves tiles at different positions.
    TileImageCache::draw(painter, topLeft, m_images.image(key, size, dpr, [&](QPainter &p) {
        badge.paint(p, QPointF(0, 0), maxWidth, &m_texts);
    }));
    // paint() puts the issue badge below the rating by this rectangle.
    return QRectF(topLeft, size);
}

void PhotoTileView::paint(QPainter &painter, const QRectF &tile, const ImageItem &item, Framing framing, bool bookmarked,
                          const ThumbnailImage *thumbnail, const QPalette &palette, const QRectF &exposed) const
{
    const Geometry g = geometry(tile);
    const QRectF picture = g.picture;
    const qreal dpr = painter.device()->devicePixelRatioF();
    const QSizeF pictureSize = picture.size();
    const int pictureWidth = TileImageCache::fixed(pictureSize.width());
    const int pictureHeight = TileImageCache::fixed(pictureSize.height());
    // A scroll exposes a band of a tile at a time: what lies outside it is neither drawn nor prepared.
    // (A point of slack: kept images are moved to the nearest device pixel.)
    const QRectF reach = exposed.adjusted(-1, -1, 1, 1);
    // The null test has to come first: a null rectangle grown by a point is a small square at the
    // origin, which would leave out nearly everything instead of nothing.
    const auto shows = [&exposed, &reach](const QRectF &part) { return exposed.isNull() || reach.intersects(part); };
    // Pens, brushes and fonts set from here on are undone by restore() at the end, so an early
    // return must not be added in between.
    painter.save();
    // Every shape comes from a kept image (see TileImageCache) and every picture is made at the
    // size it is shown: painting a tile copies pixels and draws shaped text, and needs no clip.
    const ThumbnailFrame frame = pictureFrame(tile, dpr);
    const bool pictureShown = shows(picture);
    // The fitted picture is asked for only when its area is exposed; a scroll that uncovers just
    // the caption skips that work.
    const QImage fitted = thumbnail && pictureShown ? thumbnail->fittedImage(frame) : QImage();
    const QPoint at = fitted.isNull() ? QPoint() : frame.offset(fitted.size());
    // Under an opaque picture the backdrop never shows: only the bands around it are drawn.
    const QRect opaque = fitted.isNull() || fitted.hasAlphaChannel() ? QRect() : QRect(at, fitted.size());
    // The backdrop is kept drawn on the ground the tile is painted on, so it is copied, not blended.
    const auto backdrop = [&](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.85f));
        p.drawRoundedRect(QRectF(QPointF(0, 0), pictureSize), cornerRadius, cornerRadius);
    };
    const QColor ground = palette.color(QPalette::Window);
    const TileImageCache::Key backdropKey{backdropImage, {}, 0, pictureWidth, pictureHeight};
    if (pictureShown) {
        // Inside its rounded corners the backdrop is one colour: that part is filled, not copied.
        const qreal corner = cornerRadius + 1;
        // The corner radius and one point more are left on each side: in a picture of 170 by 139
        // the plain part runs from 9 to 161 across and from 9 to 130 down.
        const QRectF inside = QRectF(QPointF(0, 0), pictureSize).adjusted(corner, corner, -corner, -corner);
        // Drawing the backdrop onto the ground beforehand works only when the window colour is
        // fully opaque. With a translucent one the backdrop is kept by itself, with no plain inner
        // part, and blended.
        const TileImageCache::Kept drawnBackdrop =
            ground.alpha() == 255 ? m_images.opaque(backdropKey, pictureSize, dpr, ground, inside, backdrop)
                                  : m_images.kept(backdropKey, pictureSize, dpr, QRectF(), backdrop);
        TileImageCache::drawAround(painter, picture.topLeft(), drawnBackdrop, opaque);
    }

    if (!pictureShown) {
        // Nothing of the picture is exposed: neither it nor the placeholder is drawn.
    } else if (!fitted.isNull()) {
        // Position and size are both whole device pixels before they are divided by the ratio, so
        // the picture's pixels land one to one and are not resampled.
        const QPointF origin(std::round(picture.left() * dpr) + at.x(), std::round(picture.top() * dpr) + at.y());
        painter.drawImage(QRectF(origin / dpr, QSizeF(fitted.size()) / dpr), fitted);
    } else {
        // A photo without a thumbnail state, or one still loading, shows the plain photo symbol;
        // the warning sign is for a load that failed.
        const bool failed = thumbnail && thumbnail->failed();
        const int side = placeholderSide();
        QColor secondary = palette.color(QPalette::WindowText);
        secondary.setAlphaF(0.5f);
        const QString name = failed ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("photo");
        // The colour is part of the key, so a change of palette gets a symbol of its own and not
        // one in the old colour.
        const QImage symbol = m_images.image({symbolImage, name, secondary.rgba(), side}, QSizeF(side, side), dpr,
                                             [&](QPainter &p) {
                                                 const QPixmap drawn = SystemSymbol::pixmap(name, side, secondary, dpr);
                                                 p.drawPixmap(QRectF(0, 0, side, side), drawn, QRectF(drawn.rect()));
                                             });
        TileImageCache::draw(painter, picture.center() - QPointF(side / 2.0, side / 2.0), symbol);
    }

    // Top-left: rating, and the issue badge below it.
    // Badges never reach past the picture: a long text is cut short.
    const qreal room = picture.width() - 2 * gap;
    const QPointF topLeft = picture.topLeft() + QPointF(gap, gap);
    // The rating and decision badges share a line; the issue badge is the line below.
    if (shows(QRectF(topLeft, QSizeF(room, 2 * badgeHeight() + 3)))) {
        // The decision is measured before the rating is drawn, because the rating gets what is
        // left. It may take up to half the room: a picture 170 wide has 158 between the gaps, and
        // a decision 50 wide leaves 158 - 50 - 4 = 104 for the rating.
        const std::optional<Badge> decision = decisionBadge(item);
        const qreal decisionWidth = decision ? decision->size(room / 2, &m_texts).width() : 0;
        const QRectF rating =
            paintBadge(painter, ratingBadge(item), topLeft, decision ? room - decisionWidth - 4 : room, dpr);
        if (const std::optional<Badge> issue = issueBadge(item))
            paintBadge(painter, *issue, QPointF(topLeft.x(), rating.bottom() + 3), room, dpr);
        // Set against the right edge by the width measured above. The limit is room / 2 both
        // times; with different limits the badge could miss the edge.
        if (decision)
            paintBadge(painter, *decision, QPointF(picture.right() - gap - decisionWidth, picture.top() + gap), room / 2,
                       dpr);
    }

    // Needed even when the strip itself is not exposed: it decides how high the cluster badge and
    // the bookmark sit.
    const QString strip = exifOverlayText(item);
    const qreal bottom = picture.bottom() - bottomInset(!strip.isEmpty());
    if (shows(QRectF(picture.left(), bottom - badgeHeight(), picture.width(), badgeHeight()))) {
        // Set by its height so that its foot rests on the bottom line. Only the height is taken
        // from this size; the width limit is passed when it is drawn.
        if (const std::optional<Badge> cluster = clusterBadge(item))
            paintBadge(painter, *cluster, QPointF(picture.left() + gap, bottom - cluster->size(0, &m_texts).height()),
                       room / 2 + gap, dpr);
    }

    if (bookmarked && shows(bookmarkRect(tile, item))) {
        const QRectF mark = bookmarkRect(tile, item);
        // The disc is drawn directly and not from a kept image, so smoothing is switched on for it
        // alone.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.4f));
        painter.drawEllipse(mark);
        painter.setRenderHint(QPainter::Antialiasing, false);
        const QPixmap symbol = SystemSymbol::pixmap(QStringLiteral("bookmark.fill"), int(bookmarkSymbolSide),
                                                    SystemColor::orange(), dpr);
        // The source rectangle counts the pixmap's own pixels and the target counts points, so the
        // symbol covers 12 points at whatever ratio it was made for.
        painter.drawPixmap(QRectF(mark.topLeft() + QPointF(bookmarkPadding, bookmarkPadding),
                                  QSizeF(bookmarkSymbolSide, bookmarkSymbolSide)),
                           symbol, QRectF(QPointF(0, 0), symbol.size()));
    }

    // Over the picture: the exposure band and the border, one image per look.
    if (pictureShown) {
        const Border edge = border(item, framing, palette.color(QPalette::Highlight));
        // The last field holds two things: the border width doubled, which leaves the lowest bit
        // free to say whether there is a strip. A border with and without the band thus get
        // separate images.
        const TileImageCache::Key overlayKey{overlayImage, {}, edge.color.rgba(), pictureWidth, pictureHeight,
                                             TileImageCache::fixed(edge.width) * 2 + (strip.isEmpty() ? 0 : 1)};
        // Its middle, inside the border's corners and above the band, is empty and not drawn.
        const qreal inset = std::max<qreal>(cornerRadius, edge.width) + 1;
        // The border's inset is 9 here, the corner radius plus 1. With a strip 18 high, 27 points
        // at the foot are left out of the empty middle, so the band is still drawn.
        const qreal emptyBottom = strip.isEmpty() ? inset : tileStripHeight() + inset;
        const QRectF empty = QRectF(QPointF(0, 0), pictureSize).adjusted(inset, inset, -inset, -emptyBottom);
        const TileImageCache::Kept overlay = m_images.kept(overlayKey, pictureSize, dpr, empty, [&](QPainter &p) {
            if (!strip.isEmpty()) {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor::fromRgbF(0, 0, 0, 0.55f));
                p.drawPath(stripShape(pictureSize));
            }
            p.setPen(QPen(edge.color, edge.width));
            p.setBrush(Qt::NoBrush);
            // A pen is centred on its path, so the path lies half the width inside. A border of 4
            // runs 2 points in with a radius of 6, which puts its outer edge on the picture's edge
            // with the full radius of 8.
            const qreal half = edge.width / 2;
            const qreal radius = std::max<qreal>(0, cornerRadius - half);
            p.drawRoundedRect(QRectF(QPointF(0, 0), pictureSize).adjusted(half, half, -half, -half), radius, radius);
        });
        TileImageCache::drawAround(painter, picture.topLeft(), overlay.image, overlay.clear);
    }
    const QRectF band(picture.left(), picture.bottom() - tileStripHeight(), picture.width(), tileStripHeight());
    // Comes after the overlay image, which would otherwise lay its dark band over the text. The
    // band is tested by itself, as a scroll may expose the picture but not its foot.
    if (!strip.isEmpty() && shows(band)) {
        painter.setFont(tileStripFont());
        painter.setPen(Qt::white);
        const QRectF text = band.adjusted(6, 3, -6, -3);
        // The limit of 12 less than the band matches the 6 points left free on either side.
        const TileTextCache::Line &line = m_texts.line(strip, tileStripFont(), band.width() - 12);
        TileTextCache::draw(painter, text.center() - QPointF(line.width / 2, line.height / 2), line);
    }

    // Caption: the file name, and the capture date when there is one.
    painter.setFont(tileCaptionFont());
    if (shows(g.name)) {
        QColor secondary = palette.color(QPalette::WindowText);
        secondary.setAlphaF(0.62f);
        painter.setPen(secondary);
        // Cutting in the middle keeps the start of the name and its extension readable. The full
        // path identifies the text, and the lambda supplies the name to be shaped.
        const TileTextCache::Line &name =
            m_texts.line(TileTextCache::Source::fileName, item.path, tileCaptionFont(), g.name.width(),
                         Qt::ElideMiddle, [&item] { return QFileInfo(item.path).fileName(); });
        TileTextCache::draw(painter, g.name.center() - QPointF(name.width / 2, name.height / 2), name);
    }
    // Null when the date's line is not exposed. The width of 0 goes with ElideNone: the date is
    // not shortened.
    const TileTextCache::Line *date =
        shows(g.date) ? &m_texts.line(TileTextCache::Source::captureDate, item.datetimeOriginal, tileCaptionFont(), 0,
                                      Qt::ElideNone, [&item] { return item.captureDateText().value_or(QString()); })
                      : nullptr;
    // A photo without a capture date gives an empty text and nothing is drawn, though geometry()
    // has kept the line's room.
    if (date && !date->shaped.text().isEmpty()) {
        QColor tertiary = palette.color(QPalette::WindowText);
        tertiary.setAlphaF(0.4f);
        painter.setPen(tertiary);
        TileTextCache::draw(painter, g.date.center() - QPointF(date->width / 2, date->height / 2), *date);
    }
    // Pairs with the save() near the top and hands the painter back with the state the caller gave
    // it.
    painter.restore();
}

#include "moc_PhotoTileView.cpp"
