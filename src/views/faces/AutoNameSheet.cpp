/*
 * Proposes unnamed faces for people already named, one card per person, and merges the chosen
 * ones. loadTask fetches into m_proposals, rebuild picks the page and makes the cards, and
 * updateCards refills them after a tap or a change of m_working. Assigning merges through the
 * store and then loads again. m_loading selects the progress page, while m_working blocks a second
 * merge until the first and its reload are over. Both coroutines hold sheet and store by QPointer
 * and check the sheet after each wait, because it can be closed meanwhile.
 */
#include "views/faces/AutoNameSheet.h"

#include "engine/EngineClient.h"
#include "store/LibraryStore.h"
#include "views/common/EmptyStateView.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/faces/FaceCellDelegate.h"
#include "views/faces/FaceCellModel.h"
#include "views/faces/FaceCellView.h"
#include "views/faces/FaceImageLoader.h"
#include "views/faces/FaceThumbnail.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

AutoNameSheet::AutoNameSheet(LibraryStore *store, QWidget *parent)
    : QDialog(parent), m_store(store), m_done(new QPushButton(QStringLiteral("Done"), this)),
      m_body(new QStackedWidget(this)), m_progress(new QWidget(m_body)),
      m_empty(new EmptyStateView(QStringLiteral("person.crop.circle.badge.questionmark"), QStringLiteral("No confident matches"),
                                 QStringLiteral("No unnamed faces are close enough to a named person right now. Name a few "
                                                "more people, or merge similar faces first."),
                                 m_body)),
      m_list(new QWidget)
{
    setObjectName(QStringLiteral("AutoNameSheet"));
    setWindowTitle(QStringLiteral("Auto-name from known people"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(660, 580);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    auto *title = new QLabel(QStringLiteral("Auto-name from known people"), this);
    TextStyle::apply(title, TextStyle::Font::headline);
    header->addWidget(title);
    header->addStretch(1);
    m_done->setObjectName(QStringLiteral("autoNameDone"));
    m_done->setAutoDefault(false);
    header->addWidget(m_done);
    column->addLayout(header);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    column->addWidget(m_body, 1);

    auto *progressColumn = new QVBoxLayout(m_progress);
    auto *bar = new QProgressBar(m_progress);
    // An equal minimum and maximum turns the bar into a busy indicator, as there is no progress to
    // measure.
    bar->setRange(0, 0);
    bar->setMaximumWidth(240);
    bar->setTextVisible(false);
    auto *finding = new QLabel(QStringLiteral("Finding matches…"), m_progress);
    TextStyle::makeSecondary(finding);
    progressColumn->addStretch(1);
    progressColumn->addWidget(bar, 0, Qt::AlignHCenter);
    progressColumn->addWidget(finding, 0, Qt::AlignHCenter);
    progressColumn->addStretch(1);

    auto *scroll = new QScrollArea(m_body);
    scroll->setObjectName(QStringLiteral("autoNameGroups"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cardColumn = new QVBoxLayout(m_list);
    m_cardColumn->setContentsMargins(12, 12, 12, 12);
    m_cardColumn->setSpacing(14);
    auto *help = new QLabel(QStringLiteral("Each unnamed face below looks like someone you've named. Assign a whole group, or "
                                           "tap a face to leave it out."),
                            m_list);
    help->setWordWrap(true);
    TextStyle::apply(help, TextStyle::Font::caption);
    TextStyle::makeSecondary(help);
    m_cardColumn->addWidget(help);
    // The stretch stays last and takes up the spare height, so a few cards sit at the top instead
    // of spreading out.
    m_cardColumn->addStretch(1);
    // The scroll area takes ownership of m_list, which was created without a parent.
    scroll->setWidget(m_list);
    // The order matters: progress is page 0, empty is 1 and the groups are 2, and rebuild selects
    // the last by its number.
    m_body->addWidget(m_progress);
    m_body->addWidget(m_empty);
    m_body->addWidget(scroll);
    // Lets currentBody recognise the scroll page without a field for it.
    m_list->setProperty("scroll", QVariant::fromValue<QObject *>(scroll));

    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    // Names and people come from the store when the cards are built, so a change there must build
    // them anew.
    connect(store, &LibraryStore::personsChanged, this, &AutoNameSheet::rebuild);
    rebuild();
    loadProposals();
}

AutoNameSheet::~AutoNameSheet() = default;

QString AutoNameSheet::score(double distance)
{
    // Two decimals: 0.4567 reads 0.46.
    return QString::asprintf("%.2f", distance);
}

QString AutoNameSheet::facesToAdd(qsizetype k)
{
    return k == 1 ? QStringLiteral("1 face to add") : QStringLiteral("%1 faces to add").arg(k);
}

QList<AutoNameSheet::Group> AutoNameSheet::groups(const QList<NameProposal> &proposals, const QList<Person> &persons)
{
    // The hash has no order of its own, so this list keeps the people in the order the proposals
    // first mention them. Proposals for 7, 3 and 7 give group 7 with two faces, then group 3 with
    // one.
    QList<qint64> order;
    QHash<qint64, QList<NameProposal>> byNamed;
    for (const NameProposal &proposal : proposals) {
        if (!byNamed.contains(proposal.namedId))
            order.append(proposal.namedId);
        byNamed[proposal.namedId].append(proposal);
    }
    QList<Group> result;
    for (const qint64 namedID : std::as_const(order)) {
        const auto named = std::find_if(persons.begin(), persons.end(), [namedID](const Person &p) { return p.id == namedID; });
        // A person no longer in the list gets no group, and the proposals for them are left out.
        if (named != persons.end())
            result.append(Group{*named, byNamed.value(namedID)});
    }
    return result;
}

QList<AutoNameSheet::Group> AutoNameSheet::groups() const
{
    return groups(m_proposals, m_store->persons());
}

QWidget *AutoNameSheet::currentBody() const
{
    QWidget *current = m_body->currentWidget();
    // Answers with the list itself rather than the scroll area wrapped around it.
    return current == m_list->property("scroll").value<QObject *>() ? m_list : current;
}

void AutoNameSheet::toggle(qint64 personID)
{
    // remove reports whether the id was there, so one call both tests and includes the face again;
    // otherwise it becomes excluded.
    if (!m_excluded.remove(personID))
        m_excluded.insert(personID);
    // Refilling is enough here, and it keeps the view whose click is being handled.
    updateCards();
}

void AutoNameSheet::rebuild()
{
    for (QWidget *card : std::as_const(m_cardWidgets))
        card->deleteLater();
    m_cardWidgets.clear();
    // These entries point to children of the cards just given up, so they must go along with them.
    m_cards.clear();
    const QList<Group> all = groups();
    // No cards exist while loading, so old proposals cannot be assigned in that time.
    if (m_loading) {
        m_body->setCurrentWidget(m_progress);
        return;
    }
    if (all.isEmpty()) {
        m_body->setCurrentWidget(m_empty);
        return;
    }
    // Old cards may still be in the layout awaiting deletion; inserting from 1 upward puts the new
    // ones ahead of them, in group order.
    int at = 1; // after the help text
    for (const Group &group : all) {
        auto *card = new QFrame(m_list);
        card->setObjectName(QStringLiteral("autoNameCard"));
        QColor ground = palette().color(QPalette::PlaceholderText);
        ground.setAlphaF(0.06f);
        // The selector names the card, which keeps the background off the labels and buttons
        // inside. HexArgb is needed to carry the alpha: 0.06 becomes the leading 0f.
        card->setStyleSheet(QStringLiteral("QFrame#autoNameCard { background: %1; border-radius: 10px; }").arg(ground.name(QColor::HexArgb)));
        auto *cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(10, 10, 10, 10);
        cardColumn->setSpacing(8);
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new FaceThumbnail(m_store, group.named, 44, card));
        auto *names = new QVBoxLayout;
        names->setSpacing(1);
        auto *name = new QLabel(group.named.name, card);
        TextStyle::apply(name, TextStyle::Font::headline);
        auto *count = new QLabel(card);
        TextStyle::apply(count, TextStyle::Font::caption);
        TextStyle::makeSecondary(count);
        names->addWidget(name);
        names->addWidget(count);
        row->addLayout(names);
        row->addStretch(1);
        auto *assignButton = new QPushButton(SystemSymbol::icon(QStringLiteral("checkmark")), QString(), card);
        assignButton->setObjectName(QStringLiteral("assign"));
        assignButton->setAutoDefault(false);
        row->addWidget(assignButton);
        cardColumn->addLayout(row);

        // Loader, model, delegate and strip have the card as parent, so deleting the card removes
        // them all.
        auto *loader = new FaceImageLoader(m_store, 144, card);
        auto *model = new FaceCellModel(card);
        FaceCellDelegate::Style style;
        style.faceSize = 72;
        style.mark = FaceCellDelegate::Mark::included;
        auto *delegate = new FaceCellDelegate(loader, style, card);
        auto *strip = new FaceCellView(model, delegate, loader, false, card);
        // A face image can arrive after the strip was painted and needs a repaint to appear.
        connect(loader, &FaceImageLoader::loaded, strip->viewport(), qOverload<>(&QWidget::update));
        cardColumn->addWidget(strip);
        const qint64 namedID = group.named.id;
        connect(strip, &FaceCellView::faceClicked, this, [this, model](int row) { toggle(model->cell(row).person.id); });
        // Captures the id rather than the group and looks it up at the click, so assign works on
        // the present proposals. If the person has gone, nothing happens.
        connect(assignButton, &QPushButton::clicked, this, [this, namedID] {
            for (const Group &g : groups()) {
                if (g.named.id == namedID) {
                    assign(g);
                    return;
                }
            }
        });
        m_cardColumn->insertWidget(at++, card);
        m_cardWidgets.append(card);
        m_cards.append(Card{namedID, count, assignButton, model});
    }
    m_body->setCurrentIndex(2);
    // The cards were built without faces, count or button text; this fills them.
    updateCards();
}

void AutoNameSheet::updateCards()
{
    const QList<Group> all = groups();
    for (Card &card : m_cards) {
        const auto group = std::find_if(all.begin(), all.end(), [&card](const Group &g) { return g.named.id == card.namedID; });
        // A card whose person has left the store keeps its content until rebuild removes it.
        if (group == all.end())
            continue;
        QList<FaceCellModel::Cell> cells;
        qsizetype included = 0;
        for (const NameProposal &item : group->items) {
            // Excluded faces stay in the strip, dimmed, so they can be tapped back in. Five
            // proposals with two excluded show five cells, "3 faces to add" and "Assign 3".
            const bool in = !m_excluded.contains(item.person.id);
            included += in ? 1 : 0;
            FaceCellModel::Cell cell;
            cell.person = item.person;
            cell.caption = score(item.distance);
            cell.marked = in;
            cell.dimmed = !in;
            cell.tooltip = in ? QStringLiteral("Will be assigned — tap to leave out") : QStringLiteral("Left out — tap to include");
            cells.append(cell);
        }
        card.faces->setCells(cells);
        card.countLine->setText(facesToAdd(included));
        card.assign->setText(QStringLiteral("Assign %1").arg(included));
        // Off when nobody is included, and on each card while a merge runs.
        card.assign->setEnabled(included > 0 && !m_working);
    }
}

void AutoNameSheet::assign(const Group &group)
{
    QList<qint64> ids;
    for (const NameProposal &item : group.items) {
        if (!m_excluded.contains(item.person.id))
            ids.append(item.person.id);
    }
    // m_working is checked here as well as on the button, so a second call cannot start an
    // overlapping merge.
    if (ids.isEmpty() || m_working)
        return;
    m_working = true;
    // Disables the Assign buttons before the merge starts.
    updateCards();
    // Ids and target are passed by value: the group belongs to the caller and may be gone when the
    // coroutine resumes.
    assignTask(QPointer<AutoNameSheet>(this), QPointer<LibraryStore>(m_store), ids, group.named.id);
}

void AutoNameSheet::loadProposals()
{
    // Set before rebuild, which reads it to choose the progress page.
    m_loading = true;
    rebuild();
    loadTask(QPointer<AutoNameSheet>(this), QPointer<LibraryStore>(m_store));
}

QCoro::Task<> AutoNameSheet::loadTask(QPointer<AutoNameSheet> sheet, QPointer<LibraryStore> store)
{
    if (!sheet || !store)
        co_return;
    // Numbers the load so that a newer one outdates it: if load 2 starts while 1 waits, 1 finds 2
    // in the sheet and leaves without touching it.
    const quint64 serial = ++sheet->m_loadSerial;
    // Proposals name persons of the library asked: another one's would be merged by id.
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    QList<NameProposal> proposals;
    try {
        const EngineClient engine(store->engineBaseURL());
        const std::optional<double> noMax;
        proposals = co_await engine.nameProposals(noMax);
    } catch (const std::exception &) {
        // A failed request ends as an empty list, so the sheet shows the empty page.
        proposals.clear();
    }
    // The sheet must be tested before its serial is read, as it may have been destroyed during the
    // wait.
    if (!sheet || sheet->m_loadSerial != serial)
        co_return;
    // Only the proposals are dropped; loading still ends below, so the progress page does not stay
    // up.
    if (ticket.superseded())
        proposals.clear();
    sheet->m_proposals = proposals;
    // Exclusions belonged to the old proposals, so a fresh list starts with each face included.
    sheet->m_excluded.clear();
    sheet->m_loading = false;
    sheet->rebuild();
}

QCoro::Task<> AutoNameSheet::assignTask(QPointer<AutoNameSheet> sheet, QPointer<LibraryStore> store, QList<qint64> ids,
                                        qint64 into)
{
    if (!store)
        co_return;
    // Taken before the wait, so that a library change during the merge shows afterwards.
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    co_await store->mergePersons(ids, into);
    if (!sheet)
        co_return;
    // Another library came in during the merge: the reload is skipped and the buttons are
    // released.
    if (ticket.superseded()) {
        sheet->m_working = false;
        sheet->updateCards();
        co_return;
    }
    sheet->m_loading = true;
    sheet->rebuild();
    // Awaited here instead of calling loadProposals, which returns without waiting, so that
    // m_working holds until the new proposals are in.
    co_await loadTask(sheet, store);
    if (!sheet)
        co_return;
    sheet->m_working = false;
    // loadTask built the new cards while m_working was still set, so their Assign buttons are
    // disabled until this call.
    sheet->updateCards();
}

#include "moc_AutoNameSheet.cpp"
