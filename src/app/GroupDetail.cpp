/*
 * Stacks a group's header, the strip of groups and the grid of its photos, and routes what happens
 * in them to the ContentView: picking a group in the strip selects it, and a preview request in
 * the grid opens the loupe. Construction and later refreshes share update(), which changes the
 * existing widgets in place.
 */
#include "app/GroupDetail.h"

#include "app/ContentView.h"
#include "app/GroupHeader.h"
#include "store/LibraryStore.h"
#include "views/browse/GroupStrip.h"
#include "views/browse/OverviewView.h"

#include <QFrame>
#include <QVBoxLayout>

GroupDetail::GroupDetail(LibraryStore *store, ContentView *content, const PhotoGroup &group, QWidget *parent)
    : QWidget(parent), m_store(store), m_header(new GroupHeader(store, content, group, this)),
      m_strip(new GroupStrip(store, this)), m_grid(new OverviewView(store, CullBindings::of(content), this))
{
    setObjectName(QStringLiteral("groupDetail"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    // A thin translucent ground under the strip.
    m_strip->setAutoFillBackground(true);
    // Window is the palette role that the automatic background fill paints with.
    QPalette ground = m_strip->palette();
    QColor tint = palette().color(QPalette::WindowText);
    tint.setAlphaF(0.04f);
    ground.setColor(QPalette::Window, tint);
    m_strip->setPalette(ground);
    column->addWidget(m_strip);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    // The stretch gives the grid all the height the other parts leave.
    column->addWidget(m_grid, 1);

    // Set only here: update() doesn't move the strip's mark, so it must be given the same group.
    m_strip->setCurrentID(group.id);
    m_strip->setOnSelect([content](const QString &id) { content->selectGroup(id); });
    m_grid->setTileSize(content->tileSize());
    m_grid->setOnPreview([content] { content->setLoupe(true); });
    connect(content, &ContentView::tileSizeChanged, m_grid, [this, content] { m_grid->setTileSize(content->tileSize()); });
    update(group, content->visibleImages());
}

// Takes group and photos from the caller, but the strip's groups straight from the store, so the
// store must be current before the call.
void GroupDetail::update(const PhotoGroup &group, const PhotoRowList &items)
{
    m_header->setGroup(group);
    m_strip->setGroups(m_store->groups());
    m_grid->setItems(items);
}

#include "moc_GroupDetail.cpp"
