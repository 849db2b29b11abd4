/*
 * Draws the rows of a two-level list and handles the mouse on the buttons painted in them.
 * Top-level rows are section titles; the rows under them are filled from the model's roles at each
 * paint. Since the buttons are only pixels, painting, clicks and tooltips each call buttonRects
 * with the row's rect and its number of actions, so what is drawn and what reacts stay in one
 * place. The delegate keeps no state of its own: a click leaves it as a signal with the row's
 * index and the action.
 */
#include "views/jobs/JobRowDelegate.h"

#include "views/common/ElidedText.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/jobs/JobListModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {

constexpr int jobRowPadding = 2;
constexpr int jobRowSidePadding = 8;
constexpr int jobRowSymbolSize = 18;
constexpr int jobRowButtonSize = 20;
constexpr int jobRowButtonSpacing = 4;
constexpr int jobRowItemSpacing = 10;

// A row without a parent is a section title. An invalid index has no parent either, so it counts
// as a section and is not asked for actions.
bool isJobSectionRow(const QModelIndex &index)
{
    return !index.parent().isValid();
}

QColor jobRowTintColor(JobListModel::Tint tint, const QStyleOptionViewItem &option)
{
    switch (tint) {
    case JobListModel::Tint::accent: return SystemColor::accent(option.widget);
    case JobListModel::Tint::orange: return SystemColor::orange();
    case JobListModel::Tint::green: return SystemColor::green();
    case JobListModel::Tint::red: return SystemColor::red();
    // Leaves the switch rather than returning, so that secondary and a number matching no
    // enumerator both end at the placeholder colour below.
    case JobListModel::Tint::secondary: break;
    }
    return option.palette.color(QPalette::PlaceholderText);
}

QFont jobRowCaptionFont()
{
    return TextStyle::font(TextStyle::Font::caption2);
}

} // namespace

// Works from the right edge inwards, last button first, and prepends each rect so that rects.at(i)
// belongs to actions.at(i). QRect::right() is the last pixel inside, hence the + 1: for a row at x
// 0 and 300 wide it is 299, the start is 291, and two buttons cover 248 to 267 and 272 to 291 with
// 4 free pixels between. A count of zero gives an empty list.
QList<QRect> JobRowDelegate::buttonRects(const QRect &row, int count)
{
    QList<QRect> rects;
    int right = row.right() - jobRowSidePadding;
    for (int i = count - 1; i >= 0; --i) {
        rects.prepend(QRect(right - jobRowButtonSize + 1, row.center().y() - jobRowButtonSize / 2, jobRowButtonSize, jobRowButtonSize));
        right -= jobRowButtonSize + jobRowButtonSpacing;
    }
    return rects;
}

namespace {

struct JobRowButton {
    QString help;
    QString symbol;
};

// The look of each row button; Stop is the fallback for the Stop of on-device work.
JobRowButton jobRowButton(const QString &action)
{
    if (action == JobListModel::hold)
        return {QStringLiteral("Hold"), QStringLiteral("pause.circle")};
    if (action == JobListModel::resume)
        return {QStringLiteral("Resume"), QStringLiteral("play.circle")};
    if (action == JobListModel::remove)
        return {QStringLiteral("Remove"), QStringLiteral("xmark.circle")};
    if (action == JobListModel::showNotWritten)
        return {QStringLiteral("Show the photos not written"), QStringLiteral("list.bullet.rectangle")};
    return {QStringLiteral("Stop"), QStringLiteral("stop.circle")};
}

} // namespace

QString JobRowDelegate::actionHelp(const QString &action)
{
    return jobRowButton(action).help;
}

QString JobRowDelegate::actionSymbol(const QString &action)
{
    return jobRowButton(action).symbol;
}

// Adds up the same parts as paint: title, a gap of 2, caption, and 8 more for a bar. Change both
// together, or the text block no longer fits its row. With a title 18 high and a caption 14 high
// the sum is 34, or 42 with a bar, and the hint is 42 or 50. A job row is never lower than a
// button plus the padding.
QSize JobRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QFontMetrics title(TextStyle::font(TextStyle::Font::callout));
    const QFontMetrics caption(jobRowCaptionFont());
    if (isJobSectionRow(index))
        return QSize(option.rect.width(), caption.height() + 10);
    int height = title.height() + 2 + caption.height();
    if (index.data(JobListModel::ProgressRole).isValid() || index.data(JobListModel::IndeterminateRole).toBool())
        height += 8;
    return QSize(option.rect.width(), std::max(height, jobRowButtonSize) + 2 * jobRowPadding + 4);
}

void JobRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    const QColor secondary = option.palette.color(QPalette::PlaceholderText);

    if (isJobSectionRow(index)) {
        QFont font = jobRowCaptionFont();
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(secondary);
        painter->drawText(rect.adjusted(jobRowSidePadding, 0, -jobRowSidePadding, 0), Qt::AlignLeft | Qt::AlignBottom,
                          index.data(Qt::DisplayRole).toString());
        // The section branch leaves early, so it needs its own restore to balance the save at the
        // top.
        painter->restore();
        return;
    }

    // A plain fill in place of the style's highlight, so the text and symbol colours can stay the
    // same in a selected row.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(rect, option.palette.color(QPalette::AlternateBase));

    const QStringList actions = index.data(JobListModel::ActionsRole).toStringList();
    const QList<QRect> buttons = buttonRects(rect, int(actions.size()));
    const int buttonsLeft = buttons.isEmpty() ? rect.right() - jobRowSidePadding : buttons.first().left() - 6;

    // The leading symbol, in its state's colour.
    const QString symbol = index.data(JobListModel::SymbolRole).toString();
    const QColor tint = jobRowTintColor(JobListModel::Tint(index.data(JobListModel::TintRole).toInt()), option);
    const QRect symbolRect(rect.left() + jobRowSidePadding, rect.center().y() - jobRowSymbolSize / 2, jobRowSymbolSize, jobRowSymbolSize);
    painter->drawPixmap(symbolRect, SystemSymbol::pixmap(symbol, jobRowSymbolSize, tint, painter->device()->devicePixelRatioF()));

    // Title, then the bar, then the caption.
    const int textLeft = symbolRect.right() + jobRowItemSpacing;
    // The text runs from the symbol to 6 pixels before the first button. In the 300-pixel row with
    // two buttons it starts at 35 and ends at 242, which leaves 207. In a very narrow row the
    // buttons can begin left of the text; max then gives zero instead of a negative width.
    const int textWidth = std::max(0, buttonsLeft - textLeft);
    const QFont titleFont = TextStyle::font(TextStyle::Font::callout);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics captionMetrics(jobRowCaptionFont());
    const bool hasBar = index.data(JobListModel::ProgressRole).isValid();
    const bool busy = index.data(JobListModel::IndeterminateRole).toBool();
    const int height = titleMetrics.height() + 2 + captionMetrics.height() + ((hasBar || busy) ? 8 : 0);
    // Centres title, bar and caption as one block. From here y moves down past each part, so the
    // parts must be drawn in this order.
    int y = rect.center().y() - height / 2;

    painter->setFont(titleFont);
    painter->setPen(option.palette.color(QPalette::Text));
    const QString title = ElidedText::line(index.data(Qt::DisplayRole).toString(), titleMetrics, textWidth, Qt::ElideRight);
    painter->drawText(QRect(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    y += titleMetrics.height() + 2;

    if (hasBar || busy) {
        QStyleOptionProgressBar bar;
        bar.rect = QRect(textLeft, y + 1, textWidth, 5);
        bar.palette = option.palette;
        bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
        bar.minimum = 0;
        // Minimum and maximum both at 0 make Qt draw a busy bar, and busy wins when the row has a
        // progress value too. Otherwise the fraction is held to 0 to 1 and scaled to whole steps:
        // 0.25 becomes 250, 1.2 becomes 1000.
        bar.maximum = busy ? 0 : 1000;
        bar.progress = busy ? 0 : int(std::clamp(index.data(JobListModel::ProgressRole).toDouble(), 0.0, 1.0) * 1000);
        bar.textVisible = false;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
        y += 8;
    }

    painter->setFont(jobRowCaptionFont());
    painter->setPen(secondary);
    const QString detail =
        ElidedText::line(index.data(JobListModel::DetailRole).toString(), captionMetrics, textWidth, Qt::ElideRight);
    painter->drawText(QRect(textLeft, y, textWidth, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, detail);

    for (int i = 0; i < actions.size(); ++i) {
        const QPixmap icon = SystemSymbol::pixmap(actionSymbol(actions.at(i)), 16, secondary,
                                                  painter->device()->devicePixelRatioF());
        const QRect button = buttons.at(i);
        // Centres the 16-pixel icon in its 20-pixel button: for a button from 272 to 291 the
        // centre is 281 and the icon covers 274 to 289, with 2 pixels free on each side.
        painter->drawPixmap(QRect(button.center().x() - 7, button.center().y() - 7, 16, 16), icon);
    }
    painter->restore();
}

// Looks for the button under a left press or release and emits its action on the release. True
// means the event is used up; false, for section rows, other mouse buttons and places beside the
// row's buttons, leaves it to the view.
bool JobRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonPress)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton || isJobSectionRow(index))
        return false;
    const QStringList actions = index.data(JobListModel::ActionsRole).toStringList();
    const QList<QRect> buttons = buttonRects(option.rect, int(actions.size()));
    for (int i = 0; i < buttons.size(); ++i) {
        if (!buttons.at(i).contains(mouse->position().toPoint()))
            continue;
        // The press is taken too, so that it neither selects the row nor starts a drag.
        if (event->type() == QEvent::MouseButtonRelease)
            emit actionTriggered(index, actions.at(i));
        return true;
    }
    return false;
}

bool JobRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                               const QModelIndex &index)
{
    if (event && event->type() == QEvent::ToolTip && !isJobSectionRow(index)) {
        const QStringList actions = index.data(JobListModel::ActionsRole).toStringList();
        const QList<QRect> buttons = buttonRects(option.rect, int(actions.size()));
        for (int i = 0; i < buttons.size(); ++i) {
            if (buttons.at(i).contains(event->pos())) {
                // Given the button's rect, Qt hides the tip as soon as the cursor leaves that
                // button.
                QToolTip::showText(event->globalPos(), actionHelp(actions.at(i)), view, buttons.at(i));
                return true;
            }
        }
        // Beside the buttons a job row has no tip: one left over from a button is hidden, and true
        // keeps the base class from showing the model's own.
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

#include "moc_JobRowDelegate.cpp"
