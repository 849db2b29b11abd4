#include "app/DetailColumn.h"

#include "app/ContentView.h"
#include "store/LibraryStore.h"
#include "views/browse/OverviewView.h"

#include <QVBoxLayout>

DetailColumn::DetailColumn(LibraryStore *store, ContentView *content, QWidget *parent)
    : QWidget(parent), m_store(store), m_grid(new OverviewView(store, CullBindings::of(content), this))
{
    setObjectName(QStringLiteral("DetailColumn"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);

    m_grid->setItems(store->images());
    m_grid->setTileSize(content->tileSize());
    m_grid->setOnPreview([content] { content->setShowLoupe(true); });
    connect(store, &LibraryStore::imagesChanged, m_grid, [this] { m_grid->setItems(m_store->images()); });
    connect(content, &ContentView::tileSizeChanged, m_grid, [this, content] { m_grid->setTileSize(content->tileSize()); });
}
