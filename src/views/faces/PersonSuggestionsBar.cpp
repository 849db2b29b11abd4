/*
 * Shows the store's current suggestions as clickable faces and turns clicks into merges,
 * comparisons and dismissals. Picks live in m_selected as person ids, while the list itself stays
 * in the store; update() rebuilds the cells and buttons from both, and runs after a pick changes
 * or the store signals suggestionsChanged. Merging and dismissing all run as coroutines that hold
 * QPointers, so the bar or the store may be destroyed while one is waiting.
 */
#include "views/faces/PersonSuggestionsBar.h"

#include "store/LibraryStore.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/faces/FaceCellDelegate.h"
#include "views/faces/FaceCellModel.h"
#include "views/faces/FaceCellView.h"
#include "views/faces/FaceCompareSheet.h"
#include "views/faces/FaceImageLoader.h"
#include "views/faces/PersonText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PersonSuggestionsBar::PersonSuggestionsBar(LibraryStore *store, const Person &person, QWidget *parent)
    : QWidget(parent), m_store(store), m_person(person), m_clear(new QPushButton(QStringLiteral("Clear"), this)),
      m_merge(new QPushButton(SystemSymbol::icon(QStringLiteral("person.2.badge.gearshape")), QString(), this)),
      m_none(new QPushButton(QStringLiteral("None of these"), this)), m_loader(new FaceImageLoader(store, faceSize * 2, this)),
      m_cells(new FaceCellModel(this))
{
    setObjectName(QStringLiteral("PersonSuggestionsBar"));
    setAutoFillBackground(true);
    // A plain QWidget paints its Window colour only with autoFillBackground on, so the alternate
    // shade is copied into that role.
    QPalette ground = palette();
    ground.setColor(QPalette::Window, ground.color(QPalette::AlternateBase));
    setPalette(ground);
    FaceCellDelegate::Style style;
    style.faceSize = faceSize;
    style.mark = FaceCellDelegate::Mark::accentCheck;
    // The order here must follow the Action enum: the handler below compares the clicked action's
    // number with mergeAction (0), compareAction (1) and dismissAction (2). Reordering one without
    // the other would, for instance, merge a face when the user asked to dismiss it.
    style.actions = {{QStringLiteral("checkmark"), {}, QStringLiteral("Same person — merge now"), SystemColor::green()},
                     {QStringLiteral("rectangle.on.rectangle"), {}, QStringLiteral("Compare side by side"), {}},
                     {QStringLiteral("xmark"), {}, QStringLiteral("Not the same — dismiss"), {}}};
    auto *delegate = new FaceCellDelegate(m_loader, style, this);
    m_strip = new FaceCellView(m_cells, delegate, m_loader, false, this);
    m_strip->setObjectName(QStringLiteral("suggestionStrip"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    auto *header = new QHBoxLayout;
    auto *hint = new QLabel(QStringLiteral("Similar faces — ✓ the ones that are the same person (or pick several and Merge)"), this);
    TextStyle::apply(hint, TextStyle::Font::caption);
    TextStyle::makeSecondary(hint);
    header->addWidget(hint);
    header->addStretch(1);
    for (QPushButton *button : {m_clear, m_merge, m_none}) {
        button->setAutoDefault(false);
        button->setFont(TextStyle::font(TextStyle::Font::caption));
        header->addWidget(button);
    }
    m_clear->setObjectName(QStringLiteral("clearSuggestions"));
    m_merge->setObjectName(QStringLiteral("mergeSuggestions"));
    m_none->setObjectName(QStringLiteral("noneOfThese"));
    column->addLayout(header);
    column->addWidget(m_strip);

    // The viewport needs QWidget's own repaint without arguments, hence qOverload; a newly loaded
    // image changes no cell, so redrawing is enough.
    connect(m_loader, &FaceImageLoader::loaded, m_strip->viewport(), qOverload<>(&QWidget::update));
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_selected.clear();
        update();
    });
    connect(m_merge, &QPushButton::clicked, this, &PersonSuggestionsBar::mergeSelected);
    connect(m_none, &QPushButton::clicked, this, &PersonSuggestionsBar::dismissAll);
    connect(m_strip, &FaceCellView::faceClicked, this, [this](int row) { toggleSelected(m_cells->cell(row).person); });
    connect(m_strip, &FaceCellView::actionClicked, this, [this](int row, int action) {
        // Taken as a copy because mergeOne() rebuilds the cells through update() and reads the
        // suggestion's id again afterwards.
        const Person suggestion = m_cells->cell(row).person;
        if (action == mergeAction)
            mergeOne(suggestion);
        else if (action == compareAction)
            compare(suggestion);
        else if (action == dismissAction)
            dismissOne(suggestion);
    });
    connect(store, &LibraryStore::suggestionsChanged, this, &PersonSuggestionsBar::update);
    update();
}

// Picks survive the change, and merges or dismissals started from now on use the new person's id.
// Within update() the person only affects the tooltip of the "None of these" button.
void PersonSuggestionsBar::setPerson(const Person &person)
{
    if (person == m_person)
        return;
    m_person = person;
    update();
}

void PersonSuggestionsBar::toggleSelected(const Person &suggestion)
{
    // remove() returns false when the id was absent, so one call both tests and unpicks. With {4,
    // 7} picked, toggling 7 leaves {4}, and toggling it again restores {4, 7}.
    if (!m_selected.remove(suggestion.id))
        m_selected.insert(suggestion.id);
    update();
}

// The ids are passed by value, so faces picked while the merge runs don't join it.
void PersonSuggestionsBar::mergeSelected()
{
    mergeSelectedTask(QPointer<PersonSuggestionsBar>(this), QPointer<LibraryStore>(m_store), m_selected, m_person.id);
}

// Unpicks the face before the merge starts, so the "Merge" count no longer includes it. Other
// picks stay as they are, and the task needs no pointer to the bar because nothing here is left to
// do afterwards.
void PersonSuggestionsBar::mergeOne(const Person &suggestion)
{
    m_selected.remove(suggestion.id);
    update();
    mergeTask(QPointer<LibraryStore>(m_store), QSet<qint64>{suggestion.id}, m_person.id);
}

void PersonSuggestionsBar::dismissOne(const Person &suggestion)
{
    m_selected.remove(suggestion.id);
    m_store->dismissSuggestion(suggestion.id, m_person.id);
    update();
}

void PersonSuggestionsBar::dismissAll()
{
    dismissAllTask(QPointer<LibraryStore>(m_store), m_person.id);
}

// Opens at most one sheet at a time. The callbacks keep their own copy of the suggestion, since
// the caller's reference may be gone by the time the user answers.
void PersonSuggestionsBar::compare(const Person &suggestion)
{
    if (m_compareSheet)
        return;
    m_comparing = suggestion;
    QPointer<PersonSuggestionsBar> bar(this);
    auto *sheet = new FaceCompareSheet(
        m_store, m_person, suggestion,
        [bar, suggestion] {
            if (bar)
                bar->mergeOne(suggestion);
        },
        [bar, suggestion] {
            if (bar)
                bar->dismissOne(suggestion);
        },
        this);
    // Deleting the sheet on close also nulls m_compareSheet, a QPointer, which lets the next call
    // get past the check at the top.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] { m_comparing.reset(); });
    m_compareSheet = sheet;
    sheet->open();
}

// Hides QWidget::update() within this class: an unqualified call here rebuilds the content instead
// of just scheduling a repaint.
void PersonSuggestionsBar::update()
{
    const QList<Person> &suggestions = m_store->suggestions();
    setVisible(!suggestions.isEmpty());
    QList<FaceCellModel::Cell> cells;
    for (const Person &s : suggestions) {
        FaceCellModel::Cell cell;
        cell.person = s;
        cell.caption = PersonText::displayName(s);
        cell.captionPrimary = PersonText::isNamed(s);
        cell.marked = m_selected.contains(s.id);
        cell.tooltip = QStringLiteral("Click to select for merging");
        cells.append(cell);
    }
    m_cells->setCells(cells);
    // Clear and Merge replace "None of these" as soon as something is picked. Two picks give
    // "Merge 2" with Clear beside it; no picks leave only "None of these".
    const bool any = !m_selected.isEmpty();
    m_clear->setVisible(any);
    m_merge->setVisible(any);
    m_merge->setText(QStringLiteral("Merge %1").arg(m_selected.size()));
    m_none->setVisible(!any);
    m_none->setToolTip(QStringLiteral("None of these are %1 — dismiss them and show more").arg(PersonText::displayName(m_person)));
}

QCoro::Task<> PersonSuggestionsBar::mergeSelectedTask(QPointer<PersonSuggestionsBar> bar, QPointer<LibraryStore> store,
                                                      QSet<qint64> ids, qint64 personID)
{
    if (store)
        co_await store->mergeSuggestions(ids, personID);
    // The bar may have been destroyed during the wait, so it is tested after co_await. Until this
    // point the picks stay marked.
    if (!bar)
        co_return;
    bar->m_selected.clear();
    bar->update();
}

QCoro::Task<> PersonSuggestionsBar::mergeTask(QPointer<LibraryStore> store, QSet<qint64> ids, qint64 personID)
{
    if (store)
        co_await store->mergeSuggestions(ids, personID);
}

QCoro::Task<> PersonSuggestionsBar::dismissAllTask(QPointer<LibraryStore> store, qint64 personID)
{
    if (store)
        co_await store->dismissAllSuggestions(personID);
}

#include "moc_PersonSuggestionsBar.cpp"
