/*
 * Stacks a header line over a body that switches between a photo grid and a "No matches" page.
 * refresh() picks the page from the store's search results but fills the grid from the content
 * view's visible list. The signals connected here update only the header's words and the tile
 * size, so new results appear when refresh() is called. Clear goes straight to
 * ContentView::endSearch.
 */
#include "app/SearchResultsView.h"

#include "app/ContentView.h"
#include "store/LibraryStore.h"
#include "views/browse/OverviewView.h"
#include "views/common/EmptyStateView.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

// The grid and the empty page are created with m_body as their parent, so m_body has to stay
// declared before both in the class: members are initialised in the order of declaration, not in
// the order of this list.
SearchResultsView::SearchResultsView(LibraryStore *store, ContentView *content, QWidget *parent)
    : QWidget(parent), m_store(store), m_content(content), m_header(new QLabel(this)),
      m_clear(new QPushButton(QStringLiteral("Clear"), this)), m_body(new QStackedWidget(this)),
      m_grid(new OverviewView(store, CullBindings::of(content), m_body)),
      m_noMatches(new EmptyStateView(
          QStringLiteral("magnifyingglass"), QStringLiteral("No matches"),
          QStringLiteral("Try different words. Photos need descriptions from the vision pass to be searchable."), m_body))
{
    setObjectName(QStringLiteral("searchResults"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 8, 8, 8);
    auto *icon = new QLabel(this);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55f);
    icon->setPixmap(SystemSymbol::pixmap(QStringLiteral("magnifyingglass"), 13, secondary, devicePixelRatioF()));
    header->addWidget(icon);
    m_header->setObjectName(QStringLiteral("searchHeader"));
    TextStyle::makeSecondary(m_header);
    header->addWidget(m_header);
    header->addStretch(1);
    header->addWidget(m_clear);
    column->addLayout(header);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);

    m_grid->setOnPreview([content] { content->setShowLoupe(true); });
    m_grid->setTileSize(content->tileSize());
    m_body->addWidget(m_grid);
    m_body->addWidget(m_noMatches);
    column->addWidget(m_body, 1);

    connect(m_clear, &QPushButton::clicked, content, &ContentView::endSearch);
    // The quoted words follow the field at once, before Return is pressed.
    connect(content, &ContentView::searchTextChanged, this,
            [this] { m_header->setText(m_content->searchHeaderText()); });
    connect(content, &ContentView::tileSizeChanged, m_grid, [this] { m_grid->setTileSize(m_content->tileSize()); });
    // Comes last because it needs both pages in the stack; it sets the first header text and the
    // first page.
    refresh();
}

bool SearchResultsView::showsGrid() const
{
    return m_body->currentWidget() == m_grid;
}

void SearchResultsView::refresh()
{
    m_header->setText(m_content->searchHeaderText());
    const bool found = !m_store->searchResults().isEmpty();
    // With no results the grid keeps its former items, which is harmless to the display because
    // the other page covers it.
    if (found)
        m_grid->setItems(m_content->visibleImages());
    // The cast gives both branches a common type; the two page classes are different pointer
    // types, which the conditional operator can't join by itself.
    m_body->setCurrentWidget(found ? static_cast<QWidget *>(m_grid) : m_noMatches);
}

#include "moc_SearchResultsView.cpp"
