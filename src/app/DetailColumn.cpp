#include "app/DetailColumn.h"

#include "app/ContentView.h"
#include "app/CountsBar.h"
#include "app/FilterBar.h"
#include "app/SearchResultsView.h"
#include "store/LibraryStore.h"
#include "views/browse/LoupeView.h"
#include "views/browse/OverviewView.h"
#include "views/browse/ReviewerView.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Photos per page of the reviewer.
constexpr int detailReviewerPerPage = 3;

} // namespace

DetailColumn::DetailColumn(LibraryStore *store, ContentView *content, QWidget *parent)
    : QWidget(parent), m_store(store), m_content(content), m_filterBar(new FilterBar(store, content, this)),
      m_countsBar(new CountsBar(store, content, this)), m_body(new QWidget(this)), m_stack(new QStackedLayout(m_body)),
      m_grid(new OverviewView(store, CullBindings::of(content), m_body)),
      m_reviewer(new ReviewerView(store, CullBindings::of(content), m_body)),
      m_results(new SearchResultsView(store, content, m_body))
{
    setObjectName(QStringLiteral("DetailColumn"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *controls = new QVBoxLayout;
    controls->setContentsMargins(10, 8, 10, 6);
    controls->setSpacing(6);
    controls->addWidget(m_filterBar);
    controls->addWidget(m_countsBar);
    column->addLayout(controls);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    column->addWidget(m_body, 1);
    m_body->installEventFilter(this);

    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_reviewer);
    m_stack->addWidget(m_grid);
    m_stack->addWidget(m_results);

    m_grid->setTileSize(content->tileSize());
    m_grid->setOnPreview([content] { content->setShowLoupe(true); });
    m_reviewer->setPerPage(detailReviewerPerPage);
    m_reviewer->setOnPreview([content] { content->setShowLoupe(true); });
    // At either end of the list the arrows simply stay.
    m_reviewer->setOnBoundary([](int) { return false; });

    connect(content, &ContentView::visibleImagesChanged, this, &DetailColumn::itemsDidChange);
    connect(content, &ContentView::tileSizeChanged, m_grid, [this] { m_grid->setTileSize(m_content->tileSize()); });
    connect(content, &ContentView::layoutChanged, this, &DetailColumn::pageDidChange);
    connect(content, &ContentView::searchingChanged, this, &DetailColumn::pageDidChange);
    connect(content, &ContentView::showLoupeChanged, this, &DetailColumn::loupeDidChange);
    itemsDidChange();
    pageDidChange();
    loupeDidChange();
}

bool DetailColumn::showsSearchResults() const
{
    return m_stack->currentWidget() == m_results;
}

QWidget *DetailColumn::currentPage() const
{
    if (m_content->searching())
        return m_results;
    return m_content->layout() == ContentView::Layout::cull ? static_cast<QWidget *>(m_reviewer) : m_grid;
}

void DetailColumn::itemsDidChange()
{
    // Told once per turn however many inputs changed; only the views in use take the list.
    const QList<ImageItem> items = m_content->visibleImageList();
    if (m_content->searching()) {
        m_results->refresh();
    } else if (m_content->layout() == ContentView::Layout::cull) {
        m_reviewer->setItems(items);
    } else {
        m_grid->setItems(items);
    }
    if (m_loupe)
        m_loupe->setItems(items);
}

void DetailColumn::pageDidChange()
{
    QWidget *shown = currentPage();
    if (m_stack->currentWidget() != shown) {
        itemsDidChange();
        m_stack->setCurrentWidget(shown);
    }
    // Typing in the filter bar (the search field above all) keeps its focus.
    const QWidget *focused = QApplication::focusWidget();
    if (!m_loupe && !(focused && m_filterBar->isAncestorOf(focused)))
        shown->setFocus(Qt::OtherFocusReason);
}

void DetailColumn::loupeDidChange()
{
    if (!m_content->showLoupe()) {
        if (m_loupe) {
            // It may be closing itself from one of its own key presses or its close button.
            LoupeView *closing = m_loupe;
            m_loupe = nullptr;
            closing->hide();
            closing->deleteLater();
            if (QWidget *shown = m_stack->currentWidget())
                shown->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    if (m_loupe)
        return;
    // Over the content, not one of the stack's pages.
    auto *loupe = new LoupeView(m_store, CullBindings::of(m_content), m_body);
    loupe->setItems(m_content->visibleImageList());
    ContentView *content = m_content;
    loupe->setOnClose([content] { content->setShowLoupe(false); });
    loupe->setGeometry(m_body->rect());
    loupe->show();
    loupe->raise();
    loupe->setFocus(Qt::OtherFocusReason);
    m_loupe = loupe;
}

bool DetailColumn::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_body && event->type() == QEvent::Resize && m_loupe)
        m_loupe->setGeometry(m_body->rect());
    return QWidget::eventFilter(watched, event);
}
