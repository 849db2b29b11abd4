/*
 * Builds the whole start screen in the constructor: title, subtitle, two buttons and, if there are
 * any, the recent libraries. The buttons go through m_panels, while a recent entry goes straight
 * to the connection in openRecent. The recent list is read once, so later changes in the store do
 * not appear in a view that already exists.
 */
#include "app/WelcomeView.h"

#include "app/AppTitle.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "store/LibraryStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The sizes are minimums: short titles give buttons of equal width, and a longer one can still
// grow.
QPushButton *largeButton(const QString &title, const QString &symbol, QWidget *parent)
{
    auto *button = new QPushButton(SystemSymbol::icon(symbol), title, parent);
    button->setIconSize(QSize(20, 20));
    button->setMinimumHeight(36);
    button->setMinimumWidth(160);
    return button;
}

} // namespace

WelcomeView::WelcomeView(LibraryStore *store, LibraryConnection connection, QWidget *parent)
    : QWidget(parent), m_store(store), m_connection(connection), m_panels(store, connection)
{
    setObjectName(QStringLiteral("WelcomeView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(20);
    // This stretch and the one at the end share the spare height equally, which keeps the column
    // in the vertical middle.
    layout->addStretch(1);

    // Takes the layout's spacing, 20 here, so it has to come after setSpacing.
    layout->addWidget(new AppTitle(layout->spacing(), this));

    auto *subtitle = new QLabel(QStringLiteral("Open a photo library, or create a new one."), this);
    subtitle->setAlignment(Qt::AlignCenter);
    TextStyle::makeSecondary(subtitle);
    layout->addWidget(subtitle);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    auto *open = largeButton(QStringLiteral("Open Library…"), QStringLiteral("folder"), this);
    open->setObjectName(QStringLiteral("openLibraryButton"));
    // window() is asked at the click, not now, because the view may be placed in its window only
    // after construction.
    connect(open, &QPushButton::clicked, this, [this] { m_panels.openLibraryPanel(window()); });
    buttons->addWidget(open);
    auto *create = largeButton(QStringLiteral("New Library…"), QStringLiteral("folder.badge.plus"), this);
    create->setObjectName(QStringLiteral("newLibraryButton"));
    connect(create, &QPushButton::clicked, this, [this] { m_panels.createLibraryPanel(window()); });
    buttons->addWidget(create);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // With no recent libraries the heading is left out too, not just the rows.
    const QList<QUrl> recent = store->recentLibraryURLs();
    if (!recent.isEmpty()) {
        layout->addSpacing(8);
        auto *list = new QWidget(this);
        list->setObjectName(QStringLiteral("recentLibraries"));
        list->setMaximumWidth(360);
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(6);
        auto *heading = new QLabel(QStringLiteral("Recent"), list);
        TextStyle::apply(heading, TextStyle::Font::headline);
        rows->addWidget(heading);
        for (const QUrl &library : recent) {
            auto *link = new QToolButton(list);
            link->setObjectName(QStringLiteral("recentLibrary"));
            link->setAutoRaise(true);
            link->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            link->setIcon(SystemSymbol::icon(QStringLiteral("clock")));
            link->setText(store->libraryDisplayName(library));
            // The full path tells apart libraries that share a display name.
            link->setToolTip(library.toLocalFile());
            link->setCursor(Qt::PointingHandCursor);
            // palette() returns a copy, so the changed one must be set again. ButtonText is the
            // role a tool button's text is drawn with, and giving it the link colour makes the row
            // read as a link.
            QPalette palette = link->palette();
            palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
            link->setPalette(palette);
            // The URL is captured by value, since the list it comes from is gone once the
            // constructor returns.
            connect(link, &QToolButton::clicked, this, [this, library] { openRecent(library); });
            // Left alignment keeps the button as wide as its content, so the empty rest of the row
            // does not react to clicks.
            rows->addWidget(link, 0, Qt::AlignLeft);
        }
        layout->addWidget(list, 0, Qt::AlignHCenter);
    }

    layout->addStretch(1);
}

// The task is started and not waited for. Its lambda holds copies of the connection and the URL
// instead of this view, which may be gone before the opening ends.
void WelcomeView::openRecent(const QUrl &library)
{
    // Failures reach the window through the store's status.
    runDetached([connection = m_connection, library] { return connection.openLibrary(library); });
}

#include "moc_WelcomeView.cpp"
