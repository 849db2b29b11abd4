#include "app/DetailColumn.h"

#include "app/ContentView.h"
#include "store/LibraryStore.h"
#include "views/browse/LoupeView.h"
#include "views/browse/OverviewView.h"
#include "views/browse/ReviewerView.h"

#include <QStackedLayout>

namespace {

// Photos per page of the reviewer.
constexpr int detailReviewerPerPage = 3;

} // namespace

DetailColumn::DetailColumn(LibraryStore *store, ContentView *content, QWidget *parent)
    : QWidget(parent), m_store(store), m_content(content), m_stack(new QStackedLayout(this)),
      m_grid(new OverviewView(store, CullBindings::of(content), this)),
      m_reviewer(new ReviewerView(store, CullBindings::of(content), this))
{
    setObjectName(QStringLiteral("DetailColumn"));
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_reviewer);
    m_stack->addWidget(m_grid);

    m_grid->setTileSize(content->tileSize());
    m_grid->setOnPreview([content] { content->setShowLoupe(true); });
    m_reviewer->setPerPage(detailReviewerPerPage);
    m_reviewer->setOnPreview([content] { content->setShowLoupe(true); });
    // At either end of the list the arrows simply stay.
    m_reviewer->setOnBoundary([](int) { return false; });

    connect(store, &LibraryStore::imagesChanged, this, &DetailColumn::itemsDidChange);
    connect(content, &ContentView::tileSizeChanged, m_grid, [this] { m_grid->setTileSize(m_content->tileSize()); });
    connect(content, &ContentView::layoutChanged, this, &DetailColumn::layoutDidChange);
    connect(content, &ContentView::showLoupeChanged, this, &DetailColumn::loupeDidChange);
    itemsDidChange();
    layoutDidChange();
    loupeDidChange();
}

void DetailColumn::itemsDidChange()
{
    const QList<ImageItem> &items = m_store->images();
    m_grid->setItems(items);
    m_reviewer->setItems(items);
    if (m_loupe)
        m_loupe->setItems(items);
}

void DetailColumn::layoutDidChange()
{
    QWidget *shown = m_content->layout() == ContentView::Layout::cull ? static_cast<QWidget *>(m_reviewer) : m_grid;
    m_stack->setCurrentWidget(shown);
    if (!m_loupe)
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
    auto *loupe = new LoupeView(m_store, CullBindings::of(m_content), this);
    loupe->setItems(m_store->images());
    ContentView *content = m_content;
    loupe->setOnClose([content] { content->setShowLoupe(false); });
    loupe->setGeometry(rect());
    loupe->show();
    loupe->raise();
    loupe->setFocus(Qt::OtherFocusReason);
    m_loupe = loupe;
}

void DetailColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_loupe)
        m_loupe->setGeometry(rect());
}
