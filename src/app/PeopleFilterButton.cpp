/*
 * Lets the user narrow the photos to chosen persons, with the button showing the count and the
 * popover the choices. Clicks in the popover write to the store, and the store's change signals
 * lead back to showLabel and showContent, which redraw from the store; the name query alone lives
 * in the popover's own field. The persons are loaded when the button comes on screen, so they may
 * arrive before or after the popover is opened. buildPopover must have run before showContent can
 * touch its widgets.
 */
#include "app/PeopleFilterButton.h"

#include "app/FilterRowDelegate.h"
#include "app/PeopleFilterModel.h"
#include "engine/EngineClient.h"
#include "store/LibraryStore.h"
#include "views/common/EmptyStateView.h"
#include "views/common/Popover.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/faces/FaceImageLoader.h"
#include "views/faces/FaceThumbnail.h"

#include <QButtonGroup>
#include <QHideEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int peopleListMaxHeight = 300;

} // namespace

// No selection gives the plain hint; three selected persons give "People filter active (3) — click
// to change".
QString PeopleFilterButton::helpText(qsizetype selected)
{
    if (selected == 0)
        return QStringLiteral("Filter photos by who's in them");
    return QStringLiteral("People filter active (") + QString::number(selected) + QStringLiteral(") — click to change");
}

PeopleFilterButton::PeopleFilterButton(LibraryStore *store, QWidget *parent)
    : FilterPopoverButton(store, QStringLiteral("peopleFilterPopover"), parent)
{
    setObjectName(QStringLiteral("peopleFilterButton"));
    // A changed selection touches both the count on the button and the rows of the popover; the
    // two signals below concern the popover alone.
    connect(store, &LibraryStore::selectedPeopleChanged, this, [this] {
        showLabel();
        showContent();
    });
    connect(store, &LibraryStore::personsChanged, this, &PeopleFilterButton::showContent);
    connect(store, &LibraryStore::peopleMatchChanged, this, &PeopleFilterButton::showContent);
    showLabel();
}

void PeopleFilterButton::showLabel()
{
    const qsizetype selected = m_store->selectedPeople().size();
    showCount(QStringLiteral("person.2"), QStringLiteral("person.2.fill"), selected, helpText(selected));
}

void PeopleFilterButton::showEvent(QShowEvent *event)
{
    QToolButton::showEvent(event);
    // Once each time the button comes on screen, not with the popover.
    if (m_loadedOnScreen)
        return;
    // Set before the load starts, so another show event during the request does not start a second
    // one.
    m_loadedOnScreen = true;
    loadPersons();
}

// A hide that comes from the window system, such as minimising, is spontaneous and leaves the flag
// set, so restoring the window does not load again.
void PeopleFilterButton::hideEvent(QHideEvent *event)
{
    QToolButton::hideEvent(event);
    // The next time it comes on screen it loads again (a failed load is retried then).
    if (!event->spontaneous())
        m_loadedOnScreen = false;
}

// Runs on by itself after showEvent returns. The code after the await uses only locals, the store
// pointer among them, and no member of the button.
QCoro::Task<> PeopleFilterButton::loadPersons()
{
    LibraryStore *const store = m_store;
    // Persons already in the store are kept; this only fills an empty list.
    if (!store->persons().isEmpty())
        co_return;
    // The persons of the collection asked for, in the library asked: never shown under another.
    const LibraryStore::LibraryTicket ticket = store->scopeTicket();
    QList<Person> persons;
    try {
        // The client and the collection are read before the await, together with the ticket, so
        // all three describe the same moment.
        const EngineClient engine = store->client();
        const std::optional<qint64> collection = store->selectedCollectionID();
        persons = co_await engine.persons(collection);
    } catch (const std::exception &) {
        persons.clear(); // silent: the list shows that there is no one yet
    }
    // A reply that comes after the ticket is superseded is dropped. A failure arrives here as an
    // empty list, which leaves the store without persons, so the next load gets past the check at
    // the top.
    if (!ticket.superseded())
        store->setPersons(persons);
}

// Only creates and connects the parts; showContent sets their rows, changing texts and visibility.
// The empty state, the no-match label and the list follow one another in the column because just
// one of them is visible at a time.
void PeopleFilterButton::buildPopover(QWidget *content, QVBoxLayout *column)
{

    auto *search = new QHBoxLayout;
    search->setContentsMargins(10, 10, 10, 10);
    search->setSpacing(6);
    auto *icon = new QLabel(content);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55f);
    icon->setPixmap(SystemSymbol::pixmap(QStringLiteral("magnifyingglass"), 13, secondary, devicePixelRatioF()));
    search->addWidget(icon);
    m_query = new QLineEdit(content);
    m_query->setPlaceholderText(QStringLiteral("Filter by name…"));
    m_query->setFrame(false);
    m_query->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    search->addWidget(m_query, 1);
    search->addWidget(makeClearButton(content));
    column->addLayout(search);
    column->addWidget(divider(content));

    m_matchSection = new QWidget(content);
    auto *match = new QVBoxLayout(m_matchSection);
    match->setContentsMargins(10, 0, 10, 8);
    match->setSpacing(4);
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    segments->addWidget(new QLabel(QStringLiteral("Match"), m_matchSection));
    segments->addSpacing(8);
    m_matchGroup = new QButtonGroup(m_matchSection);
    for (const auto mode : {LibraryStore::PeopleMatch::any, LibraryStore::PeopleMatch::all}) {
        auto *segment = new QPushButton(mode == LibraryStore::PeopleMatch::any ? QStringLiteral("Any of them")
                                                                               : QStringLiteral("All together"),
                                        m_matchSection);
        segment->setCheckable(true);
        // The button's id is the enum value itself: idClicked casts it back to a mode, and
        // showContent finds the button to check by it.
        m_matchGroup->addButton(segment, int(mode));
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    match->addSpacing(6);
    match->addLayout(segments);
    m_matchCaption = new QLabel(m_matchSection);
    TextStyle::apply(m_matchCaption, TextStyle::Font::caption2);
    TextStyle::makeSecondary(m_matchCaption);
    match->addWidget(m_matchCaption);
    auto *matchDivider = divider(m_matchSection);
    match->addSpacing(4);
    match->addWidget(matchDivider);
    column->addWidget(m_matchSection);

    column->addWidget(makeEmptyState(QStringLiteral("person.2.slash"), QStringLiteral("No people yet"),
                                     QStringLiteral("Scan the Faces tab to detect people, then filter by them here."),
                                     content));
    m_noMatch = new QLabel(content);
    m_noMatch->setWordWrap(true);
    m_noMatch->setContentsMargins(10, 8, 10, 8);
    m_noMatch->setFont(TextStyle::font(TextStyle::Font::callout));
    TextStyle::makeSecondary(m_noMatch);
    column->addWidget(m_noMatch);

    m_model = new PeopleFilterModel(content);
    m_faces = new FaceImageLoader(m_store, 60, this);
    // Becomes null when the store is destroyed, so a row clicked after that does nothing.
    const QPointer<LibraryStore> store(m_store);
    // Faces load as their rows are painted.
    QListView *peopleList = makeList(QStringLiteral("peopleList"), m_model, 30,
                             [this](QPainter &painter, const QRect &rect, const QModelIndex &index) {
                                 const Person &person = m_model->person(index.row());
                                 // The request is made while painting, so the first paint of a row
                                 // can come before its face has arrived. The loaded signal
                                 // connected below repaints the viewport, and image() is then
                                 // asked again.
                                 m_faces->request(person.id, person);
                                 FaceThumbnail::paint(painter, QRectF(rect), person, m_faces->image(person.id));
                             },
                             content);
    column->addWidget(peopleList);
    connect(m_faces, &FaceImageLoader::loaded, peopleList->viewport(), qOverload<>(&QWidget::update));

    // Each edit of the query filters the list anew; the store is not told about it.
    connect(m_query, &QLineEdit::textChanged, this, &PeopleFilterButton::showContent);
    connect(clearButton(), &QPushButton::clicked, m_store, &LibraryStore::clearPeopleFilter);
    connect(m_matchGroup, &QButtonGroup::idClicked, m_store,
            [this](int id) { m_store->setPeopleMatch(LibraryStore::PeopleMatch(id)); });
    // The id is looked up through the model at the time of the click, because a row number stands
    // for another person once the list is sorted again.
    connect(list(), &QListView::clicked, this, [store, this](const QModelIndex &index) {
        if (store)
            store->togglePerson(m_model->person(index.row()).id); // runs on by itself; the popover stays open
    });
}

void PeopleFilterButton::showContent()
{
    // The store's signals also arrive while there is no popover, when the widget pointers below
    // may still be null.
    if (!popover())
        return;
    const QSet<qint64> &selected = m_store->selectedPeople();
    clearButton()->setVisible(!selected.isEmpty());
    // With a single person "any" and "all" give the same photos, so the picker appears only from
    // two on.
    m_matchSection->setVisible(selected.size() >= 2);
    const LibraryStore::PeopleMatch mode = m_store->peopleMatch();
    // Checking the button from code does not emit idClicked, so this does not write back to the
    // store. The group is exclusive, so the other button is unchecked.
    m_matchGroup->button(int(mode))->setChecked(true);
    m_matchCaption->setText(mode == LibraryStore::PeopleMatch::any
                                ? QStringLiteral("Photos that include at least one selected person.")
                                : QStringLiteral("Only photos that include every selected person."));

    // Must come before the rowCount() calls below, which decide what is visible and how tall the
    // list is.
    m_model->setContent(m_store->persons(), m_query->text(), selected);
    // Goes by the store's list, not by the filtered rows. With five persons and a query that fits
    // none, nobody is false and noMatch true, so the no-match text replaces the list; with no
    // persons at all the empty state shows, whatever the query.
    const bool nobody = m_store->persons().isEmpty();
    const bool noMatch = !nobody && m_model->rowCount() == 0;
    emptyState()->setVisible(nobody);
    m_noMatch->setVisible(noMatch);
    m_noMatch->setText(QStringLiteral("No one matches \u201C") + m_query->text() + QStringLiteral("\u201D."));
    list()->setVisible(!nobody && !noMatch);
    fitList(m_model->rowCount(), 44, peopleListMaxHeight);
}

#include "moc_PeopleFilterButton.cpp"
