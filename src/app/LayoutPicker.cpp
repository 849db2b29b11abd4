/*
 * Shows the content view's layout as a row of exclusive buttons. A click goes to
 * ContentView::setLayout, and the view's layoutChanged comes back to showState, which checks the
 * matching button, so the view holds the truth and changes made elsewhere show up too.
 */
#include "app/LayoutPicker.h"

#include "app/ContentView.h"
#include "store/LibraryStore.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

LayoutPicker::LayoutPicker(LibraryStore *store, ContentView *content, QWidget *parent)
    : QWidget(parent), m_store(store), m_content(content), m_buttons(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("layoutPicker"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_buttons->setExclusive(true);
    for (const auto layout : {ContentView::Layout::cull, ContentView::Layout::grid, ContentView::Layout::groups,
                              ContentView::Layout::faces}) {
        auto *segment = new QToolButton(this);
        segment->setText(ContentView::rawValue(layout));
        segment->setCheckable(true);
        segment->setMinimumWidth(58);
        segment->setObjectName(QStringLiteral("layout") + ContentView::rawValue(layout));
        // The layout's integer value is the button's id: button() looks it up by that number, and
        // the click handler casts it back.
        m_buttons->addButton(segment, int(layout));
        row->addWidget(segment);
    }
    // idClicked comes from clicks only, not from setChecked, so showState can check a button
    // without setting the layout again.
    connect(m_buttons, &QButtonGroup::idClicked, content,
            [this](int id) { m_content->setLayout(ContentView::Layout(id)); });
    connect(content, &ContentView::layoutChanged, this, &LayoutPicker::showState);
    connect(store, &LibraryStore::duplicatesActiveChanged, this, &LayoutPicker::showState);
    showState();
}

QAbstractButton *LayoutPicker::button(int layout) const
{
    return m_buttons->button(layout);
}

void LayoutPicker::showState()
{
    if (QAbstractButton *current = m_buttons->button(int(m_content->layout())))
        current->setChecked(true);
    setEnabled(!m_store->duplicatesActive());
}

#include "moc_LayoutPicker.cpp"
