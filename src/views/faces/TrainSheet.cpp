/*
 * Lets the user sort likely matches for one person into confirmed and rejected faces, then sends
 * the confirmed ones to the store. The constructor starts loadTask(), which fills m_candidates
 * once; after that m_confirmed and m_rejected hold the user's choices by id, and update() derives
 * the page, cells and footer from them. A rejection goes to the engine at once, while
 * confirmations wait for the footer button. That button is also the way out: commitTask() calls
 * m_onDone when the store has finished.
 */
#include "views/faces/TrainSheet.h"

#include "engine/EngineClient.h"
#include "store/LibraryStore.h"
#include "views/common/EmptyStateView.h"
#include "views/common/TextStyle.h"
#include "views/faces/FaceCellDelegate.h"
#include "views/faces/FaceCellModel.h"
#include "views/faces/FaceCellView.h"
#include "views/faces/FaceImageLoader.h"
#include "views/faces/PersonText.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
constexpr int candidateSize = 100;
}

TrainSheet::TrainSheet(LibraryStore *store, const Person &person, std::function<void()> onDone, QWidget *parent)
    : QDialog(parent), m_store(store), m_person(person), m_onDone(std::move(onDone)), m_title(new QLabel(title(person), this)),
      m_body(new QStackedWidget(this)), m_progress(new QWidget(m_body)),
      m_empty(new EmptyStateView(QStringLiteral("person.crop.circle.badge.questionmark"), QStringLiteral("No strong candidates"),
                                 QStringLiteral("Nothing closely matches this person right now."), m_body)),
      m_loader(new FaceImageLoader(store, candidateSize * 2, this)), m_cells(new FaceCellModel(this)),
      m_count(new QLabel(this)), m_footer(new QPushButton(this))
{
    setObjectName(QStringLiteral("TrainSheet"));
    setWindowTitle(title(person));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(560);
    FaceCellDelegate::Style style;
    style.faceSize = candidateSize;
    style.mark = FaceCellDelegate::Mark::greenCheck;
    style.captions = false;
    // With a single action per face, the actionClicked handler can ignore the action number it
    // receives.
    style.actions = {{{}, QStringLiteral("Not them"), {}, {}}};
    style.cellWidth = candidateSize + 8;
    auto *delegate = new FaceCellDelegate(m_loader, style, this);
    m_grid = new FaceCellView(m_cells, delegate, m_loader, true, m_body);
    m_grid->setObjectName(QStringLiteral("trainCandidates"));
    m_grid->setMaximumHeight(420);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    TextStyle::apply(m_title, TextStyle::Font::headline);
    stack->addWidget(m_title);
    auto *help = new QLabel(QStringLiteral("Tap the faces that are the same person, then Add them. Mark ones that aren't, so "
                                           "they're never suggested again. Candidates are matched on the whole person's "
                                           "average face, not a single shot."),
                            this);
    help->setWordWrap(true);
    TextStyle::apply(help, TextStyle::Font::caption);
    TextStyle::makeSecondary(help);
    stack->addWidget(help);
    auto *progressColumn = new QVBoxLayout(m_progress);
    auto *bar = new QProgressBar(m_progress);
    // An equal minimum and maximum of 0 puts QProgressBar into its busy state, as the loading time
    // can't be measured.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    progressColumn->addStretch(1);
    progressColumn->addWidget(bar);
    progressColumn->addStretch(1);
    m_progress->setMinimumHeight(220);
    m_empty->setMinimumHeight(220);
    m_body->addWidget(m_progress);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_grid);
    stack->addWidget(m_body, 1);
    auto *footer = new QHBoxLayout;
    m_count->setObjectName(QStringLiteral("trainSelected"));
    TextStyle::apply(m_count, TextStyle::Font::callout);
    TextStyle::makeSecondary(m_count);
    m_footer->setObjectName(QStringLiteral("trainCommit"));
    // As the default button it is also triggered by Enter, which keyPressEvent() passes on to
    // QDialog.
    m_footer->setDefault(true);
    m_footer->setAutoDefault(true);
    footer->addWidget(m_count);
    footer->addStretch(1);
    footer->addWidget(m_footer);
    stack->addLayout(footer);

    connect(m_loader, &FaceImageLoader::loaded, m_grid->viewport(), qOverload<>(&QWidget::update));
    connect(m_grid, &FaceCellView::faceClicked, this, [this](int row) { toggle(m_cells->cell(row).person.id); });
    connect(m_grid, &FaceCellView::actionClicked, this, [this](int row, int) { rejectCandidate(m_cells->cell(row).person.id); });
    connect(m_footer, &QPushButton::clicked, this, &TrainSheet::commit);
    // The widgets are filled once before loading starts, because a QCoro task runs at once up to
    // its first suspension and its result arrives in a later update().
    update();
    loadTask(QPointer<TrainSheet>(this), QPointer<LibraryStore>(store), person.id);
}

QString TrainSheet::title(const Person &person)
{
    return QStringLiteral("Train “%1”").arg(PersonText::displayName(person));
}

// Busy wins over the count: three selected faces give "Working…" during a commit and "Add 3"
// otherwise, while none selected gives "Done".
QString TrainSheet::footerTitle(bool busy, qsizetype selected)
{
    if (busy)
        return QStringLiteral("Working…");
    return selected > 0 ? QStringLiteral("Add %1").arg(selected) : QStringLiteral("Done");
}

QString TrainSheet::titleText() const
{
    return m_title->text();
}

QWidget *TrainSheet::currentBody() const
{
    return m_body->currentWidget();
}

// Filters without changing m_candidates, so order is kept: candidates 3, 5, 8 with 5 rejected give
// 3, 8. Once the last one is rejected the result is empty and update() shows the "No strong
// candidates" page.
QList<Person> TrainSheet::visibleCandidates() const
{
    QList<Person> visible;
    for (const Person &c : m_candidates) {
        if (!m_rejected.contains(c.id))
            visible.append(c);
    }
    return visible;
}

void TrainSheet::toggle(qint64 candidateID)
{
    // remove() reports whether the id was there, so a second tap undoes the first.
    if (!m_confirmed.remove(candidateID))
        m_confirmed.insert(candidateID);
    update();
}

// Drops the face from m_confirmed as well, otherwise a face tapped earlier and then rejected would
// still be sent by commit(). It disappears immediately, without waiting for the engine's answer.
void TrainSheet::rejectCandidate(qint64 candidateID)
{
    m_confirmed.remove(candidateID);
    m_rejected.insert(candidateID);
    update();
    dismissTask(QPointer<LibraryStore>(m_store), m_person.id, candidateID);
}

// Also runs when nothing is selected: "Done" takes the same path with an empty set and still ends
// in m_onDone. The m_busy check stops a second commit from starting while the first is waiting,
// and the set is passed by value, so later taps don't alter what is being sent.
void TrainSheet::commit()
{
    if (m_busy)
        return;
    m_busy = true;
    update();
    commitTask(QPointer<TrainSheet>(this), QPointer<LibraryStore>(m_store), m_confirmed, m_person.id);
}

void TrainSheet::update()
{
    const QList<Person> visible = visibleCandidates();
    // Loading is tested first because the candidate list is also empty before the answer arrives,
    // which would otherwise show the "No strong candidates" page too early.
    if (m_loading)
        m_body->setCurrentWidget(m_progress);
    else if (visible.isEmpty())
        m_body->setCurrentWidget(m_empty);
    else
        m_body->setCurrentWidget(m_grid);
    QList<FaceCellModel::Cell> cells;
    const QString tooltip = QStringLiteral("Tap if this is %1").arg(PersonText::displayName(m_person));
    for (const Person &c : visible) {
        FaceCellModel::Cell cell;
        cell.person = c;
        cell.marked = m_confirmed.contains(c.id);
        cell.tooltip = tooltip;
        cells.append(cell);
    }
    m_cells->setCells(cells);
    m_count->setVisible(!m_confirmed.isEmpty());
    m_count->setText(QStringLiteral("%1 selected").arg(m_confirmed.size()));
    m_footer->setText(footerTitle(m_busy, m_confirmed.size()));
    m_footer->setEnabled(!m_busy);
}

// QDialog treats Escape as reject(), which would end the sheet without calling m_onDone. Accepting
// the event here also keeps it from travelling on to the parent widget.
void TrainSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TrainSheet::closeEvent(QCloseEvent *event)
{
    // The window's own close does nothing: the footer button ends the sheet, through its presenter.
    event->ignore();
}

QCoro::Task<> TrainSheet::loadTask(QPointer<TrainSheet> sheet, QPointer<LibraryStore> store, qint64 personID)
{
    if (!store)
        co_return;
    // Candidates of another library would be confirmed there by id.
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    // The ticket has to be taken before this wait, so that a library change during it can be
    // noticed afterwards.
    const QList<Person> candidates = co_await store->loadSuggestions(personID);
    if (!sheet)
        co_return;
    // A superseded ticket yields an empty list, so the sheet leaves the loading page and shows no
    // faces from the earlier library.
    sheet->m_candidates = ticket.superseded() ? QList<Person>() : candidates;
    sheet->m_loading = false;
    sheet->update();
}

// Takes no pointer to the sheet, so the request can outlive it. The store is only needed up to the
// first wait, to read the engine's address.
QCoro::Task<> TrainSheet::dismissTask(QPointer<LibraryStore> store, qint64 personID, qint64 other)
{
    if (!store)
        co_return;
    try {
        const EngineClient engine(store->engineBaseURL());
        co_await engine.dismissPerson(personID, other);
    } catch (const std::exception &) {
        // the candidate stays hidden; nothing else to do
    }
}

QCoro::Task<> TrainSheet::commitTask(QPointer<TrainSheet> sheet, QPointer<LibraryStore> store, QSet<qint64> ids,
                                     qint64 personID)
{
    if (store)
        co_await store->confirmCandidates(ids, personID);
    if (!sheet)
        co_return;
    // The busy state is cleared before m_onDone runs, because the callback may close the sheet and
    // nothing should touch it afterwards. An empty std::function would throw when called, hence
    // the test. If the store is already gone, the confirmation is skipped but the callback still
    // runs.
    sheet->m_busy = false;
    sheet->update();
    if (sheet->m_onDone)
        sheet->m_onDone();
}

#include "moc_TrainSheet.cpp"
