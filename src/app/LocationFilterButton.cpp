#include "app/LocationFilterButton.h"

#include "app/FilterRowDelegate.h"
#include "app/PlaceListModel.h"
#include "store/LibraryStore.h"
#include "views/common/EmptyStateView.h"
#include "views/common/Popover.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int placeListMaxHeight = 320;

} // namespace

QString LocationFilterButton::helpText(qsizetype selected)
{
    if (selected == 0)
        return QStringLiteral("Filter photos by where they were taken");
    return QStringLiteral("Location filter active (") + QString::number(selected) + QStringLiteral(") — click to change");
}

LocationFilterButton::LocationFilterButton(LibraryStore *store, QWidget *parent) : QToolButton(parent), m_store(store)
{
    setObjectName(QStringLiteral("locationFilterButton"));
    setIconSize(QSize(22, 15));
    connect(this, &QToolButton::clicked, this, [this] { setShowing(!showing()); });
    connect(store, &LibraryStore::selectedPlacesChanged, this, [this] {
        showLabel();
        showContent();
    });
    connect(store, &LibraryStore::placesChanged, this, &LocationFilterButton::showContent);
    showLabel();
}

void LocationFilterButton::showLabel()
{
    const qsizetype selected = m_store->selectedPlaces().size();
    setIcon(QIcon(SystemSymbol::pixmap(selected ? QStringLiteral("mappin.circle.fill") : QStringLiteral("mappin.and.ellipse"),
                                       15, palette().color(QPalette::ButtonText), devicePixelRatioF())));
    setText(selected ? QString::number(selected) : QString());
    setToolButtonStyle(selected ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    setToolTip(helpText(selected));
}

Popover *LocationFilterButton::popover() const
{
    return m_popover;
}

bool LocationFilterButton::showing() const
{
    return m_popover && m_popover->isVisible();
}

void LocationFilterButton::setShowing(bool show)
{
    if (!show) {
        if (m_popover)
            m_popover->hide();
        return;
    }
    if (!m_popover)
        m_popover = makePopover();
    showContent();
    m_popover->showAnchored(this);
    rebuild(); // the list of the photos loaded now
}

QCoro::Task<> LocationFilterButton::rebuild()
{
    const QPointer<LocationFilterButton> self(this);
    const QPointer<LibraryStore> store(m_store);
    m_loading = true;
    showContent();
    co_await store->rebuildPlaces();
    if (!self)
        co_return;
    m_loading = false;
    showContent();
    emit rebuilt();
}

Popover *LocationFilterButton::makePopover()
{
    auto *popover = new Popover(this);
    popover->setObjectName(QStringLiteral("placesPopover"));
    popover->layout()->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget(popover);
    content->setFixedWidth(300);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(10, 10, 10, 10);
    auto *title = new QLabel(QStringLiteral("Places"), content);
    QFont titleFont = TextStyle::font(TextStyle::Font::callout);
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch(1);
    m_clear = new QPushButton(QStringLiteral("Clear"), content);
    m_clear->setFlat(true);
    m_clear->setFont(TextStyle::font(TextStyle::Font::callout));
    TextStyle::makeSecondary(m_clear);
    header->addWidget(m_clear);
    column->addLayout(header);
    auto *line = new QFrame(content);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 70);"));
    column->addWidget(line);

    m_empty = new EmptyStateView(QStringLiteral("mappin.slash"), QStringLiteral("No location data"),
                                 QStringLiteral("None of the loaded photos have GPS coordinates."), content);
    m_empty->setContentsMargins(0, 8, 0, 8);
    column->addWidget(m_empty);

    m_model = new PlaceListModel(content);
    m_list = new QListView(content);
    m_list->setObjectName(QStringLiteral("placeList"));
    m_list->setModel(m_model);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setItemDelegate(new FilterRowDelegate(
        18,
        [](QPainter &painter, const QRect &rect, const QModelIndex &) {
            painter.drawPixmap(rect, SystemSymbol::pixmap(QStringLiteral("mappin.circle.fill"), rect.width(),
                                                          SystemColor::withOpacity(SystemColor::red(), 0.8),
                                                          painter.device()->devicePixelRatioF()));
        },
        m_list));
    column->addWidget(m_list);

    connect(m_clear, &QPushButton::clicked, m_store, &LibraryStore::clearPlaceFilter);
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex &index) { m_store->togglePlace(m_model->place(index.row()).id); });

    popover->setContent(content);
    return popover;
}

void LocationFilterButton::showContent()
{
    if (!m_popover)
        return;
    m_clear->setVisible(!m_store->selectedPlaces().isEmpty());
    const QList<LibraryStore::Place> &places = m_store->places();
    m_model->setContent(places, m_store->selectedPlaces());
    if (m_loading) {
        m_empty->setTitle(QStringLiteral("Finding places…"));
        m_empty->setDescription(QString());
        m_empty->setSymbol(QStringLiteral("location.magnifyingglass"));
    } else {
        m_empty->setTitle(QStringLiteral("No location data"));
        m_empty->setDescription(QStringLiteral("None of the loaded photos have GPS coordinates."));
        m_empty->setSymbol(QStringLiteral("mappin.slash"));
    }
    m_empty->setVisible(places.isEmpty());
    m_list->setVisible(!places.isEmpty());
    const int rowHeight = m_list->sizeHintForRow(0) > 0 ? m_list->sizeHintForRow(0) : 40;
    m_list->setFixedHeight(std::min(placeListMaxHeight, int(places.size()) * rowHeight));
    if (m_popover->isVisible())
        m_popover->adjustSize();
}
