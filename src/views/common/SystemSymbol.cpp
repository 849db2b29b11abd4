/*
 * Turns a symbol name into an icon or a tinted pixmap. icon() and pixmap() look first in
 * drawings(), a table of shapes drawn in code, and then in themeIcons(), which leads to the
 * desktop theme and last to the style's standard icon. A drawing function works in a square of
 * side s with its origin at the top left, so it scales to any size, and finds the tint in the
 * painter's brush, where pixmap() puts it. Drawn pixmaps are kept in QPixmapCache under their
 * name, size, colour and pixel ratio.
 */
#include "views/common/SystemSymbol.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>

#include <cmath>
#include <functional>

namespace SystemSymbol {

namespace {

// Where a symbol without a drawing comes from: the theme names are tried in their order and the
// first one the theme has is taken; the style's pixmap answers when it has none of them.
struct ThemeIcon {
    QStringList themeNames;
    QStyle::StandardPixmap fallback;
};

// Small button icons come from the desktop's theme.
const QHash<QString, ThemeIcon> &themeIcons()
{
    // Built on the first call and kept until the program ends, so references and iterators into it
    // stay valid. Symbols may share a picture: folder.badge.plus, photo.badge.plus and
    // plus.rectangle.on.folder all fall back to SP_FileDialogNewFolder.
    static const QHash<QString, ThemeIcon> table = {
        {QStringLiteral("folder"), {{QStringLiteral("folder-open"), QStringLiteral("folder")}, QStyle::SP_DirOpenIcon}},
        {QStringLiteral("folder.badge.plus"), {{QStringLiteral("folder-new")}, QStyle::SP_FileDialogNewFolder}},
        {QStringLiteral("clock"), {{QStringLiteral("document-open-recent")}, QStyle::SP_FileDialogDetailedView}},
        {QStringLiteral("play.fill"), {{QStringLiteral("media-playback-start")}, QStyle::SP_MediaPlay}},
        {QStringLiteral("pause.fill"), {{QStringLiteral("media-playback-pause")}, QStyle::SP_MediaPause}},
        {QStringLiteral("trash"), {{QStringLiteral("user-trash"), QStringLiteral("edit-delete")}, QStyle::SP_TrashIcon}},
        {QStringLiteral("icloud.and.arrow.down.fill"), {{QStringLiteral("folder-download"), QStringLiteral("go-down")}, QStyle::SP_ArrowDown}},
        {QStringLiteral("arrow.down.circle"), {{QStringLiteral("folder-download"), QStringLiteral("go-down")}, QStyle::SP_ArrowDown}},
        {QStringLiteral("gearshape.2.fill"), {{QStringLiteral("preferences-system")}, QStyle::SP_ComputerIcon}},
        {QStringLiteral("gearshape.2"), {{QStringLiteral("preferences-system")}, QStyle::SP_ComputerIcon}},
        {QStringLiteral("gearshape"), {{QStringLiteral("preferences-system")}, QStyle::SP_ComputerIcon}},
        {QStringLiteral("person.fill.viewfinder"), {{QStringLiteral("avatar-default"), QStringLiteral("user-identity")}, QStyle::SP_DirHomeIcon}},
        {QStringLiteral("person.crop.square"), {{QStringLiteral("avatar-default"), QStringLiteral("user-identity")}, QStyle::SP_DirHomeIcon}},
        {QStringLiteral("arrow.triangle.2.circlepath.icloud.fill"), {{QStringLiteral("view-refresh")}, QStyle::SP_BrowserReload}},
        {QStringLiteral("text.magnifyingglass"), {{QStringLiteral("system-search"), QStringLiteral("edit-find")}, QStyle::SP_FileDialogContentsView}},
        // The sidebar's rows and menus.
        {QStringLiteral("doc.on.doc.fill"), {{QStringLiteral("edit-copy")}, QStyle::SP_FileIcon}},
        {QStringLiteral("photo.badge.plus"), {{QStringLiteral("list-add")}, QStyle::SP_FileDialogNewFolder}},
        {QStringLiteral("plus.rectangle.on.folder"), {{QStringLiteral("folder-new")}, QStyle::SP_FileDialogNewFolder}},
        {QStringLiteral("arrow.up.and.down.and.arrow.left.and.right"), {{QStringLiteral("transform-move"), QStringLiteral("go-jump")}, QStyle::SP_ArrowRight}},
        {QStringLiteral("square.on.square"), {{QStringLiteral("edit-copy")}, QStyle::SP_FileIcon}},
        {QStringLiteral("externaldrive.badge.timemachine"), {{QStringLiteral("drive-harddisk"), QStringLiteral("document-save")}, QStyle::SP_DriveHDIcon}},
        {QStringLiteral("pencil"), {{QStringLiteral("document-edit"), QStringLiteral("edit-rename")}, QStyle::SP_FileDialogDetailedView}},
        {QStringLiteral("globe"), {{QStringLiteral("applications-internet"), QStringLiteral("web-browser")}, QStyle::SP_DriveNetIcon}},
        {QStringLiteral("square.and.arrow.down"), {{QStringLiteral("document-import"), QStringLiteral("go-down")}, QStyle::SP_ArrowDown}},
        {QStringLiteral("text.viewfinder"), {{QStringLiteral("system-search"), QStringLiteral("edit-find")}, QStyle::SP_FileDialogContentsView}},
        {QStringLiteral("square.and.arrow.up"), {{QStringLiteral("document-export"), QStringLiteral("document-send")}, QStyle::SP_DialogSaveButton}},
        {QStringLiteral("arrow.triangle.swap"), {{QStringLiteral("view-refresh")}, QStyle::SP_BrowserReload}},
        // The inspector and the groups.
        {QStringLiteral("arrow.uturn.backward"), {{QStringLiteral("edit-undo")}, QStyle::SP_ArrowBack}},
        {QStringLiteral("square.stack.3d.up"), {{QStringLiteral("view-list-icons"), QStringLiteral("view-grid")}, QStyle::SP_FileDialogListView}},
        {QStringLiteral("square.stack.3d.up.slash"), {{QStringLiteral("view-list-icons"), QStringLiteral("view-grid")}, QStyle::SP_FileDialogListView}},
        {QStringLiteral("quote.bubble"), {{QStringLiteral("dialog-information")}, QStyle::SP_MessageBoxInformation}},
        {QStringLiteral("wand.and.stars.inverse"), {{QStringLiteral("dialog-warning")}, QStyle::SP_MessageBoxWarning}},
    };
    return table;
}

using Drawing = std::function<void(QPainter &, qreal size)>;

// Lines from here on in the colour, round-ended and round-joined, `width` wide; nothing filled.
void setOutline(QPainter &p, const QColor &colour, qreal width)
{
    // The pen must be set before the brush: callers pass p.brush().color(), which can refer to the
    // painter's own brush, and the next line replaces that brush. The pen has its copy by then.
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // From here the brush no longer carries the tint. A caller that fills something afterwards has
    // to read the colour before calling this and set the brush again.
    p.setBrush(Qt::NoBrush);
}

// A stack of photos: a framed picture with a mountain and a sun, a second frame behind it.
void drawPhotoStack(QPainter &p, qreal s)
{
    const qreal line = s * 0.06;
    // The brush still holds the tint for the pen here and for the copy below. Once it is set to
    // NoBrush the colour could not be read back, and the sun and the mountains need it.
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
    // Placed by fractions of the front frame: 0.1 + 0.66 * 0.3 = 0.298 of s across and 0.28 + 0.56
    // * 0.3 = 0.448 of s down.
    p.drawEllipse(QPointF(front.left() + front.width() * 0.3, front.top() + front.height() * 0.3), s * 0.055, s * 0.055);
    QPainterPath mountains;
    // The foot of the mountains lies 0.05 of s inside the frame. The frame's line reaches 0.03
    // inwards, half its width of 0.06, so a gap of 0.02 stays between the two.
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
    // Kept because the brush is emptied for the circle and filled again for the bolt.
    const QColor colour = p.brush().color();
    p.setPen(QPen(colour, s * 0.07));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
    QPainterPath bolt;
    // The path passes through the centre (0.5, 0.5) twice, so the bolt consists of two triangles
    // that meet in that one point. Moving the centre means changing both lines that name it.
    bolt.moveTo(s * 0.2, s * 0.56);
    bolt.lineTo(s * 0.46, s * 0.38);
    bolt.lineTo(s * 0.5, s * 0.5);
    bolt.lineTo(s * 0.8, s * 0.42);
    bolt.lineTo(s * 0.54, s * 0.62);
    bolt.lineTo(s * 0.5, s * 0.5);
    bolt.closeSubpath();
    // A thin pen in the fill's own colour rounds the sharp corners and thickens the narrow place
    // where the two triangles touch.
    p.setPen(QPen(colour, s * 0.03, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    p.drawPath(bolt);
}

// One framed picture with a mountain and a sun.
void drawPhoto(QPainter &p, qreal s)
{
    // Has to be read before setOutline(), which leaves the brush empty; the sun and the mountains
    // are filled with it later.
    const QColor colour = p.brush().color();
    setOutline(p, colour, s * 0.07);
    const QRectF frame(s * 0.08, s * 0.18, s * 0.84, s * 0.64);
    p.drawRoundedRect(frame, s * 0.08, s * 0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(frame.left() + frame.width() * 0.3, frame.top() + frame.height() * 0.32), s * 0.065, s * 0.065);
    QPainterPath mountains;
    // All points follow from the frame, so the mountains move with it. The first peak lies at 0.08
    // + 0.84 * 0.4 = 0.416 of s across and 0.18 + 0.64 * 0.45 = 0.468 of s down.
    mountains.moveTo(frame.left() + s * 0.06, frame.bottom() - s * 0.06);
    mountains.lineTo(frame.left() + frame.width() * 0.4, frame.top() + frame.height() * 0.45);
    mountains.lineTo(frame.left() + frame.width() * 0.6, frame.top() + frame.height() * 0.68);
    mountains.lineTo(frame.left() + frame.width() * 0.76, frame.top() + frame.height() * 0.52);
    mountains.lineTo(frame.right() - s * 0.06, frame.bottom() - s * 0.06);
    mountains.closeSubpath();
    p.drawPath(mountains);
}

// The triangle shared by the outlined and the filled warning, so that both have the same shape and
// the mark of drawExclamation() fits inside either. The top lies at 0.1 and the base at 0.88 of s.
QPainterPath warningTriangle(qreal s)
{
    QPainterPath triangle;
    triangle.moveTo(s * 0.5, s * 0.1);
    triangle.lineTo(s * 0.94, s * 0.88);
    triangle.lineTo(s * 0.06, s * 0.88);
    triangle.closeSubpath();
    return triangle;
}

// Draws the mark in whatever colour the brush has on entry, with the painter's current composition
// mode. That lets one caller paint the mark and the other erase it.
void drawExclamation(QPainter &p, qreal s)
{
    p.setPen(QPen(p.brush().color(), s * 0.09, Qt::SolidLine, Qt::RoundCap));
    // The round caps add half the pen width, 0.045, at each end, so the bar covers 0.335 to 0.645
    // of s. The dot below begins at 0.74 - 0.05 = 0.69, which leaves a gap of 0.045.
    p.drawLine(QPointF(s * 0.5, s * 0.38), QPointF(s * 0.5, s * 0.6));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(s * 0.5, s * 0.74), s * 0.05, s * 0.05);
}

// A warning triangle drawn as an outline with the mark inside.
void drawWarning(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    setOutline(p, colour, s * 0.07);
    p.drawPath(warningTriangle(s));
    // setOutline() emptied the brush, and drawExclamation() takes both its line and its dot colour
    // from there.
    p.setBrush(colour);
    drawExclamation(p, s);
}

// A solid warning triangle with the mark cut out of it.
void drawWarningFilled(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    p.setPen(QPen(colour, s * 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The brush still holds the tint from the caller, so this fills the triangle as well as
    // stroking its edge.
    p.drawPath(warningTriangle(s));
    // In this mode a shape makes the pixels under it transparent whatever its colour, so the
    // background shows through the mark. The triangle has to be there already, since only what was
    // painted before can be erased.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setBrush(Qt::black);
    drawExclamation(p, s);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// A ribbon bookmark with a notch at its foot.
void drawBookmark(QPainter &p, qreal s)
{
    // Without a pen the ribbon is filled by the brush alone and keeps exactly the size of its
    // path, 0.24 to 0.76 of s across.
    p.setPen(Qt::NoPen);
    QPainterPath ribbon;
    ribbon.moveTo(s * 0.24, s * 0.08);
    ribbon.lineTo(s * 0.76, s * 0.08);
    ribbon.lineTo(s * 0.76, s * 0.92);
    // The middle of the foot is pulled up from 0.92 to 0.7 of s, which cuts the notch.
    ribbon.lineTo(s * 0.5, s * 0.7);
    ribbon.lineTo(s * 0.24, s * 0.92);
    ribbon.closeSubpath();
    p.drawPath(ribbon);
}

// The bookmark ribbon as an outline.
void drawBookmarkOutline(QPainter &p, qreal s)
{
    setOutline(p, p.brush().color(), s * 0.07);
    QPainterPath ribbon;
    // The corners lie further in than those of the filled ribbon because the line adds half its
    // width outside: 0.27 - 0.035 = 0.235, close to the 0.24 of drawBookmark(). The two look
    // equally large when one replaces the other.
    ribbon.moveTo(s * 0.27, s * 0.1);
    ribbon.lineTo(s * 0.73, s * 0.1);
    ribbon.lineTo(s * 0.73, s * 0.88);
    ribbon.lineTo(s * 0.5, s * 0.68);
    ribbon.lineTo(s * 0.27, s * 0.88);
    ribbon.closeSubpath();
    p.drawPath(ribbon);
}

// An open angle pointing left (or right).
void drawChevron(QPainter &p, qreal s, bool left)
{
    setOutline(p, p.brush().color(), s * 0.1);
    // The two directions mirror each other about the middle: 0.32 and 0.68 add up to 1, and so do
    // 0.64 and 0.36. A change to one value needs the same change to its partner.
    const qreal tip = left ? 0.32 : 0.68;
    const qreal back = left ? 0.64 : 0.36;
    p.drawPolyline(QPolygonF({QPointF(s * back, s * 0.18), QPointF(s * tip, s * 0.5), QPointF(s * back, s * 0.82)}));
}

// A circle holding an arrow that turns back: return to a saved place.
void drawUturnCircle(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    p.setPen(QPen(colour, s * 0.07));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
    p.setPen(QPen(colour, s * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath arrow;
    // The stem starts at the lower right, goes up, bends left through a rounded corner and ends at
    // (0.3, 0.34), the point where the two strokes of the head meet.
    arrow.moveTo(s * 0.68, s * 0.7);
    arrow.lineTo(s * 0.68, s * 0.48);
    arrow.quadTo(s * 0.68, s * 0.34, s * 0.54, s * 0.34);
    arrow.lineTo(s * 0.3, s * 0.34);
    p.drawPath(arrow);
    // Each stroke of the head goes 0.12 of s to the right and 0.12 up or down from the tip, so
    // both stand at 45 degrees to the shaft.
    p.drawPolyline(QPolygonF({QPointF(s * 0.42, s * 0.22), QPointF(s * 0.3, s * 0.34), QPointF(s * 0.42, s * 0.46)}));
}

// A square with an arrow curling over it: turn the photo left (or right).
void drawRotate(QPainter &p, qreal s, bool left)
{
    const QColor colour = p.brush().color();
    setOutline(p, colour, s * 0.07);
    // The square moves to the side the arrow points to, which leaves room for the curve to come
    // down on the other side.
    const QRectF square = left ? QRectF(s * 0.12, s * 0.42, s * 0.46, s * 0.46) : QRectF(s * 0.42, s * 0.42, s * 0.46, s * 0.46);
    p.drawRoundedRect(square, s * 0.05, s * 0.05);
    // Mirrors the arrow about the vertical middle. Turning left, it runs from (0.8, 0.5) to (0.34,
    // 0.16); turning right, from (0.2, 0.5) to (0.66, 0.16).
    const qreal sign = left ? 1 : -1;
    const QPointF start(s * 0.5 + sign * s * 0.3, s * 0.5);
    const QPointF end(s * 0.5 - sign * s * 0.16, s * 0.16);
    QPainterPath arc;
    arc.moveTo(start);
    // The control point has the x of the start and the y of the end, so the curve leaves straight
    // up and arrives level, in line with the arrow head.
    arc.quadTo(QPointF(s * 0.5 + sign * s * 0.3, s * 0.16), end);
    p.drawPath(arc);
    // The middle point is the tip. The other two lie behind it, 0.1 of s back along the direction
    // of travel and 0.1 above and below.
    p.drawPolyline(QPolygonF({end + QPointF(sign * s * 0.1, -s * 0.1), end, end + QPointF(sign * s * 0.1, s * 0.1)}));
}

// A window with a pane on its right.
void drawSidebarTrailing(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    setOutline(p, colour, s * 0.07);
    const QRectF frame(s * 0.08, s * 0.18, s * 0.84, s * 0.64);
    p.drawRoundedRect(frame, s * 0.08, s * 0.08);
    // The divider takes its ends from the frame, so it touches the top and bottom lines even when
    // the frame is changed. The two short lines to its right stand for the content of the pane.
    p.drawLine(QPointF(s * 0.62, frame.top()), QPointF(s * 0.62, frame.bottom()));
    p.drawLine(QPointF(s * 0.7, s * 0.32), QPointF(s * 0.82, s * 0.32));
    p.drawLine(QPointF(s * 0.7, s * 0.44), QPointF(s * 0.82, s * 0.44));
}

// A beetle: report a fault.
void drawLadybug(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    setOutline(p, colour, s * 0.07);
    p.drawEllipse(QRectF(s * 0.24, s * 0.3, s * 0.52, s * 0.6));
    p.drawLine(QPointF(s * 0.5, s * 0.3), QPointF(s * 0.5, s * 0.9));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
    // at 0 and spanning 180 * 16 gives the upper half of the ellipse, the head above the body.
    p.drawArc(QRectF(s * 0.36, s * 0.12, s * 0.28, s * 0.3), 0, 180 * 16);
    // Three pairs of legs, mirrored about the middle (0.24 with 0.76, 0.1 with 0.9). The outer end
    // lies 0.05 of s higher than the one at the body.
    for (const qreal y : {0.45, 0.62, 0.78}) {
        p.drawLine(QPointF(s * 0.24, s * y), QPointF(s * 0.1, s * (y - 0.05)));
        p.drawLine(QPointF(s * 0.76, s * y), QPointF(s * 0.9, s * (y - 0.05)));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(s * 0.39, s * 0.55), s * 0.05, s * 0.05);
    p.drawEllipse(QPointF(s * 0.61, s * 0.68), s * 0.05, s * 0.05);
}

// Two arrows, one up and one down: the sort order.
void drawUpDownArrows(QPainter &p, qreal s)
{
    setOutline(p, p.brush().color(), s * 0.08);
    p.drawLine(QPointF(s * 0.32, s * 0.84), QPointF(s * 0.32, s * 0.14));
    // The head's middle point repeats the shaft's upper end, (0.32, 0.14), so that they meet. The
    // second arrow is this one turned by half a circle: its shaft is at 0.68 and its tip at 0.86.
    p.drawPolyline(QPolygonF({QPointF(s * 0.14, s * 0.32), QPointF(s * 0.32, s * 0.14), QPointF(s * 0.5, s * 0.32)}));
    p.drawLine(QPointF(s * 0.68, s * 0.16), QPointF(s * 0.68, s * 0.86));
    p.drawPolyline(QPolygonF({QPointF(s * 0.5, s * 0.68), QPointF(s * 0.68, s * 0.86), QPointF(s * 0.86, s * 0.68)}));
}

// A dial with its needle halfway: how busy something is.
void drawGauge(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    setOutline(p, colour, s * 0.07);
    p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
    p.drawLine(QPointF(s * 0.5, s * 0.56), QPointF(s * 0.5, s * 0.24));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // Drawn after the needle, to cover its lower end with the hub.
    p.drawEllipse(QPointF(s * 0.5, s * 0.58), s * 0.07, s * 0.07);
    // The marks of the scale as fractions of s, in pairs mirrored about the middle: 0.24 with 0.76
    // and 0.3 with 0.7.
    for (const QPointF dot : {QPointF(0.24, 0.6), QPointF(0.3, 0.36), QPointF(0.7, 0.36), QPointF(0.76, 0.6)})
        p.drawEllipse(QPointF(s * dot.x(), s * dot.y()), s * 0.035, s * 0.035);
}

// A disk drive: a rounded box with a light.
void drawDrive(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    setOutline(p, colour, s * 0.07);
    p.drawRoundedRect(QRectF(s * 0.08, s * 0.3, s * 0.84, s * 0.4), s * 0.1, s * 0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // A solid dot near the right end. The box's outline is already painted, so replacing the pen
    // and the brush for the light does not touch it.
    p.drawEllipse(QPointF(s * 0.74, s * 0.5), s * 0.05, s * 0.05);
}

// A cylinder cut in two: the catalog database.
void drawCylinder(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    setOutline(p, colour, s * 0.07);
    p.drawEllipse(QRectF(s * 0.18, s * 0.1, s * 0.64, s * 0.2));
    // The walls start and end at the middle heights of the top ellipse (0.1 + 0.2 / 2 = 0.2) and
    // of the bottom arc's ellipse (0.7 + 0.2 / 2 = 0.8), where the curves are widest, so the lines
    // join them.
    p.drawLine(QPointF(s * 0.18, s * 0.2), QPointF(s * 0.18, s * 0.8));
    p.drawLine(QPointF(s * 0.82, s * 0.2), QPointF(s * 0.82, s * 0.8));
    // A start and a span of 180 degrees run from the left side through the bottom to the right:
    // only the front edge of the cut shows, as on a solid body. The bottom edge is drawn the same
    // way.
    p.drawArc(QRectF(s * 0.18, s * 0.4, s * 0.64, s * 0.2), 180 * 16, 180 * 16);
    p.drawArc(QRectF(s * 0.18, s * 0.7, s * 0.64, s * 0.2), 180 * 16, 180 * 16);
}

// Three dots joined by lines: the search index.
void drawConnectedDots(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    const QPointF a(s * 0.2, s * 0.74), b(s * 0.5, s * 0.22), c(s * 0.8, s * 0.74);
    // Only the base of the triangle is dotted; the pen is replaced by a solid one for the other
    // two sides.
    p.setPen(QPen(colour, s * 0.06, Qt::DotLine, Qt::RoundCap));
    p.drawLine(a, c);
    p.setPen(QPen(colour, s * 0.06, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
    p.drawLine(b, c);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The dots come last, over the ends of the lines, so that each line seems to start at the rim
    // of a dot.
    for (const QPointF dot : {a, b, c})
        p.drawEllipse(dot, s * 0.1, s * 0.1);
}

// Two stacked cards with a plus: add to a collection of photos.
void drawStackPlus(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    setOutline(p, colour, s * 0.07);
    p.drawLine(QPointF(s * 0.2, s * 0.14), QPointF(s * 0.7, s * 0.14));
    p.drawRoundedRect(QRectF(s * 0.08, s * 0.26, s * 0.72, s * 0.5), s * 0.07, s * 0.07);
    // The outline pen stays in use, so the badge is wider than its radius by half a line: 0.76 +
    // 0.2 + 0.035 = 0.995 of s, just inside the square.
    p.setBrush(colour);
    p.drawEllipse(QPointF(s * 0.76, s * 0.74), s * 0.2, s * 0.2);
    // The plus is painted in white on the badge, not cut out of it like the minus of
    // drawCardStackBadge().
    p.setPen(QPen(QColor(Qt::white), s * 0.06, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.76, s * 0.64), QPointF(s * 0.76, s * 0.84));
    p.drawLine(QPointF(s * 0.66, s * 0.74), QPointF(s * 0.86, s * 0.74));
}

// ---- Job states and controls: circles with a mark, drawn so that they take the state's colour ----

// A circle, as an outline or filled; `mark` draws the sign inside in the given colour.
void drawCircled(QPainter &p, qreal s, bool filled, const std::function<void(QPainter &, qreal, const QColor &)> &mark)
{
    const QColor colour = p.brush().color();
    const QRectF circle(s * 0.08, s * 0.08, s * 0.84, s * 0.84);
    if (filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(circle);
        // The mark erases its shape from the disc, and what lies behind the symbol shows through.
        // The black passed to it has no effect in this mode. A mark must leave the composition
        // mode alone, or it would be painted in black.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        mark(p, s, Qt::black);
        // Set back by hand, because the painter's state is not saved here and later drawing with
        // the same painter would erase too.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        // The line is centred on the circle's edge, so the ring reaches from 0.08 - 0.035 = 0.045
        // to 0.955 of s, slightly larger than the filled disc.
        p.setPen(QPen(colour, s * 0.07));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
        mark(p, s, colour);
    }
}

void markPlay(QPainter &p, qreal s, const QColor &colour)
{
    QPainterPath triangle;
    // Shifted right of the box's centre on purpose of balance: the three corners average (0.41 +
    // 0.7 + 0.41) / 3, about 0.507, so the triangle's weight sits in the middle of the circle.
    triangle.moveTo(s * 0.41, s * 0.32);
    triangle.lineTo(s * 0.7, s * 0.5);
    triangle.lineTo(s * 0.41, s * 0.68);
    triangle.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(triangle);
}

void markPause(QPainter &p, qreal s, const QColor &colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The bars cover 0.36 to 0.45 and 0.55 to 0.64 of s, which puts them at equal distances from
    // the middle.
    p.drawRoundedRect(QRectF(s * 0.36, s * 0.32, s * 0.09, s * 0.36), s * 0.03, s * 0.03);
    p.drawRoundedRect(QRectF(s * 0.55, s * 0.32, s * 0.09, s * 0.36), s * 0.03, s * 0.03);
}

void markStop(QPainter &p, qreal s, const QColor &colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The square starts at 0.36 and is 0.28 wide, so it ends at 0.64 and is centred in the circle.
    p.drawRoundedRect(QRectF(s * 0.36, s * 0.36, s * 0.28, s * 0.28), s * 0.04, s * 0.04);
}

void markCheck(QPainter &p, qreal s, const QColor &colour)
{
    // Also empties the brush. The tick is an open path, and drawPath() would otherwise fill the
    // area between its ends.
    setOutline(p, colour, s * 0.09);
    QPainterPath tick;
    tick.moveTo(s * 0.31, s * 0.52);
    tick.lineTo(s * 0.45, s * 0.65);
    tick.lineTo(s * 0.7, s * 0.37);
    p.drawPath(tick);
}

void markCross(QPainter &p, qreal s, const QColor &colour)
{
    // Lines need no brush, so it is left as it was. The octagon of drawOctagonCross() uses this
    // mark as well as the circles, so a new size must fit both.
    p.setPen(QPen(colour, s * 0.07, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.36, s * 0.36), QPointF(s * 0.64, s * 0.64));
    p.drawLine(QPointF(s * 0.64, s * 0.36), QPointF(s * 0.36, s * 0.64));
}

void markPlus(QPainter &p, qreal s, const QColor &colour)
{
    // The arms reach 0.2 of s from the centre, and the round caps add 0.04 more at each end.
    p.setPen(QPen(colour, s * 0.08, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.5, s * 0.3), QPointF(s * 0.5, s * 0.7));
    p.drawLine(QPointF(s * 0.3, s * 0.5), QPointF(s * 0.7, s * 0.5));
}

void markInfo(QPainter &p, qreal s, const QColor &colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(s * 0.5, s * 0.31), s * 0.055, s * 0.055);
    // The bar is 0.09 wide and starts at 0.455, which centres it at 0.5 under the dot. Between the
    // dot's lower edge, 0.31 + 0.055 = 0.365, and the bar lies a gap of 0.055.
    p.drawRoundedRect(QRectF(s * 0.455, s * 0.42, s * 0.09, s * 0.3), s * 0.03, s * 0.03);
}

void markExclamation(QPainter &p, qreal s, const QColor &colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The counterpart of markInfo() with the dot below. It is built from filled shapes, unlike
    // drawExclamation(), which strokes a line and takes its colour from the brush.
    p.drawRoundedRect(QRectF(s * 0.455, s * 0.26, s * 0.09, s * 0.32), s * 0.03, s * 0.03);
    p.drawEllipse(QPointF(s * 0.5, s * 0.7), s * 0.055, s * 0.055);
}

// Two glass bulbs meeting at the waist, sand in the lower one.
void drawHourglass(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    setOutline(p, colour, s * 0.07);
    p.drawLine(QPointF(s * 0.24, s * 0.1), QPointF(s * 0.76, s * 0.1));
    p.drawLine(QPointF(s * 0.24, s * 0.9), QPointF(s * 0.76, s * 0.9));
    QPainterPath glass;
    // The two sides are separate open curves in one path. Each narrows from the rim to the waist,
    // where they pass at 0.46 and 0.54 of s, and widens again in mirror image below.
    glass.moveTo(s * 0.3, s * 0.1);
    glass.cubicTo(s * 0.3, s * 0.38, s * 0.46, s * 0.42, s * 0.46, s * 0.5);
    glass.cubicTo(s * 0.46, s * 0.58, s * 0.3, s * 0.62, s * 0.3, s * 0.9);
    glass.moveTo(s * 0.7, s * 0.1);
    glass.cubicTo(s * 0.7, s * 0.38, s * 0.54, s * 0.42, s * 0.54, s * 0.5);
    glass.cubicTo(s * 0.54, s * 0.58, s * 0.7, s * 0.62, s * 0.7, s * 0.9);
    p.drawPath(glass);
    QPainterPath sand;
    sand.moveTo(s * 0.35, s * 0.86);
    // The control point at 0.66 only pulls the curve; the heap's top lies halfway between it and
    // the base, at (0.86 + 0.66) / 2 = 0.76 of s.
    sand.quadTo(s * 0.5, s * 0.66, s * 0.65, s * 0.86);
    sand.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(sand);
}

// Three books standing side by side, the last one leaning.
void drawBooks(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    setOutline(p, colour, s * 0.07);
    p.drawRoundedRect(QRectF(s * 0.1, s * 0.18, s * 0.18, s * 0.7), s * 0.03, s * 0.03);
    p.drawRoundedRect(QRectF(s * 0.32, s * 0.1, s * 0.18, s * 0.78), s * 0.03, s * 0.03);
    p.save();
    // Moves the origin to the foot of the third book before turning, so that it pivots there and
    // not about the corner of the symbol. The foot lies at 0.88 of s, where the two upright books
    // end too.
    p.translate(s * 0.6, s * 0.88);
    p.rotate(-16);
    // Drawn upwards from the new origin, hence the negative y equal to the height.
    p.drawRoundedRect(QRectF(0, -s * 0.72, s * 0.18, s * 0.72), s * 0.03, s * 0.03);
    p.restore();
}

// A chip with pins on every side.
void drawChip(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    setOutline(p, colour, s * 0.07);
    p.drawRoundedRect(QRectF(s * 0.22, s * 0.22, s * 0.56, s * 0.56), s * 0.08, s * 0.08);
    p.drawRect(QRectF(s * 0.38, s * 0.38, s * 0.24, s * 0.24));
    // Each pass draws one pin on all four sides at the same offset. The pins end at 0.2 and start
    // again at 0.8, just short of the case, which reaches from 0.22 to 0.78 of s.
    for (const qreal at : {0.36, 0.5, 0.64}) {
        p.drawLine(QPointF(s * at, s * 0.06), QPointF(s * at, s * 0.2));
        p.drawLine(QPointF(s * at, s * 0.8), QPointF(s * at, s * 0.94));
        p.drawLine(QPointF(s * 0.06, s * at), QPointF(s * 0.2, s * at));
        p.drawLine(QPointF(s * 0.8, s * at), QPointF(s * 0.94, s * at));
    }
}

// A padlock, closed or with its shackle swung open; filled or outlined.
void drawLock(QPainter &p, qreal s, bool open, bool filled)
{
    const QColor colour = p.brush().color();
    const QRectF body(s * 0.2, s * 0.44, s * 0.6, s * 0.46);
    p.setPen(QPen(colour, s * 0.09, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    // Closed, the shackle spans 0.32 to 0.68 of s and is centred over the body. Open, it is moved
    // right to 0.5 to 0.86, so that one arm stays in the body and the other hangs beside it.
    const qreal left = open ? s * 0.5 : s * 0.32;
    shackle.moveTo(left, body.top());
    shackle.lineTo(left, s * 0.3);
    // A negative sweep runs clockwise: from the left side at 180 degrees over the top to the right
    // side. A positive one would bend the shackle downwards.
    shackle.arcTo(QRectF(left, s * 0.1, s * 0.36, s * 0.36), 180, -180);
    // Only the closed lock brings the right arm down to the body; the open one ends where the arc
    // does, in the air.
    if (!open)
        shackle.lineTo(left + s * 0.36, body.top());
    p.drawPath(shackle);
    if (filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
    } else {
        // The brush is still empty from the shackle, so a new pen is all the outlined body needs.
        p.setPen(QPen(colour, s * 0.07));
    }
    p.drawRoundedRect(body, s * 0.08, s * 0.08);
}

// A folder with its tab, filled or outlined.
void drawFolder(QPainter &p, qreal s, bool filled)
{
    const QColor colour = p.brush().color();
    QPainterPath folder;
    folder.moveTo(s * 0.08, s * 0.28);
    // The quadratic curves round the corners: the control point is the corner itself, here (0.08,
    // 0.2), and the curve starts and ends 0.08 of s away from it.
    folder.quadTo(s * 0.08, s * 0.2, s * 0.16, s * 0.2);
    folder.lineTo(s * 0.38, s * 0.2);
    // The slope from the tab's top at 0.2 down to the folder's upper edge at 0.3 of s.
    folder.lineTo(s * 0.46, s * 0.3);
    folder.lineTo(s * 0.84, s * 0.3);
    folder.quadTo(s * 0.92, s * 0.3, s * 0.92, s * 0.38);
    folder.lineTo(s * 0.92, s * 0.76);
    folder.quadTo(s * 0.92, s * 0.84, s * 0.84, s * 0.84);
    folder.lineTo(s * 0.16, s * 0.84);
    folder.quadTo(s * 0.08, s * 0.84, s * 0.08, s * 0.76);
    folder.closeSubpath();
    if (filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
    } else {
        setOutline(p, colour, s * 0.07);
    }
    p.drawPath(folder);
    // The edge of the front flap, shown on the outlined folder only: in a filled one a line of the
    // same colour could not be seen.
    if (!filled)
        p.drawLine(QPointF(s * 0.08, s * 0.4), QPointF(s * 0.92, s * 0.4));
}

// A stack of two cards; the front one filled or outlined.
void drawCardStack(QPainter &p, qreal s, bool filled)
{
    const QColor colour = p.brush().color();
    setOutline(p, colour, s * 0.07);
    // Two lines stand for the top edges of the cards behind. They get wider towards the front,
    // 0.52 and then 0.68 of s, up to the front card's 0.8, which suggests depth.
    p.drawLine(QPointF(s * 0.24, s * 0.16), QPointF(s * 0.76, s * 0.16));
    p.drawLine(QPointF(s * 0.16, s * 0.3), QPointF(s * 0.84, s * 0.3));
    const QRectF front(s * 0.1, s * 0.42, s * 0.8, s * 0.48);
    // When not filled, the front card keeps the pen and the empty brush that setOutline() left.
    if (filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
    }
    p.drawRoundedRect(front, s * 0.08, s * 0.08);
}

// Three lines, each shorter, in a circle: a filter.
void markFilter(QPainter &p, qreal s, const QColor &colour)
{
    p.setPen(QPen(colour, s * 0.07, Qt::SolidLine, Qt::RoundCap));
    // The lines are 0.4, 0.28 and 0.14 of s long, each centred at 0.5.
    p.drawLine(QPointF(s * 0.3, s * 0.38), QPointF(s * 0.7, s * 0.38));
    p.drawLine(QPointF(s * 0.36, s * 0.5), QPointF(s * 0.64, s * 0.5));
    p.drawLine(QPointF(s * 0.43, s * 0.62), QPointF(s * 0.57, s * 0.62));
}

// A four-pointed star, large, with two small ones: the AI's mark.
void drawSparkles(QPainter &p, qreal s)
{
    // Draws a star of four points with radius r around c. The control point of each side is the
    // centre, so the sides curve inwards and the points become thin. The brush is not touched, so
    // the tint of the caller fills it.
    const auto star = [&](QPointF c, qreal r) {
        QPainterPath path;
        path.moveTo(c.x(), c.y() - r);
        path.quadTo(c, QPointF(c.x() + r, c.y()));
        path.quadTo(c, QPointF(c.x(), c.y() + r));
        path.quadTo(c, QPointF(c.x() - r, c.y()));
        path.quadTo(c, QPointF(c.x(), c.y() - r));
        p.drawPath(path);
    };
    p.setPen(Qt::NoPen);
    star(QPointF(s * 0.42, s * 0.55), s * 0.36);
    star(QPointF(s * 0.78, s * 0.22), s * 0.16);
    star(QPointF(s * 0.8, s * 0.78), s * 0.11);
}

// A card with three bulleted lines: an (empty) list.
void drawBulletList(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    setOutline(p, colour, s * 0.06);
    p.drawRoundedRect(QRectF(s * 0.08, s * 0.16, s * 0.84, s * 0.68), s * 0.08, s * 0.08);
    for (const qreal y : {0.36, 0.5, 0.64}) {
        // Pen and brush are set anew in each pass, since the bullet is filled without an outline
        // while the line beside it needs a pen.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(s * 0.26, s * y), s * 0.035, s * 0.035);
        p.setPen(QPen(colour, s * 0.05, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.36, s * y), QPointF(s * 0.76, s * y));
    }
}

// A shield with a padlock: kept safe on this computer.
void drawLockShield(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    QPainterPath shield;
    // The sides meet in a point at the bottom (0.94 of s) and mirror each other about the middle:
    // 0.88 on the right, 0.12 on the left.
    shield.moveTo(s * 0.5, s * 0.06);
    shield.lineTo(s * 0.88, s * 0.2);
    shield.quadTo(s * 0.88, s * 0.72, s * 0.5, s * 0.94);
    shield.quadTo(s * 0.12, s * 0.72, s * 0.12, s * 0.2);
    shield.closeSubpath();
    setOutline(p, colour, s * 0.07);
    p.drawPath(shield);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(s * 0.36, s * 0.46, s * 0.28, s * 0.22), s * 0.03, s * 0.03);
    p.setPen(QPen(colour, s * 0.06));
    p.setBrush(Qt::NoBrush);
    // The upper half of an ellipse whose middle lies at 0.32 + 0.26 / 2 = 0.45 of s, so the
    // shackle's ends come down right onto the lock's body at 0.46.
    p.drawArc(QRectF(s * 0.41, s * 0.32, s * 0.18, s * 0.26), 0, 180 * 16);
}

// A coin: a circle with a dollar sign.
void drawDollarCircle(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    p.setPen(QPen(colour, s * 0.07));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
    QFont font = QApplication::font();
    // Pixels, not points, tie the sign to the symbol's size independent of the screen's
    // resolution. The value is truncated: a symbol of 64 gives 35.84 and so 35.
    font.setPixelSize(int(s * 0.56));
    font.setBold(true);
    p.setFont(font);
    // Text is drawn with the pen, which still has the tint from the circle. The whole square
    // serves as the box, so AlignCenter puts the sign in the circle's middle.
    p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("$"));
}

// ---- Filter bar, counts and the people and places lists ----

// Restores the painter's pen and brush, so that one symbol can be drawn from several parts.
class PainterStateKeeper {
public:
    // save() covers the painter's whole state, so the transformation and the composition mode come
    // back as well. The painter must outlive the keeper, which holds only a reference.
    explicit PainterStateKeeper(QPainter &painter) : m_painter(painter) { m_painter.save(); }
    ~PainterStateKeeper() { m_painter.restore(); }
    // A copy would call restore() a second time for a single save().
    PainterStateKeeper(const PainterStateKeeper &) = delete;
    PainterStateKeeper &operator=(const PainterStateKeeper &) = delete;

private:
    QPainter &m_painter;
};

// A star of five points as ten corners, alternating between the outer radius 0.46 and the inner
// 0.19 of s, one every 36 degrees.
QPainterPath starPath(qreal s)
{
    QPainterPath star;
    for (int i = 0; i < 10; ++i) {
        const qreal r = (i % 2 == 0) ? s * 0.46 : s * 0.19;
        // y grows downwards, so -90 degrees is straight up and the first corner is the upper tip.
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        // The centre lies at 0.53, below the middle, because the star reaches further up than
        // down: its tip is at 0.53 - 0.46 = 0.07 and its lower points at about 0.90 of s.
        const QPointF point(s * 0.5 + r * std::cos(angle), s * 0.53 + r * std::sin(angle));
        if (i == 0)
            star.moveTo(point);
        else
            star.lineTo(point);
    }
    star.closeSubpath();
    return star;
}

// Both forms are stroked with the same pen, so the filled star covers the same area as the
// outlined one and nothing jumps when one replaces the other.
void drawStar(QPainter &p, qreal s, bool filled)
{
    const PainterStateKeeper keep(p);
    const QColor colour = p.brush().color();
    p.setPen(QPen(colour, s * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
    p.drawPath(starPath(s));
}

// A head and shoulders; `x` and `scale` place a smaller one for a group of people.
void drawPerson(QPainter &p, qreal s, qreal x, qreal scale, bool filled)
{
    // Brings the tint back into the brush at the end. drawPeople() depends on it: the second
    // person reads its colour there after the first one has perhaps emptied it.
    const PainterStateKeeper keep(p);
    const QColor colour = p.brush().color();
    p.setPen(filled ? QPen(Qt::NoPen) : QPen(colour, s * 0.06));
    p.setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
    const qreal head = s * 0.18 * scale;
    // The size changes about the middle height. At scale 1 the head is centred at 0.3 of s with
    // radius 0.18, covering 0.12 to 0.48; at scale 0.8 its centre moves down to 0.34.
    p.drawEllipse(QPointF(x, s * 0.5 - s * 0.2 * scale), head, head);
    QPainterPath body;
    const qreal w = s * 0.36 * scale;
    const qreal top = s * 0.5 + s * 0.04 * scale;
    const qreal bottom = s * 0.5 + s * 0.38 * scale;
    body.moveTo(x - w, bottom);
    // Both control points lie at `top`, but the curve rises only three quarters of the way to it.
    // At scale 1 that is 0.88 - 0.75 * 0.34 = 0.625 of s, which leaves a gap below the head's edge
    // at 0.48.
    body.cubicTo(QPointF(x - w, top), QPointF(x + w, top), QPointF(x + w, bottom));
    body.closeSubpath();
    p.drawPath(body);
}

void drawPeople(QPainter &p, qreal s, bool filled)
{
    // The smaller person comes first, so that the larger one is painted over it and appears in
    // front.
    drawPerson(p, s, s * 0.66, 0.8, filled);
    drawPerson(p, s, s * 0.38, 1.0, filled);
}

// ---- People and pets ----

// A pad and four toes.
void drawPawprint(QPainter &p, qreal s, bool filled)
{
    const PainterStateKeeper keep(p);
    const QColor colour = p.brush().color();
    p.setPen(filled ? QPen(Qt::NoPen) : QPen(colour, s * 0.05));
    p.setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
    QPainterPath pad;
    // The pad is one closed curve, mirrored about 0.5: down the left side, through two lobes that
    // meet at (0.5, 0.82), and up the right side to the start. A change to a left-hand point needs
    // its mirror image on the right.
    pad.moveTo(s * 0.5, s * 0.5);
    pad.cubicTo(QPointF(s * 0.3, s * 0.5), QPointF(s * 0.22, s * 0.74), QPointF(s * 0.3, s * 0.82));
    pad.cubicTo(QPointF(s * 0.38, s * 0.9), QPointF(s * 0.45, s * 0.82), QPointF(s * 0.5, s * 0.82));
    pad.cubicTo(QPointF(s * 0.55, s * 0.82), QPointF(s * 0.62, s * 0.9), QPointF(s * 0.7, s * 0.82));
    pad.cubicTo(QPointF(s * 0.78, s * 0.74), QPointF(s * 0.7, s * 0.5), QPointF(s * 0.5, s * 0.5));
    p.drawPath(pad);
    // The toes are mirrored in pairs, 0.2 with 0.8 and 0.37 with 0.63; the inner two are higher
    // and slightly larger.
    p.drawEllipse(QPointF(s * 0.2, s * 0.44), s * 0.075, s * 0.1);
    p.drawEllipse(QPointF(s * 0.37, s * 0.26), s * 0.08, s * 0.11);
    p.drawEllipse(QPointF(s * 0.63, s * 0.26), s * 0.08, s * 0.11);
    p.drawEllipse(QPointF(s * 0.8, s * 0.44), s * 0.075, s * 0.1);
}

void markQuestion(QPainter &p, qreal s, const QColor &colour)
{
    // The hook is an open path and must be stroked without a fill, so the brush is emptied here
    // and set again for the dot.
    setOutline(p, colour, s * 0.08);
    QPainterPath hook;
    hook.moveTo(s * 0.38, s * 0.4);
    hook.cubicTo(QPointF(s * 0.38, s * 0.24), QPointF(s * 0.64, s * 0.24), QPointF(s * 0.63, s * 0.4));
    hook.cubicTo(QPointF(s * 0.62, s * 0.5), QPointF(s * 0.5, s * 0.5), QPointF(s * 0.5, s * 0.6));
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(s * 0.5, s * 0.72), s * 0.05, s * 0.05);
}

// Two people in a framed square with a second frame behind it.
void drawPeopleStack(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    {
        // Ends with the block, which puts the tint back into the brush before drawPeople() reads
        // it.
        const PainterStateKeeper keep(p);
        p.setPen(QPen(colour, s * 0.05, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(s * 0.12, s * 0.2, s * 0.68, s * 0.68), s * 0.08, s * 0.08);
        p.drawLine(QPointF(s * 0.24, s * 0.1), QPointF(s * 0.82, s * 0.1));
        p.drawLine(QPointF(s * 0.9, s * 0.18), QPointF(s * 0.9, s * 0.76));
    }
    p.save();
    // Moving and then shrinking maps the square of the people onto 0.14 to 0.76 across and 0.24 to
    // 0.86 down, inside the frame, which spans 0.12 to 0.8 and 0.2 to 0.88 of s.
    p.translate(s * 0.14, s * 0.24);
    p.scale(0.62, 0.62);
    drawPeople(p, s, true);
    p.restore();
}

// Two people and a small gear.
void drawPeopleGear(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    p.save();
    // Shrinks the people towards the top left corner and so frees the lower right one for the
    // gear. The scale is undone before the gear is placed, whose numbers refer to the full square.
    p.scale(0.85, 0.85);
    drawPeople(p, s, true);
    p.restore();
    const PainterStateKeeper keep(p);
    const QPointF centre(s * 0.8, s * 0.78);
    p.setPen(QPen(colour, s * 0.06, Qt::SolidLine, Qt::RoundCap));
    // Eight teeth, 45 degrees apart, each a short line from the ring's radius of 0.1 out to 0.17
    // of s.
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        p.drawLine(centre + QPointF(std::cos(a), std::sin(a)) * s * 0.1, centre + QPointF(std::cos(a), std::sin(a)) * s * 0.17);
    }
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, s * 0.1, s * 0.1);
}

// A person in a circle with a question mark beside it.
void drawPersonQuestion(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    {
        // Limited to the block, because drawPerson() below needs the tint in the brush, which is
        // emptied here for the ring.
        const PainterStateKeeper keep(p);
        p.setPen(QPen(colour, s * 0.05));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.72, s * 0.72));
    }
    p.save();
    p.translate(s * 0.06, s * 0.06);
    // The person's square now covers exactly the ring's box, 0.06 to 0.78 of s. At scale 0.9 the
    // lower corners of the shoulders lie about 0.47 of that square from its centre, just within
    // the ring's 0.5.
    p.scale(0.72, 0.72);
    drawPerson(p, s, s * 0.5, 0.9, true);
    p.restore();
    p.save();
    p.translate(s * 0.52, s * 0.52);
    // Puts the mark into the lower right corner, 0.52 to 1.0 of s. Its pen shrinks too, from 0.08
    // to about 0.038 of s.
    p.scale(0.48, 0.48);
    // The colour is handed over and not read from the brush, as markQuestion() is also used by
    // drawCircled().
    markQuestion(p, s, colour);
    p.restore();
}

void drawRectangleOnRectangle(QPainter &p, qreal s)
{
    const PainterStateKeeper keep(p);
    setOutline(p, p.brush().color(), s * 0.07);
    p.drawRoundedRect(QRectF(s * 0.1, s * 0.34, s * 0.56, s * 0.46), s * 0.06, s * 0.06);
    QPainterPath back;
    // The back rectangle is left open where the front one covers it. It starts and ends 0.08 of s
    // away from the front one's edges: at 0.26 above its top of 0.34, and at 0.74 beside its right
    // side of 0.66.
    back.moveTo(s * 0.34, s * 0.26);
    back.lineTo(s * 0.34, s * 0.2);
    back.lineTo(s * 0.9, s * 0.2);
    back.lineTo(s * 0.9, s * 0.66);
    back.lineTo(s * 0.74, s * 0.66);
    p.drawPath(back);
}

void drawCross(QPainter &p, qreal s)
{
    // The freestanding cross, longer and thicker than markCross(), which has to fit into a circle.
    const PainterStateKeeper keep(p);
    p.setPen(QPen(p.brush().color(), s * 0.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.24, s * 0.24), QPointF(s * 0.76, s * 0.76));
    p.drawLine(QPointF(s * 0.76, s * 0.24), QPointF(s * 0.24, s * 0.76));
}

void drawSlash(QPainter &p, qreal s)
{
    // Drawn over another symbol. It takes the tint from the brush, so whatever was drawn before
    // must have put the brush back, as drawPeople() and drawPin() do.
    const QColor colour = p.brush().color();
    p.setPen(QPen(colour, s * 0.07, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.1, s * 0.1), QPointF(s * 0.9, s * 0.9));
}

// A lens with its handle.
void drawMagnifier(QPainter &p, qreal s, qreal scale = 1.0, QPointF offset = {})
{
    const PainterStateKeeper keep(p);
    const QColor colour = p.brush().color();
    p.setPen(QPen(colour, s * 0.09 * scale, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // `offset` is in the symbol's units and is not scaled itself. With scale 0.5 and an offset of
    // 0.48 the lens is centred at 0.48 + 0.21 = 0.69 of s.
    const QPointF centre = offset + QPointF(s * 0.42, s * 0.42) * scale;
    p.drawEllipse(centre, s * 0.28 * scale, s * 0.28 * scale);
    // The handle starts at the rim: 0.2 across and 0.2 down is a distance of about 0.283, against
    // the lens's radius of 0.28. It ends at 0.42 + 0.46 = 0.88 of s when the scale is 1.
    p.drawLine(centre + QPointF(s * 0.2, s * 0.2) * scale, centre + QPointF(s * 0.46, s * 0.46) * scale);
}

// Two stacked cards; with a minus badge when duplicates are hidden.
void drawCardStackBadge(QPainter &p, qreal s, bool minus)
{
    const QColor colour = p.brush().color();
    setOutline(p, colour, s * 0.07);
    p.drawLine(QPointF(s * 0.2, s * 0.14), QPointF(s * 0.7, s * 0.14));
    p.drawRoundedRect(QRectF(s * 0.08, s * 0.26, s * 0.72, s * 0.5), s * 0.07, s * 0.07);
    // Without the badge only the outlined cards remain.
    if (!minus)
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(s * 0.76, s * 0.74), s * 0.2, s * 0.2);
    // Cuts the minus out of the badge, which therefore has to be painted first.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, s * 0.06, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.66, s * 0.74), QPointF(s * 0.86, s * 0.74));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// A map pin: a drop with a hole.
QPainterPath pinPath(qreal s, qreal scale, QPointF tip)
{
    // Built from the tip upwards, so that a caller says where the pin points. With scale 1 and the
    // tip at 0.9 of s the head is centred at 0.4 with radius 0.26 and its top lies at 0.14.
    QPainterPath pin;
    const qreal r = s * 0.26 * scale;
    const QPointF centre = tip - QPointF(0, s * 0.5 * scale);
    pin.moveTo(tip);
    pin.cubicTo(tip - QPointF(r * 0.4, r * 0.6), centre + QPointF(-r, r * 0.6), centre + QPointF(-r, 0));
    // Clockwise from the left side over the top to the right side, joining the two curves that run
    // down to the tip.
    pin.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 180, -180);
    pin.cubicTo(centre + QPointF(r, r * 0.6), tip + QPointF(r * 0.4, -r * 0.6), tip);
    pin.closeSubpath();
    return pin;
}

void drawPin(QPainter &p, qreal s, qreal scale, QPointF tip)
{
    // Restores the brush after the hole has been cut with a black one; the callers that go on with
    // drawSlash() or drawMagnifier() read the tint from it.
    const PainterStateKeeper keep(p);
    p.setPen(Qt::NoPen);
    p.drawPath(pinPath(s, scale, tip));
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setBrush(Qt::black);
    // The hole uses the same centre as the head in pinPath(), half of s times the scale above the
    // tip. The two must be changed together.
    p.drawEllipse(tip - QPointF(0, s * 0.5 * scale), s * 0.1 * scale, s * 0.1 * scale);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void drawPinAndEllipse(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    p.setPen(QPen(colour, s * 0.05));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(s * 0.5, s * 0.82), s * 0.36, s * 0.1);
    // drawPin() fills with the brush it finds, which was emptied for the ellipse. The pin's tip
    // stands on the ellipse's centre, at 0.82 of s.
    p.setBrush(colour);
    drawPin(p, s, 1.2, QPointF(s * 0.5, s * 0.82));
}

void drawPinCircle(QPainter &p, qreal s)
{
    drawCircled(p, s, true, [](QPainter &q, qreal size, const QColor &) {
        // Runs while drawCircled() is erasing, so the whole pin becomes a hole in the disc and the
        // colour does not matter. The pen is already off from the disc.
        q.setBrush(Qt::black);
        q.drawPath(pinPath(size, 0.85, QPointF(size * 0.5, size * 0.76)));
    });
}

void drawCheckmark(QPainter &p, qreal s)
{
    // The freestanding tick, larger than markCheck(). The brush is emptied so that the open path
    // is not filled.
    setOutline(p, p.brush().color(), s * 0.1);
    QPainterPath tick;
    tick.moveTo(s * 0.18, s * 0.52);
    tick.lineTo(s * 0.4, s * 0.74);
    tick.lineTo(s * 0.82, s * 0.26);
    p.drawPath(tick);
}

// A wand with a sparkle at its tip and two beside it.
void drawWandAndStars(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    p.setPen(QPen(colour, s * 0.1, Qt::SolidLine, Qt::RoundCap));
    // The stick ends at (0.6, 0.4), where the large star around (0.7, 0.3) with radius 0.2 takes
    // over.
    p.drawLine(QPointF(s * 0.14, s * 0.86), QPointF(s * 0.6, s * 0.4));
    p.setPen(Qt::NoPen);
    // The same shape as in drawSparkles(): the sides bend towards the centre. The brush was never
    // changed here, so it still fills with the tint.
    const auto star = [&](QPointF c, qreal r) {
        QPainterPath path;
        path.moveTo(c.x(), c.y() - r);
        path.quadTo(c, QPointF(c.x() + r, c.y()));
        path.quadTo(c, QPointF(c.x(), c.y() + r));
        path.quadTo(c, QPointF(c.x() - r, c.y()));
        path.quadTo(c, QPointF(c.x(), c.y() - r));
        p.drawPath(path);
    };
    star(QPointF(s * 0.7, s * 0.3), s * 0.2);
    star(QPointF(s * 0.32, s * 0.22), s * 0.11);
    star(QPointF(s * 0.84, s * 0.66), s * 0.1);
}

// A scalloped seal with a tick cut out of it.
void drawCheckmarkSeal(QPainter &p, qreal s)
{
    QPainterPath seal;
    const QPointF c(s * 0.5, s * 0.5);
    const int points = 24;
    // The corners alternate between 0.46 and 0.4 of s, which gives 12 scallops. The loop includes
    // i = 24, a full turn, and so returns to the first corner and closes the outline.
    for (int i = 0; i <= points; ++i) {
        const qreal angle = 2 * M_PI * i / points;
        const qreal r = (i % 2 == 0 ? 0.46 : 0.4) * s;
        const QPointF at(c.x() + r * std::cos(angle), c.y() + r * std::sin(angle));
        if (i == 0)
            seal.moveTo(at);
        else
            seal.lineTo(at);
    }
    QPainterPath tick;
    tick.moveTo(s * 0.3, s * 0.52);
    tick.lineTo(s * 0.44, s * 0.66);
    tick.lineTo(s * 0.7, s * 0.36);
    // Turns the tick's line into an area, because a path can only be subtracted by its filled
    // shape. The hole is part of the geometry here, so no change of the composition mode is
    // needed.
    QPainterPathStroker stroker;
    stroker.setWidth(s * 0.09);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    p.setPen(Qt::NoPen);
    p.drawPath(seal.subtracted(stroker.createStroke(tick)));
}

// A price tag with its hole.
void drawTag(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    QPainterPath tag;
    tag.moveTo(s * 0.12, s * 0.18);
    tag.lineTo(s * 0.5, s * 0.14);
    tag.lineTo(s * 0.88, s * 0.52);
    tag.lineTo(s * 0.52, s * 0.88);
    tag.lineTo(s * 0.14, s * 0.5);
    tag.closeSubpath();
    // Called only now, but the colour was read at the top, since this empties the brush that the
    // dot below needs.
    setOutline(p, colour, s * 0.07);
    p.drawPath(tag);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(s * 0.33, s * 0.33), s * 0.06, s * 0.06);
}

// Two sliders over a picture frame.
void drawSlidersOverRectangle(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    p.setPen(QPen(colour, s * 0.07, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.1, s * 0.18), QPointF(s * 0.9, s * 0.18));
    p.drawLine(QPointF(s * 0.1, s * 0.38), QPointF(s * 0.9, s * 0.38));
    p.setPen(Qt::NoPen);
    // The knobs have to be drawn before setOutline() is called for the frame: they are filled with
    // the brush that it empties.
    p.drawEllipse(QPointF(s * 0.34, s * 0.18), s * 0.09, s * 0.09);
    p.drawEllipse(QPointF(s * 0.66, s * 0.38), s * 0.09, s * 0.09);
    setOutline(p, colour, s * 0.07);
    p.drawRoundedRect(QRectF(s * 0.1, s * 0.54, s * 0.8, s * 0.34), s * 0.06, s * 0.06);
}

// Two overlapping pages.
void drawDocOnDoc(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    setOutline(p, colour, s * 0.07);
    p.drawRoundedRect(QRectF(s * 0.3, s * 0.1, s * 0.52, s * 0.62), s * 0.07, s * 0.07);
    // Both pages measure 0.52 by 0.62 of s; this one is moved 0.14 to the left and 0.18 down.
    p.drawRoundedRect(QRectF(s * 0.16, s * 0.28, s * 0.52, s * 0.62), s * 0.07, s * 0.07);
}

// A cloud, optionally with an arrow down into it.
void drawCloud(QPainter &p, qreal s, bool arrow)
{
    const QColor colour = p.brush().color();
    QPainterPath cloud;
    cloud.addEllipse(QPointF(s * 0.34, s * 0.56), s * 0.2, s * 0.17);
    cloud.addEllipse(QPointF(s * 0.55, s * 0.44), s * 0.24, s * 0.22);
    cloud.addEllipse(QPointF(s * 0.72, s * 0.6), s * 0.17, s * 0.14);
    cloud.addRect(QRectF(s * 0.34, s * 0.56, s * 0.38, s * 0.18));
    cloud = cloud.simplified();
    setOutline(p, colour, s * 0.065);
    p.drawPath(cloud);
    if (arrow) {
        // Uses the cloud's pen, so the arrow is as thick as the outline. The shaft stops at 0.66
        // of s, just above the head's tip at 0.67.
        p.drawLine(QPointF(s * 0.53, s * 0.4), QPointF(s * 0.53, s * 0.66));
        QPainterPath head;
        head.moveTo(s * 0.43, s * 0.57);
        head.lineTo(s * 0.53, s * 0.67);
        head.lineTo(s * 0.63, s * 0.57);
        p.drawPath(head);
    }
}

// A magnifier with a small sparkle beside it: a search that finds things by itself.
void drawSparkleMagnifier(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    // Smaller and moved down by 0.16 of s to make room for the star. The lens is centred at about
    // (0.336, 0.496) and reaches 0.56 to the right, while the star starts at 0.78 - 0.17 = 0.61.
    drawMagnifier(p, s, 0.8, QPointF(0, s * 0.16));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const QPointF c(s * 0.78, s * 0.2);
    const qreal r = s * 0.17;
    QPainterPath star;
    // The four sides bend towards c, as in the stars of drawSparkles().
    star.moveTo(c.x(), c.y() - r);
    star.quadTo(c, QPointF(c.x() + r, c.y()));
    star.quadTo(c, QPointF(c.x(), c.y() + r));
    star.quadTo(c, QPointF(c.x() - r, c.y()));
    star.quadTo(c, QPointF(c.x(), c.y() - r));
    p.drawPath(star);
}

// A cloud with a turning arrow inside: look again.
void drawCloudRecheck(QPainter &p, qreal s)
{
    // Read before drawCloud(), which leaves the brush empty.
    const QColor colour = p.brush().color();
    drawCloud(p, s, false);
    setOutline(p, colour, s * 0.055);
    const QRectF ring(s * 0.44, s * 0.46, s * 0.2, s * 0.2);
    // Starts at 60 degrees and runs anticlockwise for 280, up to 340. The remaining 80 degrees on
    // the right stay open, and the arrow head sits at the start of the arc.
    p.drawArc(ring, 60 * 16, 280 * 16);
    QPainterPath head;
    head.moveTo(s * 0.6, s * 0.42);
    head.lineTo(s * 0.61, s * 0.5);
    head.lineTo(s * 0.53, s * 0.5);
    p.drawPath(head);
}

// A filled octagon with a cross cut out of it: a failure.
void drawOctagonCross(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
        // The offset of 22.5 degrees, half a step, puts flat edges at the top, the bottom and the
        // sides; without it the octagon would stand on a corner.
        const qreal angle = (22.5 + 45.0 * i) * M_PI / 180.0;
        octagon << QPointF(s * 0.5 + s * 0.44 * std::cos(angle), s * 0.5 + s * 0.44 * std::sin(angle));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(octagon);
    // The cross is erased from the filled octagon, so the background shows through; the black is
    // only a placeholder for the colour argument.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    markCross(p, s, Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// A plus sign.
void drawPlus(QPainter &p, qreal s)
{
    p.setPen(QPen(p.brush().color(), s * 0.1, Qt::SolidLine, Qt::RoundCap));
    // The arms reach 0.32 of s from the centre, against 0.2 in markPlus(), as no circle surrounds
    // them.
    p.drawLine(QPointF(s * 0.5, s * 0.18), QPointF(s * 0.5, s * 0.82));
    p.drawLine(QPointF(s * 0.18, s * 0.5), QPointF(s * 0.82, s * 0.5));
}

// ---- Release notes, the update offer and the bug report ----

// A downward arrow, the mark inside the download circle.
void markDownArrow(QPainter &p, qreal s, const QColor &colour)
{
    setOutline(p, colour, s * 0.09);
    p.drawLine(QPointF(s * 0.5, s * 0.27), QPointF(s * 0.5, s * 0.7));
    QPainterPath head;
    head.moveTo(s * 0.32, s * 0.53);
    // The head's tip at 0.71 lies just below the shaft's end at 0.7 of s, so the two strokes
    // merge.
    head.lineTo(s * 0.5, s * 0.71);
    head.lineTo(s * 0.68, s * 0.53);
    p.drawPath(head);
}

// The ladybug, its shell filled, with spots cut out.
void drawLadybugFilled(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    p.setPen(QPen(colour, s * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    p.drawEllipse(QRectF(s * 0.24, s * 0.3, s * 0.52, s * 0.6));
    // The arc of the head stays an outline, while the body before it was filled.
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(s * 0.36, s * 0.12, s * 0.28, s * 0.3), 0, 180 * 16);
    for (const qreal y : {0.45, 0.62, 0.78}) {
        p.drawLine(QPointF(s * 0.24, s * y), QPointF(s * 0.1, s * (y - 0.05)));
        p.drawLine(QPointF(s * 0.76, s * y), QPointF(s * 0.9, s * (y - 0.05)));
    }
    // Everything from here on cuts into the shell, so the body and the legs must be finished. The
    // seam runs from 0.32 to 0.88 of s, within the shell's 0.3 to 0.9.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, s * 0.04));
    p.drawLine(QPointF(s * 0.5, s * 0.32), QPointF(s * 0.5, s * 0.88));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (const QPointF spot : {QPointF(0.39, 0.5), QPointF(0.61, 0.5), QPointF(0.38, 0.7), QPointF(0.62, 0.7)})
        p.drawEllipse(QPointF(s * spot.x(), s * spot.y()), s * 0.05, s * 0.05);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// A wrench lying across a screwdriver.
void drawWrenchAndScrewdriver(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    // The screwdriver: a handle and a shaft from top left to bottom right.
    p.setPen(QPen(colour, s * 0.07, Qt::SolidLine, Qt::RoundCap));
    // The thin shaft; the handle follows in the same direction with a pen more than twice as wide,
    // whose round caps form its ends.
    p.drawLine(QPointF(s * 0.3, s * 0.3), QPointF(s * 0.62, s * 0.62));
    p.setPen(QPen(colour, s * 0.17, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.66, s * 0.66), QPointF(s * 0.84, s * 0.84));
    // The wrench: a shaft from bottom left to top right and an open jaw at its top.
    p.setPen(QPen(colour, s * 0.12, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.16, s * 0.84), QPointF(s * 0.6, s * 0.4));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(s * 0.7, s * 0.3), s * 0.17, s * 0.17);
    // Opens the jaw by erasing part of the disc: a slot from above and a round seat at its lower
    // end. This has to follow the disc, and anything drawn earlier in that place is erased too.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setBrush(Qt::black);
    p.drawRect(QRectF(s * 0.72, s * 0.1, s * 0.1, s * 0.2).translated(0, 0));
    p.drawEllipse(QPointF(s * 0.76, s * 0.24), s * 0.07, s * 0.07);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// A thumb raised over a closed hand.
void drawThumbsUp(QPainter &p, qreal s)
{
    const QColor colour = p.brush().color();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The cuff.
    p.drawRoundedRect(QRectF(s * 0.1, s * 0.46, s * 0.16, s * 0.42), s * 0.03, s * 0.03);
    // The hand with its thumb.
    QPainterPath hand;
    // The hand starts at 0.3 of s while the cuff ends at 0.1 + 0.16 = 0.26. The gap of 0.04 keeps
    // the two apart, since both have the same colour.
    hand.moveTo(s * 0.3, s * 0.48);
    hand.lineTo(s * 0.46, s * 0.3);
    // The thumb: up to its tip at 0.08 of s, over to the right and back down to the knuckles at
    // 0.4.
    hand.quadTo(s * 0.52, s * 0.16, s * 0.52, s * 0.08);
    hand.quadTo(s * 0.66, s * 0.08, s * 0.64, s * 0.26);
    hand.lineTo(s * 0.6, s * 0.4);
    hand.lineTo(s * 0.82, s * 0.4);
    hand.quadTo(s * 0.92, s * 0.42, s * 0.88, s * 0.54);
    hand.lineTo(s * 0.8, s * 0.84);
    hand.quadTo(s * 0.77, s * 0.9, s * 0.7, s * 0.9);
    hand.lineTo(s * 0.3, s * 0.9);
    hand.closeSubpath();
    p.drawPath(hand);
}

// The drawing of a circle with the mark inside (see drawCircled).
Drawing circled(bool filled, void (*mark)(QPainter &, qreal, const QColor &))
{
    // Both values are captured by copy, so the returned function can outlive this call. `mark` is
    // a plain function pointer, which takes the mark functions above but no lambda with captures.
    return [filled, mark](QPainter &p, qreal s) { drawCircled(p, s, filled, mark); };
}

// Built once, on the first call, and shared by all lookups. A symbol listed here is always drawn
// and never taken from the theme, because icon() and pixmap() ask this table first. Some names
// share a drawing: photo.stack, photo.on.rectangle and photo.on.rectangle.angled look the same.
const QHash<QString, Drawing> &drawings()
{
    static const QHash<QString, Drawing> table = {
        {QStringLiteral("photo.stack"), drawPhotoStack},
        {QStringLiteral("wand.and.stars"), drawWandAndStars},
        {QStringLiteral("checkmark.seal.fill"), drawCheckmarkSeal},
        {QStringLiteral("tag"), drawTag},
        {QStringLiteral("slider.horizontal.below.rectangle"), drawSlidersOverRectangle},
        {QStringLiteral("doc.on.doc"), drawDocOnDoc},
        {QStringLiteral("icloud"), [](QPainter &p, qreal s) { drawCloud(p, s, false); }},
        {QStringLiteral("icloud.and.arrow.down"), [](QPainter &p, qreal s) { drawCloud(p, s, true); }},
        {QStringLiteral("plus"), drawPlus},
        {QStringLiteral("bolt.horizontal.circle"), drawBrokenLink},
        {QStringLiteral("photo"), drawPhoto},
        {QStringLiteral("photo.on.rectangle"), drawPhotoStack},
        {QStringLiteral("exclamationmark.triangle"), drawWarning},
        {QStringLiteral("exclamationmark.triangle.fill"), drawWarningFilled},
        {QStringLiteral("bookmark.fill"), drawBookmark},
        {QStringLiteral("bookmark"), drawBookmarkOutline},
        {QStringLiteral("chevron.left"), [](QPainter &p, qreal s) { drawChevron(p, s, true); }},
        {QStringLiteral("chevron.right"), [](QPainter &p, qreal s) { drawChevron(p, s, false); }},
        {QStringLiteral("arrow.uturn.backward.circle"), drawUturnCircle},
        {QStringLiteral("rotate.left"), [](QPainter &p, qreal s) { drawRotate(p, s, true); }},
        {QStringLiteral("rotate.right"), [](QPainter &p, qreal s) { drawRotate(p, s, false); }},
        {QStringLiteral("sidebar.trailing"), drawSidebarTrailing},
        {QStringLiteral("ladybug"), drawLadybug},
        {QStringLiteral("arrow.up.arrow.down"), drawUpDownArrows},
        {QStringLiteral("gauge.with.dots.needle.50percent"), drawGauge},
        {QStringLiteral("externaldrive"), drawDrive},
        {QStringLiteral("cylinder.split.1x2"), drawCylinder},
        {QStringLiteral("point.3.filled.connected.trianglepath.dotted"), drawConnectedDots},
        {QStringLiteral("circle.fill"), [](QPainter &p, qreal s) { p.setPen(Qt::NoPen); p.drawEllipse(QRectF(0, 0, s, s)); }},
        {QStringLiteral("rectangle.stack.badge.plus"), drawStackPlus},
        {QStringLiteral("play.circle.fill"), circled(true, markPlay)},
        {QStringLiteral("play.circle"), circled(false, markPlay)},
        {QStringLiteral("pause.circle"), circled(false, markPause)},
        {QStringLiteral("pause.circle.fill"), circled(true, markPause)},
        {QStringLiteral("stop.circle"), circled(false, markStop)},
        {QStringLiteral("stop.circle.fill"), circled(true, markStop)},
        {QStringLiteral("checkmark.circle.fill"), circled(true, markCheck)},
        {QStringLiteral("xmark.circle"), circled(false, markCross)},
        {QStringLiteral("xmark.circle.fill"), circled(true, markCross)},
        {QStringLiteral("checkmark.circle"), circled(false, markCheck)},
        {QStringLiteral("sparkles"), drawSparkles},
        {QStringLiteral("arrow.down.circle.fill"), circled(true, markDownArrow)},
        {QStringLiteral("ladybug.fill"), drawLadybugFilled},
        {QStringLiteral("wrench.and.screwdriver.fill"), drawWrenchAndScrewdriver},
        {QStringLiteral("hand.thumbsup.fill"), drawThumbsUp},
        {QStringLiteral("lock.shield"), drawLockShield},
        {QStringLiteral("dollarsign.circle"), drawDollarCircle},
        {QStringLiteral("list.bullet.rectangle"), drawBulletList},
        {QStringLiteral("photo.on.rectangle.angled"), drawPhotoStack},
        {QStringLiteral("plus.circle"), circled(false, markPlus)},
        {QStringLiteral("info.circle"), circled(false, markInfo)},
        {QStringLiteral("exclamationmark.circle.fill"), circled(true, markExclamation)},
        {QStringLiteral("hourglass"), drawHourglass},
        {QStringLiteral("books.vertical"), drawBooks},
        {QStringLiteral("cpu"), drawChip},
        {QStringLiteral("line.3.horizontal.decrease.circle"), circled(false, markFilter)},
        {QStringLiteral("lock.fill"), [](QPainter &p, qreal s) { drawLock(p, s, false, true); }},
        {QStringLiteral("lock.open.fill"), [](QPainter &p, qreal s) { drawLock(p, s, true, true); }},
        {QStringLiteral("lock"), [](QPainter &p, qreal s) { drawLock(p, s, false, false); }},
        {QStringLiteral("lock.open"), [](QPainter &p, qreal s) { drawLock(p, s, true, false); }},
        {QStringLiteral("lock.slash"), [](QPainter &p, qreal s) {
             // drawLock() leaves the brush empty for an outlined lock, so the colour for the
             // stroke across it has to be read first.
             const QColor colour = p.brush().color();
             drawLock(p, s, false, false);
             p.setPen(QPen(colour, s * 0.08, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(s * 0.12, s * 0.12), QPointF(s * 0.88, s * 0.88));
         }},
        {QStringLiteral("rectangle.stack"), [](QPainter &p, qreal s) { drawCardStack(p, s, false); }},
        {QStringLiteral("folder.fill"), [](QPainter &p, qreal s) { drawFolder(p, s, true); }},
        {QStringLiteral("folder.outline"), [](QPainter &p, qreal s) { drawFolder(p, s, false); }},
        {QStringLiteral("rectangle.stack.fill"), [](QPainter &p, qreal s) { drawCardStack(p, s, true); }},
        {QStringLiteral("star"), [](QPainter &p, qreal s) { drawStar(p, s, false); }},
        {QStringLiteral("star.fill"), [](QPainter &p, qreal s) { drawStar(p, s, true); }},
        {QStringLiteral("person.fill"), [](QPainter &p, qreal s) { drawPerson(p, s, s * 0.5, 1.1, true); }},
        {QStringLiteral("pawprint"), [](QPainter &p, qreal s) { drawPawprint(p, s, false); }},
        {QStringLiteral("pawprint.fill"), [](QPainter &p, qreal s) { drawPawprint(p, s, true); }},
        {QStringLiteral("person.2.crop.square.stack"), drawPeopleStack},
        {QStringLiteral("person.2.badge.gearshape"), drawPeopleGear},
        {QStringLiteral("person.crop.circle.badge.questionmark"), drawPersonQuestion},
        {QStringLiteral("questionmark.circle"), circled(false, markQuestion)},
        {QStringLiteral("rectangle.on.rectangle"), drawRectangleOnRectangle},
        {QStringLiteral("xmark"), drawCross},
        {QStringLiteral("person.2"), [](QPainter &p, qreal s) { drawPeople(p, s, false); }},
        {QStringLiteral("person.2.fill"), [](QPainter &p, qreal s) { drawPeople(p, s, true); }},
        {QStringLiteral("person.2.slash"), [](QPainter &p, qreal s) { drawPeople(p, s, false); drawSlash(p, s); }},
        {QStringLiteral("magnifyingglass"), [](QPainter &p, qreal s) { drawMagnifier(p, s); }},
        {QStringLiteral("rectangle.stack.badge.minus"), [](QPainter &p, qreal s) { drawCardStackBadge(p, s, true); }},
        {QStringLiteral("checkmark"), drawCheckmark},
        {QStringLiteral("sparkle.magnifyingglass"), drawSparkleMagnifier},
        {QStringLiteral("arrow.uturn.left.circle"), drawUturnCircle},
        {QStringLiteral("arrow.clockwise.icloud"), drawCloudRecheck},
        {QStringLiteral("xmark.octagon.fill"), drawOctagonCross},
        {QStringLiteral("largecircle.fill.circle"), [](QPainter &p, qreal s) {
             // An outlined ring with a solid dot of radius 0.22 of s in its middle, the look of a
             // selected radio button; the entry for the plain circle passes a mark that draws
             // nothing.
             drawCircled(p, s, false, [](QPainter &q, qreal size, const QColor &colour) {
                 q.setPen(Qt::NoPen);
                 q.setBrush(colour);
                 q.drawEllipse(QPointF(size * 0.5, size * 0.5), size * 0.22, size * 0.22);
             });
         }},
        {QStringLiteral("circle"), [](QPainter &p, qreal s) { drawCircled(p, s, false, [](QPainter &, qreal, const QColor &) {}); }},
        {QStringLiteral("mappin.and.ellipse"), drawPinAndEllipse},
        {QStringLiteral("mappin.circle.fill"), drawPinCircle},
        {QStringLiteral("mappin.slash"), [](QPainter &p, qreal s) { drawPin(p, s, 1.3, QPointF(s * 0.5, s * 0.9)); drawSlash(p, s); }},
        {QStringLiteral("location.magnifyingglass"), [](QPainter &p, qreal s) {
             // The pin comes first and restores the brush, from which the magnifier then takes its
             // colour. Its lens is centred at 0.69 of s, to the lower right of the pin.
             drawPin(p, s, 0.9, QPointF(s * 0.36, s * 0.7));
             drawMagnifier(p, s, 0.5, QPointF(s * 0.48, s * 0.48));
         }},
    };
    return table;
}

} // namespace

// Looks for a drawing, then for a theme icon, then for the style's own. An unknown symbol gives an
// empty icon.
QIcon icon(const QString &symbol)
{
    // Drawn once at 64 pixels in the text colour the palette has now. An icon already handed out
    // does not follow a later change of the palette; it has to be asked for again.
    if (const auto drawn = drawings().constFind(symbol); drawn != drawings().cend())
        return QIcon(pixmap(symbol, 64, QApplication::palette().color(QPalette::WindowText)));
    const auto it = themeIcons().constFind(symbol);
    if (it == themeIcons().cend())
        return {};
    // The order of the names is their priority: for "trash" it is user-trash, then edit-delete,
    // then SP_TrashIcon of the style.
    for (const QString &name : it->themeNames) {
        // Checked first because fromTheme() gives an empty icon for a name the theme lacks, which
        // would hide the remaining choices.
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return QApplication::style()->standardIcon(it->fallback);
}

// Gives the symbol at `size` logical pixels, tinted when it has a drawing. QPixmap and
// QPixmapCache belong to the GUI thread, so this must be called there.
QPixmap pixmap(const QString &symbol, int size, const QColor &tint, qreal devicePixelRatio)
{
    const auto drawn = drawings().constFind(symbol);
    // Theme icons keep their own colours; the tint is not applied to them. icon() calls back into
    // this function only for symbols with a drawing, so the two cannot call each other endlessly.
    if (drawn == drawings().cend())
        return icon(symbol).pixmap(QSize(size, size), devicePixelRatio);
    // Tiles draw the same few symbols many times a frame: each look is drawn once.
    const QColor colour = tint.isValid() ? tint : QApplication::palette().color(QPalette::WindowText);
    // Everything that changes the look has to be in the key, or one look would be returned for
    // another. A star of 16 in opaque black at ratio 2 gets "symbol:star:16:4278190080:2". The
    // prefix keeps the names apart from other entries of the cache, which the whole application
    // shares.
    const QString key = QStringLiteral("symbol:%1:%2:%3:%4").arg(symbol).arg(size).arg(colour.rgba()).arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    // Allocated in device pixels, while the painter works in logical ones: size 16 at ratio 2
    // gives an image of 32 by 32, and the drawing still receives 16.
    QPixmap image(QSize(size, size) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content. Starting transparent also gives it the alpha channel
    // that the cut-out marks need to let the background through.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The agreement with the drawing functions: they find the tint in the brush. One that starts
    // with another brush would be drawn in the wrong colour.
    painter.setBrush(colour);
    (*drawn)(painter, size);
    // Finishes the painting before the image is shared with the cache and the caller.
    painter.end();
    // The cache may drop entries when it is full; the symbol is then simply drawn again.
    QPixmapCache::insert(key, image);
    return image;
}

} // namespace SystemSymbol
