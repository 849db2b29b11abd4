/*
 * Runs the people screen: a header of controls above a stack that shows the scan panel, the grid
 * of people or the empty state. The store owns the list of persons; loadPersons fetches it from
 * the engine and hands it to the store, and the store's signals bring it back through update,
 * which sorts it into the grid's model. Selection, renaming and the sort order live here, and each
 * change of them is passed on to the delegate, the model or the header. Longer work runs in static
 * coroutines that hold guarded pointers, because the view or the store may be gone when the engine
 * answers.
 */
#include "views/faces/FacesView.h"

#include "engine/EngineClient.h"
#include "store/LibraryStore.h"
#include "store/MessageBoard.h"
#include "views/common/EmptyStateView.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/faces/AutoNameSheet.h"
#include "views/faces/FaceImageLoader.h"
#include "views/faces/FaceScanPanel.h"
#include "views/faces/PeopleGridDelegate.h"
#include "views/faces/PeopleGridModel.h"
#include "views/faces/PeopleGridView.h"
#include "views/faces/PersonText.h"

#include <QCollator>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr double lookAlikeMax = 0.4;

// Compact buttons, so that the whole row fits beside the sidebar and the inspector.
QToolButton *headerButton(const QString &symbol, const QString &title, const QString &objectName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(title);
    // A tool button shows only its icon by default, so the style is switched where there is a
    // symbol; without an icon the text is shown anyway.
    if (!symbol.isEmpty()) {
        button->setIcon(SystemSymbol::icon(symbol));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    button->setObjectName(objectName);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// Blanks and tabs, not line breaks, off both ends.
QString trimBlanks(const QString &text)
{
    // Both ends walk inwards and stop at each other, so a text of nothing but blanks gives an
    // empty string. For a space, a tab, "Anna" and a space, start is 2 and end is 6, which leaves
    // the four letters.
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QString FacesView::title(SortMode mode)
{
    return mode == SortMode::name ? QStringLiteral("Name") : QStringLiteral("Most photos");
}

FacesView::FacesView(LibraryStore *store, std::function<void(const Person &)> onOpen, QWidget *parent)
    : QWidget(parent), m_store(store), m_onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("FacesView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget(this);
    buildHeader(header);
    column->addWidget(header);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);

    m_stack = new QStackedWidget(this);
    m_scanPanel = new FaceScanPanel(store, m_stack);
    // The loader comes before the delegate and the delegate before the grid, as each is passed to
    // the next. Faces are bounded to twice the cell's face size, as in FaceThumbnail.
    m_loader = new FaceImageLoader(store, PeopleGridDelegate::faceSize * 2, this);
    m_model = new PeopleGridModel(this);
    m_delegate = new PeopleGridDelegate(m_loader, this);
    m_grid = new PeopleGridView(m_model, m_delegate, m_loader, m_stack);
    m_empty = new QWidget(m_stack);
    m_empty->setObjectName(QStringLiteral("peopleEmptyState"));
    auto *emptyColumn = new QVBoxLayout(m_empty);
    auto *emptyView = new EmptyStateView(QStringLiteral("person.2.crop.square.stack"), QStringLiteral("No faces yet"),
                                         QStringLiteral("Scan the library to detect faces and pet faces and group them by "
                                                        "who's in the photo."),
                                         m_empty);
    m_emptyScan = new QPushButton(QStringLiteral("Scan faces"), m_empty);
    m_emptyScan->setObjectName(QStringLiteral("emptyScanFaces"));
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(emptyView);
    emptyColumn->addWidget(m_emptyScan, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    m_stack->addWidget(m_scanPanel);
    m_stack->addWidget(m_grid);
    m_stack->addWidget(m_empty);
    column->addWidget(m_stack, 1);

    // The signal's key is dropped and the whole viewport repainted; qOverload picks the update()
    // without arguments among QWidget's several.
    connect(m_loader, &FaceImageLoader::loaded, m_grid->viewport(), qOverload<>(&QWidget::update));
    // The row is turned into a person at the moment of the click, so the handlers work with a
    // person and not with a row that a new sort could move.
    connect(m_grid, &PeopleGridView::faceClicked, this, [this](const QModelIndex &index) { tapFace(m_model->person(index.row())); });
    connect(m_grid, &PeopleGridView::nameDoubleClicked, this,
            [this](const QModelIndex &index) { startRename(m_model->person(index.row())); });
    // The delegate owns the name editor and only reports the text; whether it is still wanted is
    // decided in commitRename.
    m_delegate->setOnCommit([this](qint64 id, const QString &text) { commitRename(id, text); });
    connect(m_emptyScan, &QPushButton::clicked, this, [this] { scanTask(QPointer<LibraryStore>(m_store)); });

    connect(store, &LibraryStore::personsChanged, this, &FacesView::update);
    // Job and scan progress only switch the content; the order is computed from the persons.
    connect(store, &LibraryStore::activeJobChanged, this, &FacesView::updateContent);
    connect(store, &LibraryStore::faceScanChanged, this, &FacesView::updateContent);
    connect(store, &LibraryStore::faceScanTaskChanged, this, &FacesView::updateContent);
    // Another collection has other people, so the list is fetched again and not just sorted again.
    connect(store, &LibraryStore::selectedCollectionIDChanged, this, &FacesView::loadPersons);
    // Shows what the store already holds. The fetch from the engine waits until the view is shown,
    // see showEvent.
    update();
}

// Creates all controls once, for normal use and for selecting alike. updateHeader then shows those
// that fit the present state, so a new button needs its rule there too.
void FacesView::buildHeader(QWidget *header)
{
    header->setObjectName(QStringLiteral("facesHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(10);
    auto *heading = new QLabel(QStringLiteral("Faces"), header);
    TextStyle::apply(heading, TextStyle::Font::headline);
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("peopleCount"));
    // The count gives way first when the row is narrow; the controls keep their size.
    m_count->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_count->setMinimumWidth(0);
    TextStyle::makeSecondary(m_count);
    m_sort = new QComboBox(header);
    m_sort->setObjectName(QStringLiteral("sortPicker"));
    m_sort->setAccessibleName(QStringLiteral("Sort"));
    m_sort->setToolTip(QStringLiteral("Sort"));
    m_sort->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_sort->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The order of the items matters: index 0 is the photo count and index 1 the name, and both
    // the handler below and setSortMode rely on it.
    m_sort->addItem(title(SortMode::photos));
    m_sort->addItem(title(SortMode::name));
    m_autoName = headerButton(QStringLiteral("sparkles"), QStringLiteral("Auto-name"), QStringLiteral("autoName"), header);
    m_autoName->setToolTip(QStringLiteral("Assign unnamed faces to the people you've already named"));
    m_mergeLookAlikes = headerButton(QStringLiteral("person.2.badge.gearshape"), QStringLiteral("Merge look-alikes"),
                                     QStringLiteral("mergeLookAlikes"), header);
    m_mergeLookAlikes->setToolTip(QStringLiteral("Merge face groups across the whole library that are the same person "
                                                 "(folds duplicates from different collections together)"));
    m_select = headerButton({}, QStringLiteral("Select"), QStringLiteral("selectPeople"), header);
    m_samePerson = headerButton(QStringLiteral("person.2.badge.gearshape"), QStringLiteral("Same person"),
                                QStringLiteral("samePerson"), header);
    m_samePerson->setToolTip(QStringLiteral("Merge the selected faces into one person"));
    m_delete = headerButton(QStringLiteral("trash"), QString(), QStringLiteral("deletePeople"), header);
    m_done = headerButton({}, QStringLiteral("Done"), QStringLiteral("doneSelecting"), header);
    m_scan = headerButton(QStringLiteral("person.fill.viewfinder"), QString(), QStringLiteral("scanFaces"), header);
    row->addWidget(heading);
    row->addWidget(m_count, 1);
    // The casts give the braced list one element type, without which the loop would not compile.
    for (QWidget *w : {static_cast<QWidget *>(m_sort), static_cast<QWidget *>(m_autoName),
                       static_cast<QWidget *>(m_mergeLookAlikes), static_cast<QWidget *>(m_select),
                       static_cast<QWidget *>(m_samePerson), static_cast<QWidget *>(m_delete),
                       static_cast<QWidget *>(m_done), static_cast<QWidget *>(m_scan)})
        row->addWidget(w);

    // activated comes only from a choice by the user, so setting the index in setSortMode does not
    // call back into it.
    connect(m_sort, &QComboBox::activated, this,
            [this](int index) { setSortMode(index == 1 ? SortMode::name : SortMode::photos); });
    connect(m_autoName, &QToolButton::clicked, this, &FacesView::openAutoName);
    connect(m_mergeLookAlikes, &QToolButton::clicked, this, &FacesView::mergeLookAlikes);
    connect(m_select, &QToolButton::clicked, this, [this] { setSelecting(true); });
    connect(m_samePerson, &QToolButton::clicked, this, &FacesView::askMerge);
    connect(m_delete, &QToolButton::clicked, this, &FacesView::askDelete);
    connect(m_done, &QToolButton::clicked, this, [this] { setSelecting(false); });
    connect(m_scan, &QToolButton::clicked, this, [this] { m_store->startFaceScan(std::nullopt); });
}

// Named people come before unnamed ones in both modes. Names are compared only when both have one;
// otherwise the larger count wins, so in name order Ann (2), Bob (90), unnamed (40) and unnamed
// (7) stand in this order.
bool FacesView::sortsBefore(const Person &a, const Person &b, SortMode mode)
{
    const bool aNamed = PersonText::isNamed(a);
    const bool bNamed = PersonText::isNamed(b);
    if (aNamed != bNamed)
        return aNamed;
    if (mode == SortMode::name && aNamed) {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        return collator.compare(a.name, b.name) < 0;
    }
    return a.count > b.count;
}

QList<Person> FacesView::displayOrder(const QList<Person> &persons, SortMode mode)
{
    // Sorts a copy and leaves the caller's list alone. The sorts are stable, so people who compare
    // equal keep the order they came in and do not swap places on a refresh.
    QList<Person> order = persons;
    if (mode == SortMode::name) {
        // One collator for the whole sort: making one per comparison costs more than the sort.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Must follow the same rule as sortsBefore in name mode; a change to one has to be made in
        // the other.
        std::stable_sort(order.begin(), order.end(), [&collator](const Person &a, const Person &b) {
            const bool aNamed = PersonText::isNamed(a);
            const bool bNamed = PersonText::isNamed(b);
            if (aNamed != bNamed)
                return aNamed;
            if (aNamed)
                return collator.compare(a.name, b.name) < 0;
            return a.count > b.count;
        });
    } else {
        std::stable_sort(order.begin(), order.end(),
                         [mode](const Person &a, const Person &b) { return sortsBefore(a, b, mode); });
    }
    return order;
}

// Picks the person whose name the merge button shows: a named one before an unnamed one, then the
// one with the larger count. Ids that are not in the list are passed over, and the result is empty
// when none is found.
std::optional<Person> FacesView::mergeTarget(const QList<Person> &persons, const QSet<qint64> &selected)
{
    std::optional<Person> best;
    for (const Person &c : persons) {
        if (!selected.contains(c.id))
            continue;
        if (!best) {
            best = c;
            continue;
        }
        const bool cNamed = PersonText::isNamed(c);
        const bool bNamed = PersonText::isNamed(*best);
        // A strictly larger count is needed, so the earlier person wins a tie. With unnamed (50),
        // Ann (3) and Bob (8), Ann replaces the unnamed group despite its size, then Bob replaces
        // Ann; a later unnamed group of 99 changes nothing.
        if ((cNamed && (!bNamed || best->count < c.count)) || (!cNamed && !bNamed && best->count < c.count))
            best = c;
    }
    return best;
}

QString FacesView::mergeTargetName(const QList<Person> &persons, const QSet<qint64> &selected)
{
    const std::optional<Person> target = mergeTarget(persons, selected);
    // The fallback wording keeps the button's text readable when no selected person is in the list
    // any longer.
    return target ? PersonText::displayName(*target) : QStringLiteral("one person");
}

bool FacesView::hasNamedPerson() const
{
    const QList<Person> &persons = m_store->persons();
    return std::any_of(persons.begin(), persons.end(), [](const Person &p) { return PersonText::isNamed(p); });
}

void FacesView::setSortMode(SortMode mode)
{
    // Set before the early return, so that the picker shows the right entry even when the mode
    // stays the same.
    m_sort->setCurrentIndex(mode == SortMode::name ? 1 : 0);
    if (mode == m_sortMode)
        return;
    m_sortMode = mode;
    update();
}

QWidget *FacesView::currentContent() const
{
    return m_stack->currentWidget();
}

void FacesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored. Only a show by the application itself fetches the list again.
    if (!event->spontaneous())
        loadPersons();
}

// Hides QWidget::update() in this class: it sorts the store's persons into the model and then
// chooses the content. Repainting the cells is asked of the grid's viewport instead.
void FacesView::update()
{
    m_model->setPersons(displayOrder(m_store->persons(), m_sortMode));
    updateContent();
}

void FacesView::updateContent()
{
    const QList<Person> &persons = m_store->persons();
    // A running scan comes before everything else, so its panel covers the grid even when people
    // are already known.
    if (m_store->isFaceScanRunning())
        m_stack->setCurrentWidget(m_scanPanel);
    else if (!persons.isEmpty())
        m_stack->setCurrentWidget(m_grid);
    else
        m_stack->setCurrentWidget(m_empty);
    updateHeader();
}

// Derives the whole header from the store and from m_selecting, m_selected and m_merging, without
// regard to what was shown before. It can therefore be called after any change, and has to be
// called after a change of those three members.
void FacesView::updateHeader()
{
    const QList<Person> &persons = m_store->persons();
    const bool any = !persons.isEmpty();
    const bool scanning = m_store->isFaceScanRunning();
    m_count->setVisible(any);
    m_count->setText(QStringLiteral("·  %1 people & pets").arg(persons.size()));
    m_sort->setVisible(any);
    // Auto-naming assigns faces to people who already have a name, so it is offered only when
    // there is at least one.
    m_autoName->setVisible(any && hasNamedPerson() && !m_selecting);
    m_mergeLookAlikes->setVisible(any && persons.size() >= 2 && !m_selecting);
    m_mergeLookAlikes->setText(m_merging ? QStringLiteral("Merging…") : QStringLiteral("Merge look-alikes"));
    m_mergeLookAlikes->setEnabled(!m_merging);
    m_select->setVisible(any && !m_selecting);
    m_samePerson->setVisible(any && m_selecting);
    // A merge needs two people, while a single one is enough to delete.
    m_samePerson->setEnabled(m_selected.size() >= 2);
    m_delete->setVisible(any && m_selecting);
    m_delete->setText(QStringLiteral("Delete %1").arg(m_selected.size()));
    m_delete->setEnabled(!m_selected.isEmpty());
    m_done->setVisible(any && m_selecting);
    // This button stays visible without any people, when the other controls are hidden, and then
    // invites a first scan.
    m_scan->setText(any ? QStringLiteral("Rescan") : QStringLiteral("Scan faces"));
    m_scan->setEnabled(!scanning);
    m_emptyScan->setEnabled(!scanning);
}

// Has to run after each change of the selection: the delegate is handed the new state, the cells
// are repainted with it, and the header's counts and buttons follow.
void FacesView::updateGridState()
{
    m_delegate->setSelection({m_selecting, m_selected});
    m_grid->viewport()->update();
    updateHeader();
}

void FacesView::setSelecting(bool on)
{
    if (on) {
        m_selecting = true;
        // An open name editor closes without saving.
        m_editing.reset();
        // m_editing is already empty at this point, so if closing the editor still delivers a
        // text, commitRename ignores it.
        m_delegate->discardEditor();
    } else {
        m_selecting = false;
        // Leaving the mode forgets the selection, so the next one starts empty.
        m_selected.clear();
    }
    updateGridState();
}

void FacesView::endSelection()
{
    setSelecting(false);
}

// A click has two meanings: outside selection it opens the person, if a handler was given, and
// during selection it adds or removes them.
void FacesView::tapFace(const Person &person)
{
    if (!m_selecting) {
        if (m_onOpen)
            m_onOpen(person);
        return;
    }
    // QSet::remove tells whether the id was there, so one lookup both takes out a selected person
    // and detects one who still has to be added.
    if (!m_selected.remove(person.id))
        m_selected.insert(person.id);
    updateGridState();
}

void FacesView::startRename(const Person &person)
{
    if (m_selecting)
        return;
    // Looked up again by id, because the person may have left the list or moved to another row; a
    // negative row means there is nothing to edit.
    const int row = m_model->rowOf(person.id);
    if (row < 0)
        return;
    // Moving the editor to another person does not commit the first one.
    m_editing = person.id;
    // m_editing names the new person before the old editor is closed. A late commit of the old one
    // then carries the wrong id and is dropped in commitRename.
    m_delegate->discardEditor();
    m_grid->edit(m_model->index(row));
    // The editor exists only after edit() has had the delegate create it, and the pointer is null
    // if none was opened. The text is filled in here from the person's stored name.
    if (QLineEdit *editor = m_delegate->openEditor()) {
        editor->setText(person.name);
        editor->setFocus(Qt::OtherFocusReason);
    }
}

void FacesView::commitRename(qint64 personID, const QString &text)
{
    // Accepts a text only for the person being edited, which drops commits from an editor that was
    // discarded or replaced.
    if (!m_editing || *m_editing != personID)
        return;
    // Cleared before the rename starts, so a second commit of the same edit, such as one on Enter
    // and one on losing focus, does nothing.
    m_editing.reset();
    const int row = m_model->rowOf(personID);
    const QString current = row >= 0 ? m_model->person(row).name : QString();
    // Blanks around the name do not count as a change: " Anna " for "Anna" sends nothing. An
    // emptied field differs from "Anna" and is sent on. For a person no longer in the list the
    // current name counts as empty.
    if (trimBlanks(text) == current)
        return;
    renameTask(QPointer<LibraryStore>(m_store), personID, text);
}

void FacesView::askMerge()
{
    // The box's texts and the suggested name are made from this one set, so they agree with each
    // other.
    const QSet<qint64> ids = m_selected;
    auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Merge %1 faces into one person?").arg(ids.size()),
                                QStringLiteral("Merge %1 faces into one person?").arg(ids.size()), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("mergeConfirmation"));
    // Widens the label QMessageBox uses for its informative text, so that the explanation does not
    // wrap into a narrow column.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 360px; }"));
    box->setInformativeText(QStringLiteral("These become one person. They keep the name of the named one (or the largest "
                                           "group); you can rename after."));
    QPushButton *merge = box->addButton(QStringLiteral("Merge into %1").arg(mergeTargetName(m_store->persons(), ids)),
                                        QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Blocks input to the window beneath, so people can't be tapped in or out while the question
    // is open. open() returns at once, so the work hangs on the button's signal and not on a
    // result here.
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(merge, &QPushButton::clicked, this, [this] {
        mergeTask(QPointer<FacesView>(this), QPointer<LibraryStore>(m_store), m_selected);
    });
    m_confirmMerge = box;
    box->open();
}

void FacesView::askDelete()
{
    const qsizetype n = m_selected.size();
    auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Delete %1 selected?").arg(n),
                                QStringLiteral("Delete %1 selected?").arg(n), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 360px; }"));
    box->setInformativeText(
        QStringLiteral("Removes these people and their faces from the catalog. Your original photos are not touched."));
    QPushButton *remove = box->addButton(QStringLiteral("Delete %1").arg(n), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Only this button starts the deletion. Cancel and closing the box lead to no task and leave
    // the selection as it was.
    connect(remove, &QPushButton::clicked, this, [this] {
        deleteTask(QPointer<FacesView>(this), QPointer<LibraryStore>(m_store), m_selected);
    });
    m_confirmDelete = box;
    box->open();
}

void FacesView::openAutoName()
{
    // One sheet at a time: while m_autoNaming is set, another click does nothing.
    if (m_autoNaming)
        return;
    auto *sheet = new AutoNameSheet(m_store, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_autoNaming = sheet;
    sheet->open();
}

void FacesView::mergeLookAlikes()
{
    if (m_merging)
        return;
    // Set before the task starts, and the header is refreshed at once, so the button is disabled
    // and reads "Merging…" during the work. mergeLookAlikesTask clears the flag again.
    m_merging = true;
    updateHeader();
    mergeLookAlikesTask(QPointer<FacesView>(this), QPointer<LibraryStore>(m_store));
}

void FacesView::loadPersons()
{
    // Numbers the loads so that the newest wins. If load 1 for one collection answers after load 2
    // for another has started, m_loadSerial is 2 and the answer of load 1 is dropped.
    const quint64 serial = ++m_loadSerial;
    loadPersonsTask(QPointer<FacesView>(this), QPointer<LibraryStore>(m_store), serial, m_store->selectedCollectionID());
}

// Static, with its arguments taken by value: they live in the coroutine and stay valid across the
// wait, even when the view is destroyed meanwhile. Members are reached only through the guarded
// pointer, after it has been tested.
QCoro::Task<> FacesView::loadPersonsTask(QPointer<FacesView> view, QPointer<LibraryStore> store, quint64 serial,
                                         std::optional<qint64> collection)
{
    if (!store)
        co_return;
    // The persons of the collection asked for, in the library asked: never shown under another.
    const LibraryStore::LibraryTicket ticket = store->scopeTicket();
    QList<Person> persons;
    bool failed = false;
    try {
        const EngineClient engine(store->engineBaseURL());
        persons = co_await engine.persons(collection);
    } catch (const std::exception &) {
        // Only noted here, so that a failed load goes through the same check below as a good one
        // and can't wipe the list of a newer load.
        failed = true;
    }
    // A load that a newer one has replaced leaves the list to the newer one.
    if (!view || ticket.superseded() || view->m_loadSerial != serial)
        co_return;
    // A failure empties the list, because the people held until now may belong to another
    // collection.
    store->setPersons(failed ? QList<Person>() : persons);
}

// Needs no view: the rename runs to its end even if the screen is closed. The name is taken by
// value because it has to outlive the caller's string.
QCoro::Task<> FacesView::renameTask(QPointer<LibraryStore> store, qint64 id, QString name)
{
    if (store)
        co_await store->renamePerson(id, name);
}

// The ids are a copy of the selection, so taps or a cleared selection during the wait do not
// change what is merged. Selecting ends only after the store has finished, and only if the view
// still exists.
QCoro::Task<> FacesView::mergeTask(QPointer<FacesView> view, QPointer<LibraryStore> store, QSet<qint64> ids)
{
    if (store)
        co_await store->mergeSelectedPersons(ids);
    if (view)
        view->endSelection();
}

// Works like mergeTask: the selection stays marked until the store has finished, then the view
// leaves the mode.
QCoro::Task<> FacesView::deleteTask(QPointer<FacesView> view, QPointer<LibraryStore> store, QSet<qint64> ids)
{
    if (store)
        co_await store->deletePersons(ids);
    if (view)
        view->endSelection();
}

QCoro::Task<> FacesView::mergeLookAlikesTask(QPointer<FacesView> view, QPointer<LibraryStore> store)
{
    if (!store)
        co_return;
    // Taken before the wait, so that it stands for the library the merge was started in.
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    const std::optional<double> max = lookAlikeMax;
    const qint64 merged = co_await store->consolidatePersons(max);
    // Done before the ticket is looked at: returning first would leave the button disabled for
    // good after a change of library.
    if (view) {
        view->m_merging = false;
        view->updateHeader();
    }
    // The result belongs to the library left behind, so no message about it appears in the new
    // one.
    if (ticket.superseded())
        co_return;
    // Finding nothing to merge is reported as well, so that a click always gets an answer while
    // the library stays the same. Otherwise the wording follows the number: 1 gives "group", 3
    // gives "groups".
    if (merged < 1)
        store->report(MessageBoard::Action::mergeLookAlikes,
                      QStringLiteral("No look-alike faces close enough to merge."));
    else
        store->reportDone(MessageBoard::Action::mergeLookAlikes,
                              QStringLiteral("Merged %1 look-alike face group%2 across the library.")
                              .arg(merged)
                              .arg(merged == 1 ? QString() : QStringLiteral("s")));
}

// Takes only the store, as the view learns of the scan through the store's signals and switches to
// the scan panel in updateContent.
QCoro::Task<> FacesView::scanTask(QPointer<LibraryStore> store)
{
    if (store)
        co_await store->runFaceScan(std::nullopt);
}

#include "moc_FacesView.cpp"
