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

const QString showExifOverlayKey = QStringLiteral("showExifOverlay");
const QString overlayISOKey = QStringLiteral("overlayISO");
const QString overlayApertureKey = QStringLiteral("overlayAperture");
const QString overlayShutterKey = QStringLiteral("overlayShutter");
const QString overlayFocalKey = QStringLiteral("overlayFocal");

bool tileSwitch(const Defaults &defaults, const QString &key)
{
    return !defaults.value(key).isValid() || defaults.boolValue(key);
}

const QFont &tileCaptionFont()
{
    static const QFont font = TextStyle::font(TextStyle::Font::caption2);
    return font;
}

const QFontMetricsF &tileCaptionMetrics()
{
    static const QFontMetricsF metrics(tileCaptionFont());
    return metrics;
}

const QFont &tileStripFont()
{
    static const QFont font = [] {
        QFont f = tileCaptionFont();
        f.setFamily(QStringLiteral("Monospace"));
        f.setStyleHint(QFont::Monospace);
        return f;
    }();
    return font;
}

const QFontMetricsF &tileStripMetrics()
{
    static const QFontMetricsF metrics(tileStripFont());
    return metrics;
}

qreal tileStripHeight()
{
    return tileStripMetrics().height() + 2 * 3;
}

constexpr qreal bookmarkSymbolSide = 12;
constexpr qreal bookmarkPadding = 5;

} // namespace

PhotoTileView::PhotoTileView(Defaults &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_overlay(overlayFrom(defaults))
{
    connect(&defaults, &Defaults::changed, this, &PhotoTileView::settingChanged);
}

PhotoTileView::Overlay PhotoTileView::overlayFrom(const Defaults &defaults)
{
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
    if (overlay == m_overlay)
        return;
    m_overlay = overlay;
    emit changed();
}

// ---- What a tile shows ----

QString PhotoTileView::exifOverlayText(const ImageItem &item, const Overlay &overlay)
{
    if (!overlay.show)
        return {};
    QStringList parts;
    if (overlay.iso && item.iso >= 1)
        parts.append(QStringLiteral("ISO ") + QString::number(item.iso));
    if (overlay.aperture && item.fnumber > 0)
        parts.append(QString::asprintf("ƒ%.1f", item.fnumber));
    if (overlay.shutter) {
        if (const QString shutter = item.shutterText(); !shutter.isEmpty())
            parts.append(shutter);
    }
    if (overlay.focal && item.focalLength > 0)
        parts.append(QString::asprintf("%.0fmm", item.focalLength));
    return parts.join(QStringLiteral("  "));
}

Badge PhotoTileView::ratingBadge(const ImageItem &item)
{
    QString text;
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
    QString text = labels.first();
    if (labels.size() > 1)
        text += QStringLiteral(" +") + QString::number(labels.size() - 1);
    return Badge{text, item.hasSevereIssue() ? SystemColor::orange() : SystemColor::gray(),
                 QStringLiteral("exclamationmark.triangle.fill")};
}

QString PhotoTileView::issueTooltip(const ImageItem &item)
{
    return QStringLiteral("Vision pass flagged: ") + item.issueLabels().join(QStringLiteral(", "));
}

std::optional<Badge> PhotoTileView::decisionBadge(const ImageItem &item)
{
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
    if (item.clusterSize < 2)
        return std::nullopt;
    return Badge{QStringLiteral("burst ") + QString::number(item.rankInCluster) + u'/' + QString::number(item.clusterSize),
                 SystemColor::withOpacity(SystemColor::blue(), 0.8), {}};
}

PhotoTileView::Border PhotoTileView::border(const ImageItem &item, bool selected, const QColor &accent)
{
    if (selected)
        return {accent, 4};
    if (item.userDecision == u"keep")
        return {SystemColor::green(), 3};
    if (item.userDecision == u"delete")
        return {SystemColor::red(), 3};
    return {SystemColor::withOpacity(Qt::white, 0.1), 1};
}

QString PhotoTileView::bookmarkTooltip()
{
    return QStringLiteral("Bookmarked — where you left off");
}

// ---- Where ----

PhotoTileView::Geometry PhotoTileView::geometry(const QRectF &tile)
{
    // Room for both caption lines is kept on every tile, so pictures line up across a row.
    const qreal line = tileCaptionMetrics().height();
    const qreal caption = 2 * line + 1;
    Geometry g;
    g.picture = QRectF(tile.left(), tile.top(), tile.width(), std::max<qreal>(0, tile.height() - caption - gap));
    g.name = QRectF(tile.left(), g.picture.bottom() + gap, tile.width(), line);
    g.date = QRectF(tile.left(), g.name.bottom() + 1, tile.width(), line);
    return g;
}

qreal PhotoTileView::bottomInset(const ImageItem &item) const
{
    return bottomInset(!exifOverlayText(item).isEmpty());
}

qreal PhotoTileView::bottomInset(bool hasStrip)
{
    // The bottom corners sit above the exposure strip when there is one.
    return hasStrip ? tileStripHeight() + 3 : gap;
}

const QPainterPath &PhotoTileView::stripShape(const QSizeF &size) const
{
    if (size != m_stripShapeSize || m_stripShape.isEmpty()) {
        const QRectF picture(QPointF(0, 0), size);
        QPainterPath rounded;
        rounded.addRoundedRect(picture, cornerRadius, cornerRadius);
        QPainterPath band;
        band.addRect(QRectF(0, size.height() - tileStripHeight(), size.width(), tileStripHeight()));
        m_stripShape = rounded.intersected(band);
        m_stripShapeSize = size;
    }
    return m_stripShape;
}

std::optional<QRectF> PhotoTileView::issueBadgeRect(const QRectF &tile, const ImageItem &item)
{
    const std::optional<Badge> issue = issueBadge(item);
    if (!issue)
        return std::nullopt;
    const QRectF picture = geometry(tile).picture;
    const qreal top = picture.top() + gap + ratingBadge(item).size().height() + 3;
    return QRectF(QPointF(picture.left() + gap, top), issue->size(picture.width() - 2 * gap));
}

QRectF PhotoTileView::bookmarkRect(const QRectF &tile, const ImageItem &item) const
{
    const QRectF picture = geometry(tile).picture;
    const qreal side = bookmarkSymbolSide + 2 * bookmarkPadding;
    return QRectF(picture.right() - gap - side, picture.bottom() - bottomInset(item) - side, side, side);
}

QString PhotoTileView::toolTipAt(const QPointF &point, const QRectF &tile, const ImageItem &item, bool bookmarked) const
{
    if (const std::optional<QRectF> issue = issueBadgeRect(tile, item); issue && issue->contains(point))
        return issueTooltip(item);
    if (bookmarked && bookmarkRect(tile, item).contains(point))
        return bookmarkTooltip();
    return {};
}

// ---- Painting ----

void PhotoTileView::paint(QPainter &painter, const QRectF &tile, const ImageItem &item, bool selected, bool bookmarked,
                          const ThumbnailImage *thumbnail, const QPalette &palette) const
{
    const Geometry g = geometry(tile);
    const QRectF picture = g.picture;
    const qreal dpr = painter.device()->devicePixelRatioF();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // No clip: the backdrop and the band are drawn as rounded shapes and the picture comes with
    // its corners already cut, which keeps a tile cheap to paint.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.85f));
    painter.drawRoundedRect(picture, cornerRadius, cornerRadius);

    if (thumbnail && thumbnail->hasImage()) {
        const QPixmap pixmap = thumbnail->fittedPixmap((picture.size() * dpr).toSize(), cornerRadius * dpr);
        const QSizeF shown = QSizeF(pixmap.size()) / dpr;
        const QRectF target(picture.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
        painter.drawPixmap(target, pixmap, QRectF(QPointF(0, 0), pixmap.size()));
    } else {
        const bool failed = thumbnail && thumbnail->failed();
        static const int side = int(std::round(QFontMetricsF(TextStyle::font(TextStyle::Font::largeTitle)).height()));
        QColor secondary = palette.color(QPalette::WindowText);
        secondary.setAlphaF(0.5f);
        const QPixmap symbol = SystemSymbol::pixmap(
            failed ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("photo"), side, secondary, dpr);
        painter.drawPixmap(QRectF(picture.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side)), symbol,
                           QRectF(QPointF(0, 0), symbol.size()));
    }

    // Top-left: rating, and the issue badge below it.
    // Badges never reach past the picture: a long text is cut short.
    const qreal room = picture.width() - 2 * gap;
    const QPointF topLeft = picture.topLeft() + QPointF(gap, gap);
    const std::optional<Badge> decision = decisionBadge(item);
    const qreal decisionWidth = decision ? decision->size(room / 2, &m_texts).width() : 0;
    const QRectF rating =
        ratingBadge(item).paint(painter, topLeft, decision ? room - decisionWidth - 4 : room, &m_texts);
    if (const std::optional<Badge> issue = issueBadge(item))
        issue->paint(painter, QPointF(topLeft.x(), rating.bottom() + 3), room, &m_texts);
    if (decision)
        decision->paint(painter, QPointF(picture.right() - gap - decisionWidth, picture.top() + gap), room / 2, &m_texts);

    const QString strip = exifOverlayText(item);
    const qreal bottom = picture.bottom() - bottomInset(!strip.isEmpty());
    if (const std::optional<Badge> cluster = clusterBadge(item))
        cluster->paint(painter, QPointF(picture.left() + gap, bottom - cluster->size(0, &m_texts).height()),
                       room / 2 + gap, &m_texts);

    if (bookmarked) {
        const QRectF mark = bookmarkRect(tile, item);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.4f));
        painter.drawEllipse(mark);
        const QPixmap symbol = SystemSymbol::pixmap(QStringLiteral("bookmark.fill"), int(bookmarkSymbolSide),
                                                    SystemColor::orange(), dpr);
        painter.drawPixmap(QRectF(mark.topLeft() + QPointF(bookmarkPadding, bookmarkPadding),
                                  QSizeF(bookmarkSymbolSide, bookmarkSymbolSide)),
                           symbol, QRectF(QPointF(0, 0), symbol.size()));
    }

    if (!strip.isEmpty()) {
        const QRectF band(picture.left(), picture.bottom() - tileStripHeight(), picture.width(), tileStripHeight());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.55f));
        painter.translate(picture.topLeft());
        painter.drawPath(stripShape(picture.size()));
        painter.translate(-picture.topLeft());
        painter.setFont(tileStripFont());
        painter.setPen(Qt::white);
        const QRectF text = band.adjusted(6, 3, -6, -3);
        const TileTextCache::Line &line = m_texts.line(strip, tileStripFont(), band.width() - 12);
        TileTextCache::draw(painter, text.center() - QPointF(line.width / 2, line.height / 2), line);
    }

    const Border edge = border(item, selected, palette.color(QPalette::Highlight));
    painter.setPen(QPen(edge.color, edge.width));
    painter.setBrush(Qt::NoBrush);
    const qreal half = edge.width / 2;
    painter.drawRoundedRect(picture.adjusted(half, half, -half, -half), std::max<qreal>(0, cornerRadius - half),
                            std::max<qreal>(0, cornerRadius - half));

    // Caption: the file name, and the capture date when there is one.
    painter.setFont(tileCaptionFont());
    QColor secondary = palette.color(QPalette::WindowText);
    secondary.setAlphaF(0.62f);
    painter.setPen(secondary);
    const TileTextCache::Line &name =
        m_texts.line(TileTextCache::Source::fileName, item.path, tileCaptionFont(), g.name.width(), Qt::ElideMiddle,
                     [&item] { return QFileInfo(item.path).fileName(); });
    TileTextCache::draw(painter, g.name.center() - QPointF(name.width / 2, name.height / 2), name);
    const TileTextCache::Line &date =
        m_texts.line(TileTextCache::Source::captureDate, item.datetimeOriginal, tileCaptionFont(), 0, Qt::ElideNone,
                     [&item] { return item.captureDateText().value_or(QString()); });
    if (!date.shaped.text().isEmpty()) {
        QColor tertiary = palette.color(QPalette::WindowText);
        tertiary.setAlphaF(0.4f);
        painter.setPen(tertiary);
        TileTextCache::draw(painter, g.date.center() - QPointF(date.width / 2, date.height / 2), date);
    }
    painter.restore();
}
