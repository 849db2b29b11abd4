/*
 * Lays out, paints and edits one cell of a grid of persons. The face, name and count rectangles
 * build on one another from the cell's rectangle, and painting, the placing of the editor and the
 * tooltip share them, so what is drawn and what reacts stay in step. The open editor is remembered
 * in m_editor and carries the person's id; paint leaves out that person's name, and a commit
 * passes id and text to the owner's callback, not to the model. Selection state and cell size are
 * handed in from outside.
 */
#include "views/faces/PeopleGridDelegate.h"

#include "views/common/ElidedText.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/faces/FaceImageLoader.h"
#include "views/faces/FaceThumbnail.h"
#include "views/faces/PeopleGridModel.h"
#include "views/faces/PersonText.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

int nameHeight()
{
    return QFontMetrics(TextStyle::font(TextStyle::Font::callout)).height() + 6;
}

int countHeight()
{
    return QFontMetrics(TextStyle::font(TextStyle::Font::caption2)).height();
}

} // namespace

PeopleGridDelegate::PeopleGridDelegate(FaceImageLoader *loader, QObject *parent)
    : QStyledItemDelegate(parent), m_loader(loader)
{
}

int PeopleGridDelegate::cellHeight()
{
    // The row spacing belongs to the cell; faceRect puts half of it, 8, above the face.
    return faceSize + nameSpacing + nameHeight() + nameSpacing + countHeight() + rowSpacing;
}

QRect PeopleGridDelegate::faceRect(const QRect &cell)
{
    // QRect's right() is left + width - 1, so center() falls short by one for even widths and the
    // + 1 makes up for it. A cell 126 wide at x 0 has its centre at 62, so the face takes 11 to
    // 114 with 11 pixels free on either side.
    return QRect(cell.center().x() - faceSize / 2 + 1, cell.top() + rowSpacing / 2, faceSize, faceSize);
}

QRect PeopleGridDelegate::nameRect(const QRect &cell)
{
    const QRect face = faceRect(cell);
    // Wider than the face where the column allows it, so longer names fit before they are cut: a
    // column of 139 gives the text 123.
    const int width = std::max(faceSize, cell.width() - columnSpacing);
    return QRect(cell.center().x() - width / 2 + 1, face.bottom() + 1 + nameSpacing, width, nameHeight());
}

QRect PeopleGridDelegate::countRect(const QRect &cell)
{
    const QRect name = nameRect(cell);
    return QRect(name.left(), name.bottom() + 1 + nameSpacing, name.width(), countHeight());
}

QSize PeopleGridDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Until a cell size has been set, the narrowest column with its spacing is used: 126 wide.
    return m_cellSize.isValid() ? m_cellSize : QSize(minimumColumnWidth + columnSpacing, cellHeight());
}

void PeopleGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const PeopleGridModel *>(index.model());
    if (!model)
        return;
    const Person &person = model->person(index.row());
    // Asked for while painted: only the cells on screen load their faces.
    m_loader->request(person.id, person);
    const QRect face = faceRect(option.rect);
    FaceThumbnail::paint(*painter, QRectF(face), person, m_loader->image(person.id));

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor accent = SystemColor::accent(option.widget);
    const bool selected = m_selection.selecting && m_selection.selected.contains(person.id);
    if (selected) {
        painter->setPen(QPen(accent, 4));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(face), FaceThumbnail::cornerRadius, FaceThumbnail::cornerRadius);
    }
    if (m_selection.selecting) {
        const int markSize = QFontMetrics(TextStyle::font(TextStyle::Font::title3)).height();
        // right() is the last pixel inside the face, hence the + 1: with right() at 114 and a mark
        // of 20, the mark takes 90 to 109 and leaves 5 pixels to the edge.
        const QRect mark(face.right() - 5 - markSize + 1, face.top() + 5, markSize, markSize);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, int(255 * 0.35)));
        painter->drawEllipse(QRectF(mark).adjusted(-1, -1, 1, 1));
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap symbol = selected ? SystemSymbol::pixmap(QStringLiteral("checkmark.circle.fill"), markSize, accent, dpr)
                                        : SystemSymbol::pixmap(QStringLiteral("circle"), markSize, Qt::white, dpr);
        painter->drawPixmap(mark.topLeft(), symbol);
    }
    painter->restore();

    // The open editor covers the name, so the name is not painted beneath it; the count line
    // stays.
    const bool editing = m_editor && m_editor->property("personID").toLongLong() == person.id;
    const QPalette &palette = option.palette;
    painter->save();
    if (!editing) {
        painter->setFont(TextStyle::font(TextStyle::Font::callout));
        painter->setPen(palette.color(PersonText::isNamed(person) ? QPalette::WindowText : QPalette::PlaceholderText));
        const QRect name = nameRect(option.rect);
        painter->drawText(name, Qt::AlignCenter,
                          ElidedText::line(PersonText::displayName(person), painter->fontMetrics(), name.width(), Qt::ElideRight));
    }
    painter->setFont(TextStyle::font(TextStyle::Font::caption2));
    painter->setPen(palette.color(QPalette::PlaceholderText));
    const QRect count = countRect(option.rect);
    painter->drawText(count, Qt::AlignCenter,
                      ElidedText::line(PeopleGridModel::countLine(person), painter->fontMetrics(), count.width(), Qt::ElideRight));
    painter->restore();
}

QWidget *PeopleGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("nameEditor"));
    editor->setPlaceholderText(QStringLiteral("Name"));
    editor->setFont(TextStyle::font(TextStyle::Font::callout));
    editor->setFixedWidth(faceSize);
    // The id travels with the editor, so paint and setModelData know its person without relying on
    // a row.
    editor->setProperty("personID", index.data(PeopleGridModel::PersonIDRole));
    m_editor = editor;
    return editor;
}

void PeopleGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The draft is set once, when the editor opens; a reload of the persons leaves the typing alone.
    auto *line = qobject_cast<QLineEdit *>(editor);
    // The mark sits on the widget, so a new editor starts unfilled.
    if (line && !line->property("filled").toBool()) {
        line->setText(index.data(Qt::EditRole).toString());
        line->setProperty("filled", true);
    }
}

void PeopleGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (line && m_onCommit)
        m_onCommit(line->property("personID").toLongLong(), line->text());
}

void PeopleGridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const QRect name = nameRect(option.rect);
    // A line edit can want more height than the text line; it then grows evenly about the name's
    // centre.
    const int height = std::max(editor->sizeHint().height(), name.height());
    editor->setGeometry(name.center().x() - faceSize / 2 + 1, name.center().y() - height / 2 + 1, faceSize, height);
}

void PeopleGridDelegate::discardEditor()
{
    if (QLineEdit *editor = m_editor) {
        // Cleared before the signal, so openEditor() reports none and paint draws the name again
        // while the view takes the editor down. Only closeEditor is emitted, not commitData, so
        // this call hands no text on.
        m_editor = nullptr;
        editor->setProperty("discarded", true);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

bool PeopleGridDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &)
{
    // The event position and the cell rectangle are both in viewport coordinates.
    if (event && nameRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("Double-click to rename"), view);
        return true;
    }
    QToolTip::hideText();
    return event != nullptr;
}

#include "moc_PeopleGridDelegate.cpp"
