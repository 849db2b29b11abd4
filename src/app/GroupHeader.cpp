/*
 * Shows the title and bookmark state of one group and offers the ways out of it: back to the list,
 * or on to the bookmarked group. The group is held as a copy, replaced through setGroup(), while
 * the bookmark is read from the store whenever it is needed. Both a new group and the store's
 * bookmark signal lead to update(), which redraws everything that can change. A click on the
 * bookmark only tells the store; the icon follows through the signal.
 */
#include "app/GroupHeader.h"

#include "app/ContentView.h"
#include "store/LibraryStore.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace {

const QString bookmarkHelp = QStringLiteral("Bookmark this group — where you left off (one per collection)");

// Renders at the widget's pixel ratio, so the symbol stays sharp on dense screens.
QIcon orangeIcon(const QString &symbol, const QWidget *widget)
{
    return QIcon(SystemSymbol::pixmap(symbol, 16, SystemColor::orange(), widget->devicePixelRatioF()));
}

} // namespace

GroupHeader::GroupHeader(LibraryStore *store, ContentView *content, const PhotoGroup &group, QWidget *parent)
    : QWidget(parent), m_store(store), m_content(content), m_group(group),
      m_back(new QPushButton(SystemSymbol::icon(QStringLiteral("chevron.left")), QStringLiteral("Groups"), this)),
      m_title(new QLabel(this)), m_bookmark(new QToolButton(this)),
      m_goToBookmark(new QPushButton(QStringLiteral("Go to bookmark"), this))
{
    setObjectName(QStringLiteral("groupHeader"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    m_back->setObjectName(QStringLiteral("backToGroups"));
    row->addWidget(m_back);
    // This stretch and the one after the jump button share the free space equally, which centres
    // the title and bookmark controls between the back button and the hint.
    row->addStretch(1);
    TextStyle::apply(m_title, TextStyle::Font::headline);
    row->addWidget(m_title);
    m_bookmark->setObjectName(QStringLiteral("bookmarkGroup"));
    m_bookmark->setAutoRaise(true);
    m_bookmark->setToolTip(bookmarkHelp);
    row->addWidget(m_bookmark);
    m_goToBookmark->setObjectName(QStringLiteral("goToBookmark"));
    m_goToBookmark->setIcon(orangeIcon(QStringLiteral("arrow.uturn.backward.circle"), this));
    m_goToBookmark->setToolTip(QStringLiteral("Jump to the group you bookmarked"));
    TextStyle::apply(m_goToBookmark, TextStyle::Font::callout);
    // The palette tints the button's text only; its icon is already rendered in orange.
    QPalette tinted = m_goToBookmark->palette();
    tinted.setColor(QPalette::ButtonText, SystemColor::orange());
    m_goToBookmark->setPalette(tinted);
    row->addWidget(m_goToBookmark);
    row->addStretch(1);
    auto *hint = new QLabel(QStringLiteral("Keep the ones you want; the rest can be deleted"), this);
    TextStyle::apply(hint, TextStyle::Font::caption);
    TextStyle::makeSecondary(hint);
    row->addWidget(hint);

    connect(m_back, &QPushButton::clicked, content, &ContentView::backToGroups);
    // Turns null when the store is destroyed, so a late click does nothing. The group's id is read
    // at the time of the click and so follows setGroup().
    const QPointer<LibraryStore> guardedStore(store);
    connect(m_bookmark, &QToolButton::clicked, this, [this, guardedStore] {
        if (guardedStore)
            guardedStore->bookmarkGroup(m_group.id);
    });
    // The bookmark too is read at the click, and with none set nothing happens.
    connect(m_goToBookmark, &QPushButton::clicked, this, [this] {
        if (const auto &bookmarked = m_store->bookmarkedGroupID())
            m_content->selectGroup(*bookmarked);
    });
    connect(store, &LibraryStore::bookmarkedGroupIDChanged, this, &GroupHeader::update);
    update();
}

// The switch has no default, so compilers can warn when a new kind lacks a word. A value outside
// the enum gives an empty string.
QString GroupHeader::kindWord(GroupKind kind)
{
    switch (kind) {
    case GroupKind::burst:
        return QStringLiteral("Burst");
    case GroupKind::identical:
        return QStringLiteral("Identical");
    case GroupKind::nearIdentical:
        return QStringLiteral("Near-identical");
    }
    return {};
}

// A burst reads "Burst group · " followed by the group's count label.
QString GroupHeader::title(const PhotoGroup &group)
{
    return kindWord(group.kind) + QStringLiteral(" group · ") + group.countLabel();
}

void GroupHeader::setGroup(const PhotoGroup &group)
{
    m_group = group;
    update();
}

// With no bookmark the optional is empty and equals no id, so the result is false.
bool GroupHeader::showsBookmarked() const
{
    return m_store->bookmarkedGroupID() == m_group.id;
}

// Hides QWidget::update(), so a call through a QWidget pointer merely repaints. With the bookmark
// on group A while group B is shown, the icon is the outline and the jump button appears, as long
// as the store still has A; on A itself the icon is filled and the button is hidden.
void GroupHeader::update()
{
    m_title->setText(title(m_group));
    m_bookmark->setIcon(orangeIcon(showsBookmarked() ? QStringLiteral("bookmark.fill") : QStringLiteral("bookmark"), this));
    const auto &bookmarked = m_store->bookmarkedGroupID();
    // Only a bookmark elsewhere that is still among the groups can be jumped to.
    m_goToBookmark->setVisible(bookmarked && *bookmarked != m_group.id && m_store->group(*bookmarked).has_value());
}

#include "moc_GroupHeader.cpp"
