/*
 * Paints a copy's thumbnail with rounded corners, and over it the outline and the keep badge.
 * setSource fixes the widget's size, tells the thumbnail which picture and frame to prepare, and
 * starts loading at once if the widget is visible; otherwise showEvent starts it. When the
 * thumbnail reports a change the widget repaints, and until there is an image paintEvent draws a
 * plain placeholder.
 */
#include "views/duplicates/DuplicateMemberPreview.h"

#include "views/browse/ThumbnailImage.h"
#include "views/browse/ThumbnailLoader.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

DuplicateMemberPreview::DuplicateMemberPreview(QWidget *parent)
    : QWidget(parent), m_thumbnail(new ThumbnailImage(ThumbnailLoader::shared(), this))
{
    // The pixels outside the rounded corners stay unpainted, so the parent's background has to be
    // drawn beneath.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setCursor(Qt::PointingHandCursor);
    connect(m_thumbnail, &ThumbnailImage::changed, this, qOverload<>(&QWidget::update));
}

DuplicateMemberPreview::~DuplicateMemberPreview() = default;

void DuplicateMemberPreview::setSource(const std::optional<QUrl> &url, double width)
{
    // Width 200 gives 200 by 150. The tile computes its preview height with the same rounding, so
    // the text below starts at the right place.
    const QSize size(int(std::round(width)), int(std::round(width * 0.75)));
    if (this->size() != size)
        setFixedSize(size);
    m_thumbnail->setSource(url, width);
    updateFrame();
    if (isVisible())
        m_thumbnail->load();
    update();
}

void DuplicateMemberPreview::updateFrame()
{
    // The frame is in device pixels: 200 by 150 points at a ratio of 2 becomes 400 by 300, with a
    // corner radius of 12.
    const qreal dpr = devicePixelRatioF();
    m_thumbnail->setFrame(ThumbnailFrame{size() * dpr, cornerRadius * dpr});
}

void DuplicateMemberPreview::setOutline(Outline outline)
{
    if (m_outline == outline)
        return;
    m_outline = outline;
    update();
}

void DuplicateMemberPreview::setKeepBadge(bool shown)
{
    if (m_keepBadge == shown)
        return;
    m_keepBadge = shown;
    update();
}

void DuplicateMemberPreview::showEvent(QShowEvent *)
{
    // The frame is set again before loading because the ratio may have changed since setSource,
    // for instance when the window opened on another screen.
    updateFrame();
    m_thumbnail->load();
}

void DuplicateMemberPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const qreal dpr = devicePixelRatioF();
    const QImage fitted = m_thumbnail->fittedImage(ThumbnailFrame{size() * dpr, cornerRadius * dpr});
    if (fitted.isNull()) {
        QColor placeholder = palette().color(QPalette::WindowText);
        placeholder.setAlphaF(0.1f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(placeholder);
        painter.drawRoundedRect(bounds, cornerRadius, cornerRadius);
    } else {
        // Offset and image size are in device pixels and the painter works in points, so both are
        // divided by the ratio; each image pixel then lands on one screen pixel.
        const QPoint at = ThumbnailFrame{size() * dpr, cornerRadius * dpr}.offset(fitted.size());
        painter.drawImage(QRectF(QPointF(at) / dpr, QSizeF(fitted.size()) / dpr), fitted);
    }
    if (m_outline != Outline::none) {
        const QColor colour = m_outline == Outline::accent ? SystemColor::accent(this) : SystemColor::green();
        // Drawn inside the picture's rounded edge.
        const qreal half = outlineWidth / 2;
        // A pen is centred on its path, so a 3 point line reaches 1.5 points to either side.
        // Moving the path in by 1.5 keeps the line inside the widget, and the radius of 4.5 leaves
        // its outer edge at the picture's 6.
        painter.setPen(QPen(colour, outlineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(half, half, -half, -half), cornerRadius - half, cornerRadius - half);
    }
    if (m_keepBadge) {
        const int side = int(std::ceil(QFontMetricsF(TextStyle::font(TextStyle::Font::title3)).height()));
        const QRectF badge(4, 4, side, side);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        // The white disc lies behind the symbol, so the check reads as white on any picture. It is
        // inset by 15 percent on each side, 3 points for a side of 20, to stay hidden behind the
        // green rim.
        painter.drawEllipse(badge.adjusted(side * 0.15, side * 0.15, -side * 0.15, -side * 0.15));
        painter.drawPixmap(badge.topLeft(), SystemSymbol::pixmap(QStringLiteral("checkmark.circle.fill"), side,
                                                                SystemColor::green(), dpr));
    }
}

void DuplicateMemberPreview::mousePressEvent(QMouseEvent *event)
{
    // Reacts to the press, not the release. Other buttons go to the base class, which lets them
    // pass on to the parent.
    if (event->button() == Qt::LeftButton) {
        emit clicked();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void DuplicateMemberPreview::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends a press before the double click, so clicked comes first and doubleClicked follows.
    // The left button must not reach the base class, whose handler calls mousePressEvent and would
    // emit clicked a second time.
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

#include "moc_DuplicateMemberPreview.cpp"
