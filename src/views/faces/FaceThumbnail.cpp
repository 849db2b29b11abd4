/*
 * Shows one person's cover face in a fixed square and holds the cropping and painting that other
 * face views share. The widget asks its own FaceImageLoader for a single entry under key 0; when
 * that entry changes it repaints and emits imageChanged. The picture itself stays in the loader
 * and is read from there at each paint. The static functions use no widget state, so cells can be
 * drawn and boxes computed without a FaceThumbnail.
 */
#include "views/faces/FaceThumbnail.h"

#include "views/common/SystemSymbol.h"
#include "views/faces/FaceImageLoader.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

// The loader is bounded to twice the side, so a 40-unit square gets up to 80 pixels on the shorter
// side and stays sharp at a display scale of 2.
FaceThumbnail::FaceThumbnail(LibraryStore *store, const Person &person, int size, QWidget *parent)
    : QWidget(parent), m_person(person), m_size(size), m_loader(new FaceImageLoader(store, size * 2, this))
{
    setFixedSize(size, size);
    // Connected before the first request, so that no result can be missed.
    connect(m_loader, &FaceImageLoader::loaded, this, [this] {
        update();
        emit imageChanged();
    });
    m_loader->request(0, m_person);
}

void FaceThumbnail::setPerson(const Person &person)
{
    // The same cover face starts no new load and so no repaint, yet another kind changes the
    // placeholder symbol. That case needs its own update.
    const bool kindChanged = person.kind != m_person.kind;
    m_person = person;
    m_loader->request(0, m_person);
    if (kindChanged)
        update();
}

QImage FaceThumbnail::image() const
{
    return m_loader->image(0);
}

bool FaceThumbnail::isLoading() const
{
    return m_loader->isLoading(0);
}

// In a 1000 x 1000 picture the box (0.5, 0.5, 0.25, 0.25) gets a margin of 87.5 pixels on each
// side: 412.5 to 837.5 is rounded out to 412 and 838, which makes a square of 426 pixels.
QRect FaceThumbnail::cropRect(const QSize &imageSize, const QList<double> &bbox)
{
    const int width = imageSize.width();
    const int height = imageSize.height();
    if (width <= 0 || height <= 0)
        return {};
    double x = 0, y = 0, w = 1, h = 1;
    if (bbox.size() == 4) {
        x = bbox[0];
        y = bbox[1];
        w = bbox[2];
        h = bbox[3];
    }
    // std::max and std::min below would quietly turn a NaN into the picture's edge, so broken
    // numbers end here with an empty rectangle.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
        return {};
    const double left = (x - margin * w) * width;
    const double top = (y - margin * h) * height;
    const double right = left + (1 + 2 * margin) * w * width;
    const double bottom = top + (1 + 2 * margin) * h * height;
    // Rounded out, then clipped; the bounds also keep far-off boxes inside int.
    const double clippedLeft = std::max(0.0, std::floor(left));
    const double clippedTop = std::max(0.0, std::floor(top));
    const double clippedRight = std::min(double(width), std::ceil(right));
    const double clippedBottom = std::min(double(height), std::ceil(bottom));
    // A box wholly outside the picture ends up with a negative difference here, so it is refused
    // as well.
    if (clippedRight - clippedLeft <= 1 || clippedBottom - clippedTop <= 1)
        return {};
    // This QRect constructor counts the bottom right point as part of the rectangle, hence the 1
    // taken off.
    return QRect(QPoint(int(clippedLeft), int(clippedTop)), QPoint(int(clippedRight) - 1, int(clippedBottom) - 1));
}

QString FaceThumbnail::placeholderSymbol(const Person &person)
{
    return person.kind == QLatin1String("pet") ? QStringLiteral("pawprint") : QStringLiteral("person.fill");
}

void FaceThumbnail::paint(QPainter &painter, const QRectF &rect, const Person &person, const QImage &image)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    const QColor secondary = QApplication::palette().color(QPalette::PlaceholderText);
    // The inner save holds only the clip, so that the outline can be drawn without it; the outer
    // one gives the caller back its hints, pen and brush.
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    if (!image.isNull()) {
        // Aspect fill, centred: the part that sticks out is clipped away.
        const double scale = std::max(rect.width() / image.width(), rect.height() / image.height());
        // A 200 x 400 picture in a 100 x 100 square has the scale 0.5 and is drawn 100 x 200, with
        // 50 cut off at the top and at the bottom.
        const QSizeF drawn(image.width() * scale, image.height() * scale);
        const QRectF target(rect.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
        painter.drawImage(target, image);
    } else {
        QColor grey(142, 142, 147);
        grey.setAlphaF(0.15);
        painter.fillRect(rect, grey);
        // The title font's size, smaller on small squares.
        const int symbolSize = std::max(8, int(std::min<qreal>(28, rect.width() * 0.45)));
        // The symbol is rendered for the device's pixel ratio to stay sharp. Its size is 22 for a
        // 50 wide square and stops at 28 for a 100 wide one.
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QPixmap symbol = SystemSymbol::pixmap(placeholderSymbol(person), symbolSize, secondary, dpr);
        const QPointF corner = rect.center() - QPointF(symbolSize / 2.0, symbolSize / 2.0);
        painter.drawPixmap(corner, symbol);
    }
    painter.restore();
    QColor outline = secondary;
    outline.setAlphaF(0.2);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    // The 1 wide pen is centred on its path, so half a unit inwards keeps the whole line inside
    // the rectangle.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.restore();
}

void FaceThumbnail::paint(QPainter &painter, const QRect &rect, LibraryStore *, const Person &person)
{
    paint(painter, QRectF(rect), person, QImage());
}

void FaceThumbnail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_person, image());
}

#include "moc_FaceThumbnail.cpp"
