/*
 * Runs the life of a filter button's popover and supplies the parts that subclasses build it from.
 * A click goes through setShowing(), which creates the popover on first use by way of
 * buildPopover(), then fills it with showContent(), shows it and calls popoverOpened(). The make
 * functions remember what they create, so the clear button, list and empty state are null until
 * the subclass has built them. The popover is kept when it closes and is refilled at the next
 * opening.
 */
#include "app/FilterPopoverButton.h"

#include "views/common/EmptyStateView.h"
#include "views/common/Popover.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QFrame>
#include <QLayout>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// The popover is not built here, because the virtual buildPopover() can't reach a subclass while
// the base is still being constructed.
FilterPopoverButton::FilterPopoverButton(LibraryStore *store, const QString &popoverName, QWidget *parent)
    : QToolButton(parent), m_store(store), m_popoverName(popoverName)
{
    setIconSize(QSize(22, 15));
    connect(this, &QToolButton::clicked, this, [this] { setShowing(!showing()); });
}

// Null until the popover has first been opened.
Popover *FilterPopoverButton::popover() const
{
    return m_popover;
}

bool FilterPopoverButton::showing() const
{
    return m_popover && m_popover->isVisible();
}

// Opening runs in a fixed order: the popover must be stored before showContent(), since fitList()
// uses it, and the content is filled before showing, so the popover appears at its final size.
// Calling it with true while open refreshes the content and anchors it again. Closing one that was
// never opened does nothing.
void FilterPopoverButton::setShowing(bool show)
{
    if (!show) {
        if (m_popover)
            m_popover->hide();
        return;
    }
    if (!m_popover)
        m_popover = makePopover();
    showContent();
    m_popover->showAnchored(this);
    popoverOpened();
}

// m_popover is still null while buildPopover() runs, so a subclass must not call fitList() from
// there; showContent() is the place for it.
Popover *FilterPopoverButton::makePopover()
{
    auto *popover = new Popover(this);
    popover->setObjectName(m_popoverName);
    popover->layout()->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget(popover);
    content->setFixedWidth(300);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildPopover(content, column);
    popover->setContent(content);
    // Releases the button's pressed look however the popover was closed.
    connect(popover, &Popover::closed, this, [this] { setDown(false); });
    return popover;
}

// With a count of 0 the button shows just the plain symbol; with 3 it shows the filled symbol and
// "3" beside it.
void FilterPopoverButton::showCount(const QString &symbol, const QString &filledSymbol, qsizetype count,
                                    const QString &help)
{
    setIcon(QIcon(SystemSymbol::pixmap(count ? filledSymbol : symbol, 15, palette().color(QPalette::ButtonText),
                                       devicePixelRatioF())));
    setText(count ? QString::number(count) : QString());
    setToolButtonStyle(count ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    setToolTip(help);
}

// The caller places the button in a layout and connects its click.
QPushButton *FilterPopoverButton::makeClearButton(QWidget *parent)
{
    m_clear = new QPushButton(QStringLiteral("Clear"), parent);
    m_clear->setFlat(true);
    m_clear->setFont(TextStyle::font(TextStyle::Font::callout));
    TextStyle::makeSecondary(m_clear);
    return m_clear;
}

// The view takes ownership of neither model nor delegate: the delegate is given the list as its
// parent, while the model must be kept alive by the caller.
QListView *FilterPopoverButton::makeList(const QString &objectName, QAbstractItemModel *model, int leadingSize,
                                         FilterRowDelegate::LeadingPainter leading, QWidget *parent)
{
    m_list = new QListView(parent);
    m_list->setObjectName(objectName);
    m_list->setModel(model);
    m_list->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row for all; this holds because FilterRowDelegate's size hint
    // ignores the index.
    m_list->setUniformItemSizes(true);
    // Needed for the hover tint, as rows must learn of mouse moves with no button pressed.
    m_list->setMouseTracking(true);
    // Ticks come from the model's SelectedRole, not from the view's selection.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setItemDelegate(new FilterRowDelegate(leadingSize, std::move(leading), m_list));
    return m_list;
}

EmptyStateView *FilterPopoverButton::makeEmptyState(const QString &symbol, const QString &title,
                                                    const QString &description, QWidget *parent)
{
    m_empty = new EmptyStateView(symbol, title, description, parent);
    m_empty->setContentsMargins(0, 8, 0, 8);
    return m_empty;
}

QFrame *FilterPopoverButton::divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 70);"));
    return line;
}

// Needs both the list and the popover to exist. With rows of 43 and a limit of 300, 3 rows give a
// height of 129, while 20 rows would need 860 and are cut to 300, the rest being reached by
// scrolling.
void FilterPopoverButton::fitList(int rows, int fallbackRowHeight, int maxHeight)
{
    // An empty list has no row to measure and reports -1, hence the fallback.
    const int rowHeight = m_list->sizeHintForRow(0) > 0 ? m_list->sizeHintForRow(0) : fallbackRowHeight;
    m_list->setFixedHeight(std::min(maxHeight, rows * rowHeight));
    // A hidden popover is left alone.
    if (m_popover->isVisible())
        m_popover->adjustSize();
}

#include "moc_FilterPopoverButton.cpp"
