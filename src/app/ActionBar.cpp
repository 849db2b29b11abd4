/*
 * Keeps a row of tool buttons in step with the window's state and hands their clicks on to the
 * content view or the store. The bar holds little state of its own: refresh() reads the selection,
 * the focused photo, the layout, the bookmark and the reject count afresh and sets icons,
 * visibility and enabled state from them. Signals about the view and the bookmark go through
 * scheduleUpdate(), which folds them into one refresh, while new stats and a change of the trash
 * run refresh at once. A click changes nothing in the bar itself; the buttons follow when those
 * signals come back.
 */
#include "app/ActionBar.h"

#include "app/ContentView.h"
#include "app/RejectsTrash.h"
#include "store/LibraryStore.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QToolButton>

namespace {

QToolButton *iconButton(const QString &name, const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(help);
    button->setAutoRaise(true);
    button->setIconSize(QSize(18, 18));
    // The padding comes to 4 pixels on each side: 22 + 8 = 30 wide and 18 + 8 = 26 high.
    button->setFixedSize(30, 26); // the symbol in a 22 × 18 frame, with the button's own padding
    return button;
}

// Fixes the colour and the widget's present pixel ratio in the pixmap, so another colour or symbol
// needs a new call, as refresh() makes for the bookmark.
QIcon tinted(const QString &symbol, const QColor &colour, const QWidget *widget)
{
    return QIcon(SystemSymbol::pixmap(symbol, 18, colour, widget->devicePixelRatioF()));
}

} // namespace

// The store, the content view and the trash are kept as plain pointers, and refresh() reads them
// before the constructor ends, so they must not be null. The buttons are children of the bar and
// are deleted with it.
ActionBar::ActionBar(LibraryStore *store, ContentView *content, RejectsTrash *trash, QWidget *parent)
    : QWidget(parent), m_store(store), m_content(content), m_trash(trash),
      m_rotateLeft(iconButton(QStringLiteral("rotateLeft"), QStringLiteral("Rotate the selected photo(s) left"), this)),
      m_rotateRight(iconButton(QStringLiteral("rotateRight"), QStringLiteral("Rotate the selected photo(s) right"), this)),
      m_bookmark(iconButton(QStringLiteral("bookmarkPhoto"),
                            QStringLiteral("Bookmark this photo — where you left off (one per collection)"), this)),
      m_jump(iconButton(QStringLiteral("jumpToBookmark"), QStringLiteral("Jump to your bookmarked photo"), this)),
      m_inspector(iconButton(QStringLiteral("toggleInspector"), QStringLiteral("Show or hide the info inspector"), this)),
      m_reportBug(iconButton(QStringLiteral("reportBug"), QStringLiteral("Report bug"), this)),
      m_delete(new QToolButton(this))
{
    setObjectName(QStringLiteral("actionBar"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    const QColor primary = palette().color(QPalette::WindowText);
    m_rotateLeft->setIcon(tinted(QStringLiteral("rotate.left"), primary, this));
    m_rotateRight->setIcon(tinted(QStringLiteral("rotate.right"), primary, this));
    m_jump->setIcon(tinted(QStringLiteral("arrow.uturn.backward.circle"), primary, this));
    m_inspector->setIcon(tinted(QStringLiteral("sidebar.trailing"), primary, this));
    m_reportBug->setIcon(tinted(QStringLiteral("ladybug"), primary, this));
    for (QToolButton *button : {m_rotateLeft, m_rotateRight, m_bookmark, m_jump, m_inspector, m_reportBug})
        row->addWidget(button);
    m_delete->setObjectName(QStringLiteral("deleteRejects"));
    m_delete->setIcon(SystemSymbol::icon(QStringLiteral("trash")));
    m_delete->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Destructive: drawn in red.
    QPalette red = m_delete->palette();
    red.setColor(QPalette::ButtonText, SystemColor::red());
    m_delete->setPalette(red);
    row->addSpacing(6);
    row->addWidget(m_delete);

    connect(m_rotateLeft, &QToolButton::clicked, this, [this] { rotate(false); });
    connect(m_rotateRight, &QToolButton::clicked, this, [this] { rotate(true); });
    connect(m_bookmark, &QToolButton::clicked, this, [this] {
        // The focus is read at the click because the enabled state follows a turn later: the
        // button can still be clickable when no photo is focused any more.
        if (const std::optional<ImageItem> focused = m_content->focusedItem())
            m_store->bookmarkPhoto(focused->id); // runs on by itself; it never fails
    });
    connect(m_jump, &QToolButton::clicked, content, &ContentView::jumpToBookmark);
    // The context object is the content view although the lambda uses the bar. This holds because
    // the sender is a child of the bar: when the bar goes, the button and its connection go too.
    connect(m_inspector, &QToolButton::clicked, content, [this] { m_content->setShowInspector(!m_content->showInspector()); });
    connect(m_reportBug, &QToolButton::clicked, content, [this] { m_content->setShowBugReport(true); });
    connect(m_delete, &QToolButton::clicked, content, [this] { m_content->setConfirmDelete(true); });

    // One loop can connect these signals only while they share one member pointer type; a signal
    // with other parameters needs its own connect.
    for (auto changed : {&ContentView::visibleImagesChanged, &ContentView::cursorChanged, &ContentView::selectionChanged,
                         &ContentView::layoutChanged, &ContentView::searchingChanged, &ContentView::openPersonIDChanged})
        connect(content, changed, this, &ActionBar::scheduleUpdate);
    connect(store, &LibraryStore::bookmarkedPhotoIDChanged, this, &ActionBar::scheduleUpdate);
    // The count and the button's state follow at once: the confirmation reads the same count.
    connect(store, &LibraryStore::statsChanged, this, &ActionBar::refresh);
    connect(trash, &RejectsTrash::runningChanged, this, &ActionBar::refresh);
    // Without this first call the bookmark button would have no icon and the delete button no text
    // until a signal arrived.
    refresh();
}

// Folds a burst of signals into one refresh on the next pass of the event loop. Three signals in a
// row find m_updatePending false, true and true, so one timer starts. The timer is bound to the
// bar and does not fire into a deleted one.
void ActionBar::scheduleUpdate()
{
    if (m_updatePending)
        return;
    m_updatePending = true;
    QTimer::singleShot(0, this, &ActionBar::refresh);
}

void ActionBar::refresh()
{
    // Cleared on direct calls as well, while a timer may still be waiting. That timer then merely
    // refreshes once more, and a signal that comes after this point can schedule again.
    m_updatePending = false;
    const bool anySelected = !m_content->inspectorSelection().isEmpty();
    m_rotateLeft->setEnabled(anySelected);
    m_rotateRight->setEnabled(anySelected);

    const ContentView::Layout layout = m_content->layout();
    const bool bookmarks = layout == ContentView::Layout::cull || layout == ContentView::Layout::grid;
    const std::optional<ImageItem> focused = m_content->focusedItem();
    const std::optional<qint64> &bookmarked = m_store->bookmarkedPhotoID();
    const bool wasBookmarked = m_bookmarked;
    // False when either side is empty, so having no focus and no bookmark does not count as a
    // match.
    m_bookmarked = focused && bookmarked && focused->id == *bookmarked;
    // Drawn only when it changes: the refresh follows every move of the cursor.
    if (m_bookmarked != wasBookmarked || m_bookmark->icon().isNull())
        m_bookmark->setIcon(tinted(m_bookmarked ? QStringLiteral("bookmark.fill") : QStringLiteral("bookmark"),
                                   SystemColor::orange(), this));
    // Without a focused photo the button is disabled rather than hidden, so it keeps its place in
    // the row.
    m_bookmark->setVisible(bookmarks);
    m_bookmark->setEnabled(focused.has_value());
    // Offered only when there is a bookmark to go to and the focus is not on it. With photo 42
    // bookmarked, focusing 7 or nothing shows the button, and focusing 42 hides it.
    m_jump->setVisible(bookmarks && bookmarked && !m_bookmarked);

    const qint64 rejects = m_store->stats().rejects;
    m_delete->setText(RejectsTrash::deleteButtonText(rejects));
    // A run in progress blocks the button even while rejects are still counted, so no second run
    // can be requested here; runningChanged leads back to this line.
    m_delete->setEnabled(rejects != 0 && !m_trash->running());
}

void ActionBar::rotate(bool clockwise)
{
    const QList<ImageItem> photos = m_content->inspectorSelection();
    if (photos.isEmpty())
        return;
    m_store->rotate(photos, clockwise); // runs on by itself; failures reach the message line
}

#include "moc_ActionBar.cpp"
