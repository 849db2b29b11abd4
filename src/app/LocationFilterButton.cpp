/*
 * Lets the user narrow the photos to chosen places through a button and its popover. Opening the
 * popover starts rebuild(), which shows a loading text, waits for the store to collect the places
 * and then shows the result. A click in the list changes nothing here directly: it toggles the
 * place in the store, whose signal comes back to redraw both the button's label and the popover.
 * Everything shown is therefore read afresh from the store, and m_loading is the one piece of
 * display state kept here.
 */
#include "app/LocationFilterButton.h"

#include "app/PlaceListModel.h"
#include "store/LibraryStore.h"
#include "views/common/EmptyStateView.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int placeListMaxHeight = 320;

} // namespace

// A count of 3 gives "Location filter active (3) — click to change"; zero gives the general hint.
QString LocationFilterButton::helpText(qsizetype selected)
{
    if (selected == 0)
        return QStringLiteral("Filter photos by where they were taken");
    return QStringLiteral("Location filter active (") + QString::number(selected) + QStringLiteral(") — click to change");
}

LocationFilterButton::LocationFilterButton(LibraryStore *store, QWidget *parent)
    : FilterPopoverButton(store, QStringLiteral("placesPopover"), parent)
{
    setObjectName(QStringLiteral("locationFilterButton"));
    connect(store, &LibraryStore::selectedPlacesChanged, this, [this] {
        showLabel();
        showContent();
    });
    connect(store, &LibraryStore::placesChanged, this, &LocationFilterButton::showContent);
    // The store may already hold ticks, and no signal announces those to a new button.
    showLabel();
}

void LocationFilterButton::showLabel()
{
    const qsizetype selected = m_store->selectedPlaces().size();
    showCount(QStringLiteral("mappin.and.ellipse"), QStringLiteral("mappin.circle.fill"), selected, helpText(selected));
}

QCoro::Task<> LocationFilterButton::rebuild()
{
    // The button can be destroyed while the rebuild is suspended, so self is checked before any
    // member is touched again.
    const QPointer<LocationFilterButton> self(this);
    const QPointer<LibraryStore> store(m_store);
    m_loading = true;
    showContent();
    co_await store->rebuildPlaces();
    if (!self)
        co_return;
    // Cleared before showContent(), which reads it to choose between the searching text and the
    // final one; rebuilt() follows last, so its listeners find the finished list.
    m_loading = false;
    showContent();
    emit rebuilt();
}

void LocationFilterButton::buildPopover(QWidget *content, QVBoxLayout *column)
{
    auto *header = new QHBoxLayout;
    header->setContentsMargins(10, 10, 10, 10);
    auto *title = new QLabel(QStringLiteral("Places"), content);
    QFont titleFont = TextStyle::font(TextStyle::Font::callout);
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(makeClearButton(content));
    column->addLayout(header);
    column->addWidget(divider(content));

    column->addWidget(makeEmptyState(QStringLiteral("mappin.slash"), QStringLiteral("No location data"),
                                     QStringLiteral("None of the loaded photos have GPS coordinates."), content));

    m_model = new PlaceListModel(content);
    column->addWidget(makeList(QStringLiteral("placeList"), m_model, 18,
                               [](QPainter &painter, const QRect &rect, const QModelIndex &) {
                                   painter.drawPixmap(rect, SystemSymbol::pixmap(
                                                                QStringLiteral("mappin.circle.fill"), rect.width(),
                                                                SystemColor::withOpacity(SystemColor::red(), 0.8),
                                                                painter.device()->devicePixelRatioF()));
                               },
                               content));

    // clearButton() and list() are used here after makeClearButton() and makeList() have run
    // above; keep that order.
    connect(clearButton(), &QPushButton::clicked, m_store, &LibraryStore::clearPlaceFilter);
    connect(list(), &QListView::clicked, this,
            [this](const QModelIndex &index) { m_store->togglePlace(m_model->place(index.row()).id); });
}

void LocationFilterButton::showContent()
{
    // Store signals can arrive before the popover exists, when m_model is still null.
    if (!popover())
        return;
    clearButton()->setVisible(!m_store->selectedPlaces().isEmpty());
    const QList<LibraryStore::Place> &places = m_store->places();
    m_model->setContent(places, m_store->selectedPlaces());
    EmptyStateView *empty = emptyState();
    // Loading changes just the wording of the empty state: places known from an earlier rebuild
    // stay listed while a new one runs.
    if (m_loading) {
        empty->setTitle(QStringLiteral("Finding places…"));
        empty->setDescription(QString());
        empty->setSymbol(QStringLiteral("location.magnifyingglass"));
    } else {
        empty->setTitle(QStringLiteral("No location data"));
        empty->setDescription(QStringLiteral("None of the loaded photos have GPS coordinates."));
        empty->setSymbol(QStringLiteral("mappin.slash"));
    }
    // The empty state and the list share the column, and exactly one of them is set visible.
    empty->setVisible(places.isEmpty());
    list()->setVisible(!places.isEmpty());
    fitList(int(places.size()), 40, placeListMaxHeight);
}

#include "moc_LocationFilterButton.cpp"
