#include "views/common/SystemSymbol.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

#include <functional>

namespace SystemSymbol {

namespace {

struct ThemeIcon {
    QStringList themeNames;
    QStyle::StandardPixmap fallback;
};

// Small button icons come from the desktop's theme.
const QHash<QString, ThemeIcon> &themeIcons()
{
    static const QHash<QString, ThemeIcon> table = {
        {QStringLiteral("folder"), {{QStringLiteral("folder-open"), QStringLiteral("folder")}, QStyle::SP_DirOpenIcon}},
        {QStringLiteral("folder.badge.plus"), {{QStringLiteral("folder-new")}, QStyle::SP_FileDialogNewFolder}},
        {QStringLiteral("clock"), {{QStringLiteral("document-open-recent")}, QStyle::SP_FileDialogDetailedView}},
    };
    return table;
}

using Drawing = std::function<void(QPainter &, qreal size)>;

// A stack of photos: a framed picture with a mountain and a sun, a second frame behind it.
void drawPhotoStack(QPainter &p, qreal s)
{
    const qreal line = s * 0.06;
    p.setPen(QPen(p.brush().color(), line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QColor colour = p.brush().color();
    p.setBrush(Qt::NoBrush);
    const QRectF back(s * 0.22, s * 0.12, s * 0.66, s * 0.52);
    QPainterPath backEdge;
    backEdge.moveTo(back.left(), back.bottom() - s * 0.1);
    backEdge.lineTo(back.left(), back.top() + s * 0.06);
    backEdge.quadTo(back.topLeft(), QPointF(back.left() + s * 0.06, back.top()));
    backEdge.lineTo(back.right() - s * 0.06, back.top());
    backEdge.quadTo(back.topRight(), QPointF(back.right(), back.top() + s * 0.06));
    backEdge.lineTo(back.right(), back.bottom() - s * 0.1);
    p.drawPath(backEdge);
    const QRectF front(s * 0.1, s * 0.28, s * 0.66, s * 0.56);
    p.drawRoundedRect(front, s * 0.07, s * 0.07);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(front.left() + front.width() * 0.3, front.top() + front.height() * 0.3), s * 0.055, s * 0.055);
    QPainterPath mountains;
    mountains.moveTo(front.left() + s * 0.05, front.bottom() - s * 0.05);
    mountains.lineTo(front.left() + front.width() * 0.38, front.top() + front.height() * 0.45);
    mountains.lineTo(front.left() + front.width() * 0.58, front.top() + front.height() * 0.68);
    mountains.lineTo(front.left() + front.width() * 0.74, front.top() + front.height() * 0.52);
    mountains.lineTo(front.right() - s * 0.05, front.bottom() - s * 0.05);
    mountains.closeSubpath();
    p.drawPath(mountains);
}

// A circle with a bolt lying across it: the link to the engine is broken.
void drawBrokenLink(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    p.setPen(QPen(colour, s * 0.07));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
    QPainterPath bolt;
    bolt.moveTo(s * 0.2, s * 0.56);
    bolt.lineTo(s * 0.46, s * 0.38);
    bolt.lineTo(s * 0.5, s * 0.5);
    bolt.lineTo(s * 0.8, s * 0.42);
    bolt.lineTo(s * 0.54, s * 0.62);
    bolt.lineTo(s * 0.5, s * 0.5);
    bolt.closeSubpath();
    p.setPen(QPen(colour, s * 0.03, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    p.drawPath(bolt);
}

const QHash<QString, Drawing> &drawings()
{
    static const QHash<QString, Drawing> table = {
        {QStringLiteral("photo.stack"), drawPhotoStack},
        {QStringLiteral("bolt.horizontal.circle"), drawBrokenLink},
    };
    return table;
}

} // namespace

QIcon icon(const QString &symbol)
{
    if (const auto drawn = drawings().constFind(symbol); drawn != drawings().cend())
        return QIcon(pixmap(symbol, 64, QApplication::palette().color(QPalette::WindowText)));
    const auto it = themeIcons().constFind(symbol);
    if (it == themeIcons().cend())
        return {};
    for (const QString &name : it->themeNames) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return QApplication::style()->standardIcon(it->fallback);
}

QPixmap pixmap(const QString &symbol, int size, const QColor &tint, qreal devicePixelRatio)
{
    const auto drawn = drawings().constFind(symbol);
    if (drawn == drawings().cend())
        return icon(symbol).pixmap(QSize(size, size), devicePixelRatio);
    QPixmap image(QSize(size, size) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(tint.isValid() ? tint : QApplication::palette().color(QPalette::WindowText));
    (*drawn)(painter, size);
    return image;
}

} // namespace SystemSymbol
