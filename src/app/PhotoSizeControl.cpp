/*
 * Ties one slider to whichever tile size the window is using: the duplicate review's, or that of
 * the grid and groups layouts. Signals from the content and the store lead to showState, which
 * picks the target, range and value afresh. Moves of the slider go the other way, into the setter
 * of the current target.
 */
#include "app/PhotoSizeControl.h"

#include "app/ContentView.h"
#include "store/LibraryStore.h"
#include "views/common/SystemSymbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

// The duplicate review wins over any layout beneath it. The layout comes as an int because the
// header only declares ContentView and cannot name its nested enum.
PhotoSizeControl::Target PhotoSizeControl::targetFor(bool duplicatesActive, int layout)
{
    if (duplicatesActive)
        return Target::duplicates;
    const auto chosen = ContentView::Layout(layout);
    return chosen == ContentView::Layout::grid || chosen == ContentView::Layout::groups ? Target::tiles : Target::none;
}

PhotoSizeControl::PhotoSizeControl(LibraryStore *store, ContentView *content, QWidget *parent)
    : QWidget(parent), m_store(store), m_content(content), m_slider(new QSlider(Qt::Horizontal, this))
{
    setObjectName(QStringLiteral("photoSize"));
    setToolTip(QStringLiteral("Photo size"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55f);
    auto *small = new QLabel(this);
    small->setPixmap(SystemSymbol::pixmap(QStringLiteral("photo"), 10, secondary, devicePixelRatioF()));
    row->addWidget(small);
    m_slider->setFixedWidth(130);
    m_slider->setToolTip(toolTip());
    row->addWidget(m_slider);
    auto *large = new QLabel(this);
    large->setPixmap(SystemSymbol::pixmap(QStringLiteral("photo"), 16, secondary, devicePixelRatioF()));
    row->addWidget(large);

    // With no target a move writes nothing.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        if (m_target == Target::duplicates)
            m_content->setDupTileSize(value);
        else if (m_target == Target::tiles)
            m_content->setTileSize(value);
    });
    connect(content, &ContentView::layoutChanged, this, &PhotoSizeControl::showState);
    connect(content, &ContentView::tileSizeChanged, this, &PhotoSizeControl::showState);
    connect(content, &ContentView::dupTileSizeChanged, this, &PhotoSizeControl::showState);
    connect(store, &LibraryStore::duplicatesActiveChanged, this, &PhotoSizeControl::showState);
    showState();
}

void PhotoSizeControl::showState()
{
    m_target = targetFor(m_store->duplicatesActive(), int(m_content->layout()));
    setVisible(m_target != Target::none);
    // Signals stay blocked while range and value follow the target. Otherwise a slider at 400 for
    // tiles would be clamped to 360 by the review's range, and that 360 would be written over the
    // review's own size.
    const QSignalBlocker quiet(m_slider);
    if (m_target == Target::duplicates) {
        m_slider->setRange(120, 360);
        m_slider->setValue(qRound(m_content->dupTileSize()));
    } else if (m_target == Target::tiles) {
        m_slider->setRange(90, 420);
        m_slider->setValue(qRound(m_content->tileSize()));
    }
}

#include "moc_PhotoSizeControl.cpp"
