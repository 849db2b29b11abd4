/*
 * Draws a library store's duplicate groups and scan report as a summary above one of three pages,
 * and turns clicks and keys into store tasks. An action on the groups redraws nothing itself: the
 * store's change signals lead back to refresh(), refreshSummary() and refreshContent(). The move
 * to the Trash is a longer chain that keeps its state here: startTrash(), trashTask() and
 * finishFirstBatch(), then a question per volume through advanceFallbackQueue() and
 * answerFallback(), and one more batch in fallbackTask(). A ticket taken at the start is checked
 * after the waits, so a batch stops once its library or scope has changed.
 */
#include "views/duplicates/DuplicateReviewView.h"

#include "core/Defaults.h"
#include "engine/EngineClient.h"
#include "store/LibraryStore.h"
#include "views/browse/CullTexts.h"
#include "views/common/EmptyStateView.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/duplicates/CloudCullSheet.h"
#include "views/duplicates/DuplicateFigures.h"
#include "views/duplicates/DuplicateProgressPane.h"
#include "views/duplicates/DuplicateResultList.h"
#include "views/duplicates/DuplicateResultModel.h"
#include "views/duplicates/DuplicateSummaryPanel.h"
#include "views/duplicates/EnlargedMemberOverlay.h"
#include "views/duplicates/StoreTask.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

const QString DuplicateReviewView::tileSizeKey = QStringLiteral("dedup.tileSize");

namespace {

// ((i mod n) + n) mod n: a position wrapped into a list of n.
qsizetype wrapped(qsizetype i, qsizetype n)
{
    // C++'s % keeps the sign of its left side, hence the added n: for i = -1 and n = 4, -1 + 4 =
    // 3, the last place. n must not be 0; both uses in stepSelection() have at least one copy by
    // then.
    return ((i % n) + n) % n;
}

// Flattens the groups into file ids, in group order and then member order. An id that stands in
// two groups would be listed twice.
QList<qint64> memberIDs(const QList<DupGroup> &groups)
{
    QList<qint64> ids;
    for (const DupGroup &group : groups) {
        for (const DupMember &member : group.members)
            ids.append(member.fileId);
    }
    return ids;
}

} // namespace

// The initialisers run in the order the header declares the members. m_content has to come before
// the three pages that take it as parent, and m_model before m_list, which is built on it.
DuplicateReviewView::DuplicateReviewView(LibraryStore *store, QWidget *parent)
    : QWidget(parent), m_store(store), m_title(new QLabel(QStringLiteral("Duplicate Management"), this)),
      m_scopeButton(new QToolButton(this)), m_scopeMenu(new QMenu(this)), m_summary(new DuplicateSummaryPanel(this)),
      m_noteLabel(new QLabel(this)), m_failuresLabel(new QLabel(this)), m_content(new QStackedWidget(this)),
      m_progress(new DuplicateProgressPane(m_content)), m_model(new DuplicateResultModel(this)),
      m_list(new DuplicateResultList(store, m_model, m_content)),
      m_empty(new EmptyStateView(QStringLiteral("doc.on.doc"), QStringLiteral("No duplicates yet"),
                                 QStringLiteral("Run a scan to find exact and optical duplicates across your library or "
                                                "a collection. Nothing is deleted without your say-so."),
                                 m_content)),
      m_overlay(new EnlargedMemberOverlay(this))
{
    setObjectName(QStringLiteral("DuplicateReviewView"));
    // A click anywhere in the review brings the keys here, so Space and the arrows reach it.
    setFocusPolicy(Qt::ClickFocus);

    Defaults &defaults = store->defaults();
    // Registered ahead of the read below, so the first read already has a default to fall back on.
    defaults.registerDefaults({{tileSizeKey, defaultTileSize}});
    m_tileSize = defaults.doubleValue(tileSizeKey);
    // The signal tells of any changed setting, so other keys are dropped here. The value is read
    // again from the store's settings, as the signal carries only the key.
    connect(&defaults, &Defaults::changed, this, [this](const QString &key) {
        if (key != tileSizeKey || !m_store)
            return;
        m_tileSize = m_store->defaults().doubleValue(tileSizeKey);
        m_list->setTileSize(m_tileSize);
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(12);
    auto *titleRow = new QHBoxLayout;
    TextStyle::apply(m_title, TextStyle::Font::title2, true);
    titleRow->addWidget(m_title, 0, Qt::AlignBaseline);
    titleRow->addStretch(1);
    m_scopeButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_scopeButton->setPopupMode(QToolButton::InstantPopup);
    m_scopeButton->setAutoRaise(true);
    m_scopeButton->setIcon(SystemSymbol::icon(QStringLiteral("sparkle.magnifyingglass")));
    m_scopeButton->setMenu(m_scopeMenu);
    titleRow->addWidget(m_scopeButton, 0, Qt::AlignBaseline);
    header->addLayout(titleRow);
    header->addWidget(m_summary);
    TextStyle::apply(m_noteLabel, TextStyle::Font::callout);
    TextStyle::makeSecondary(m_noteLabel);
    m_noteLabel->setWordWrap(true);
    header->addWidget(m_noteLabel);
    TextStyle::apply(m_failuresLabel, TextStyle::Font::caption);
    TextStyle::makeSecondary(m_failuresLabel);
    m_failuresLabel->setWordWrap(true);
    m_failuresLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(m_failuresLabel);
    column->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    m_content->addWidget(m_progress);
    m_content->addWidget(m_list);
    m_content->addWidget(m_empty);
    column->addWidget(m_content, 1);

    m_list->setTileSize(m_tileSize);
    // The click lands on a card and not on the review itself, so focus is taken here; without it
    // the key shortcuts set up below would not be active.
    m_list->setOnSelect([this](qint64 id) {
        setFocus(Qt::MouseFocusReason);
        setSelectedMemberID(id);
    });
    m_list->setOnToggle([this](qint64 id, const QString &action) {
        if (m_store)
            startStoreTask(m_store->markDuplicates({id}, action));
    });
    m_list->setOnKeepOnly([this](const DupMember &member) {
        if (!m_store)
            return;
        // The group as the store holds it now: the card may have been drawn before a change.
        if (const std::optional<DupGroup> group = m_store->dupGroupOfMember(member.fileId))
            startStoreTask(m_store->keepOnly(member.fileId, group->members));
    });
    // The enlarged copy and the selection move together, as they do in stepSelection(), so closing
    // the overlay leaves its copy selected.
    m_list->setOnEnlarge([this](const DupMember &member) {
        setFocus(Qt::MouseFocusReason);
        setEnlarged(member);
        setSelectedMemberID(member.fileId);
    });

    m_empty->setAction(QStringLiteral("Find Duplicates"));
    connect(m_empty->action(), &QPushButton::clicked, this, [this] { startScan(std::nullopt); });
    connect(m_progress, &DuplicateProgressPane::stopRequested, this, &DuplicateReviewView::stopScan);
    connect(m_summary, &DuplicateSummaryPanel::acceptRequested, this, &DuplicateReviewView::acceptSuggestions);
    connect(m_summary, &DuplicateSummaryPanel::keepAllRequested, this, &DuplicateReviewView::keepAll);
    connect(m_summary, &DuplicateSummaryPanel::restoreRequested, this, &DuplicateReviewView::restore);
    connect(m_summary, &DuplicateSummaryPanel::cloudRequested, this, &DuplicateReviewView::openCloudSheet);
    connect(m_summary, &DuplicateSummaryPanel::recheckRequested, this, &DuplicateReviewView::recheckApplePhotos);
    connect(m_summary, &DuplicateSummaryPanel::trashRequested, this, &DuplicateReviewView::startTrash);
    connect(m_overlay, &EnlargedMemberOverlay::closeRequested, this, [this] { setEnlarged(std::nullopt); });

    // Scoped to the review: the culling views keep their own keys, and buttons or scroll areas
    // inside the review do not take these.
    const auto shortcut = [this](Qt::Key key, auto action) {
        // Active only while the review or a widget inside it has focus. Space does not repeat,
        // since a held key would open and close the overlay over and over; the arrows do repeat,
        // to run through the copies.
        auto *s = new QShortcut(QKeySequence(key), this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        s->setAutoRepeat(key != Qt::Key_Space);
        connect(s, &QShortcut::activated, this, action);
    };
    shortcut(Qt::Key_Space, [this] { toggleEnlarged(); });
    // Harmless with nothing enlarged: setEnlarged() returns at once when the value is the same.
    shortcut(Qt::Key_Escape, [this] { setEnlarged(std::nullopt); });
    shortcut(Qt::Key_Left, [this] { stepSelection(-1); });
    shortcut(Qt::Key_Right, [this] { stepSelection(1); });

    connect(store, &LibraryStore::dupGroupsChanged, this, &DuplicateReviewView::refresh);
    // The report decides the summary and whether results show; the groups drawn stay as they are.
    connect(store, &LibraryStore::dupReportChanged, this, [this] {
        rebuildScopeMenu();
        refreshSummary();
        refreshContent();
    });
    connect(store, &LibraryStore::dupScopeKeyChanged, this, &DuplicateReviewView::scopeChanged);
    connect(store, &LibraryStore::activeJobChanged, this, &DuplicateReviewView::refreshContent);
    // A collection's name can stand in the menu and in the heading. The groups' revision need not
    // have moved here, and refresh() then takes its full path, which sets the heading again.
    connect(store, &LibraryStore::collectionsChanged, this, [this] {
        rebuildScopeMenu();
        refresh();
    });
    connect(store, &LibraryStore::selectedCollectionIDChanged, this, &DuplicateReviewView::rebuildScopeMenu);
    connect(store, &LibraryStore::lastTrashRestoreChanged, this, &DuplicateReviewView::refreshSummary);

    // Hides both message labels, as there is neither a note nor a failure yet.
    setNote(std::nullopt);
    rebuildScopeMenu();
    refresh();
}

DuplicateReviewView::~DuplicateReviewView()
{
    clearInspectorLater();
}

// The timer's context is the store and the lambda holds no pointer to the view. The call therefore
// still works after the view is destroyed, and is dropped if the store goes first.
void DuplicateReviewView::clearInspectorLater()
{
    // Later, as a task of its own: the store's listeners may be going away with this view.
    if (LibraryStore *store = m_store.data())
        QTimer::singleShot(0, store, [store] { store->setDuplicateInspectorItem(std::nullopt); });
}

// ---- Drawing from the store ----

void DuplicateReviewView::refresh()
{
    if (!m_store)
        return;
    // A decision changes a few copies' actions right after what was drawn: only their cards are
    // drawn again. Anything else, or a change of many groups at once, draws the scope afresh.
    const quint64 revision = m_store->dupGroupsRevision();
    const std::optional<QList<DupGroup>> &edit = m_store->lastDupActionEdit();
    // Exactly one revision further means that the store's last edit is all that separates the
    // cards from the groups. Drawn at 7 and now at 8, the edit is enough; at 9 a change in between
    // went unseen, and at 7 again something other than the groups changed, such as the scope. Both
    // of those draw everything, as does the first call, when nothing has been drawn yet.
    if (m_drawnRevision && revision == *m_drawnRevision + 1 && edit && edit->size() <= largeDecision) {
        m_model->updateGroups(*edit);
    } else {
        m_model->setHeading(scopeHeading());
        m_model->setGroups(m_store->scopedDupGroups());
        m_figures = DuplicateFigures::of(m_model->groups()); // the engine's suggestions: no decision moves them
    }
    // Noted on both paths, or the next single edit would look like a gap and force a full redraw.
    m_drawnRevision = revision;
    // Comes after the branch above, since the summary is handed the m_figures set there.
    refreshSummary();
    refreshContent();
}

void DuplicateReviewView::refreshSummary()
{
    if (!m_store)
        return;
    const std::optional<DupReport> &report = m_store->dupReport();
    // Without a report there are no results, and a report that counts no groups of either kind is
    // treated the same way.
    const bool hasGroups = report && report->exactGroups + report->opticalGroups != 0;
    // The last batch stays restorable after it took the last extras and the groups with them.
    const qsizetype restorable = m_store->lastTrashRestore().size();
    // With neither results nor a batch to restore, the panel is hidden and keeps its old state; it
    // gets a new one before it matters again.
    m_summary->setVisible(hasGroups || restorable > 0);
    if (!hasGroups && restorable == 0)
        return;
    DuplicateSummaryPanel::State state;
    state.results = hasGroups;
    // The figures date from the last full draw, while the counts and bytes below are asked of the
    // store each time and so follow the user's decisions.
    state.figures = m_figures;
    state.restorable = restorable;
    state.cloudCopies = m_store->scopedDupCloudDeleteCount();
    state.trashCount = m_store->scopedDupDeleteCount();
    state.trashBytes = m_store->scopedDupDeleteBytes();
    state.trashing = m_trashing;
    m_summary->setState(state);
}

DuplicateReviewView::Content DuplicateReviewView::content() const
{
    if (!m_store)
        return Content::empty;
    // A rescan shows its progress in place of the list; the summary above keeps the last results.
    if (m_store->isDedupRunning())
        return Content::progress;
    const std::optional<DupReport> &report = m_store->dupReport();
    if (report && report->exactGroups + report->opticalGroups != 0)
        return Content::results;
    return Content::empty;
}

void DuplicateReviewView::refreshContent()
{
    if (!m_store)
        return;
    const Content shown = content();
    // The job is handed over before the page is switched, so the pane does not come up with an
    // earlier job.
    if (shown == Content::progress)
        m_progress->setJob(m_store->activeJob());
    // The casts give the branches of the conditional one common type; pointers to unrelated widget
    // classes would not compile here.
    m_content->setCurrentWidget(shown == Content::progress  ? static_cast<QWidget *>(m_progress)
                                : shown == Content::results ? static_cast<QWidget *>(m_list)
                                                            : m_empty);
}

void DuplicateReviewView::rebuildScopeMenu()
{
    if (!m_store)
        return;
    const bool hasReport = m_store->dupReport().has_value();
    m_scopeButton->setText(hasReport ? QStringLiteral("Rescan\u2026") : QStringLiteral("Find Duplicates\u2026"));
    // QMenu::clear() also deletes the actions the menu owns, so no pointer to an entry may be kept
    // across a rebuild.
    m_scopeMenu->clear();
    m_scopeMenu->addAction(QStringLiteral("Whole Library"), this, [this] { startScan(std::nullopt); });
    // The selected collection is looked up for its name. An id that is not in the list adds no
    // entry, and only the whole library is offered.
    if (const std::optional<qint64> selected = m_store->selectedCollectionID()) {
        for (const PhotoCollection &collection : m_store->collections()) {
            if (collection.id == *selected) {
                // The lambda takes the id by value, since the entry may be clicked long after this
                // loop's reference has ended.
                const qint64 id = collection.id;
                m_scopeMenu->addAction(QStringLiteral("Collection \u201C%1\u201D").arg(collection.name), this,
                                       [this, id] { startScan(id); });
                break;
            }
        }
    }
    if (hasReport) {
        m_scopeMenu->addSeparator();
        // Qt menus have no destructive look of their own: the entry stands apart, last, in red.
        QAction *clear = m_scopeMenu->addAction(QStringLiteral("Clear Results"), this, &DuplicateReviewView::clearResults);
        clear->setObjectName(QStringLiteral("clearResults"));
        clear->setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("trash"), 16)));
    }
}

void DuplicateReviewView::scopeChanged()
{
    // The selection is dropped before the redraw, which also empties the inspector's request, as
    // the selected copy may not belong to the new scope.
    setSelectedMemberID(std::nullopt);
    refresh();
}

QString DuplicateReviewView::scopeHeading() const
{
    if (!m_store)
        return {};
    const QString &key = m_store->dupScopeKey();
    // The key is split at its first bar. "5|exact" gives two pieces and the heading ends in
    // "Exact"; a second piece other than "exact" gives "Likely". "5" has no bar and "|exact" loses
    // its empty first piece, so both keep the plain title.
    const qsizetype bar = key.indexOf(u'|');
    QStringList pieces = bar < 0 ? QStringList{key} : QStringList{key.left(bar), key.mid(bar + 1)};
    pieces.removeAll(QString());
    QString heading = m_store->dupScopeTitle(key);
    if (pieces.size() == 2)
        heading += pieces.at(1) == u"exact" ? QStringLiteral(" \u00B7 Exact") : QStringLiteral(" \u00B7 Likely");
    return heading;
}

QString DuplicateReviewView::etaText(double seconds)
{
    return DuplicateProgressPane::etaText(seconds);
}

// ---- Selection and the enlarged copy ----

void DuplicateReviewView::setSelectedMemberID(std::optional<qint64> fileID)
{
    // Selecting the same copy again neither fetches its inspector item anew nor emits the signal.
    if (m_selectedMemberID == fileID)
        return;
    // Stored before the list is told, so that a call coming back with the same id ends at the
    // check above.
    m_selectedMemberID = fileID;
    m_list->setSelectedID(fileID);
    // The window's inspector shows the selected file.
    if (m_store)
        startStoreTask(m_store->fetchDuplicateInspectorItem(fileID));
    emit selectedMemberIDChanged();
}

void DuplicateReviewView::setEnlarged(const std::optional<DupMember> &member)
{
    if (m_enlarged == member)
        return;
    // This is a copy of the member as it was when opened, and refresh() does not renew it.
    // stepSelection() uses only its file id to find the place in the store's current groups.
    m_enlarged = member;
    if (member && m_store)
        m_overlay->showMember(*member, CullTexts::previewURL(m_store->engineBaseURL(), member->fileId, 0, member->path,
                                                             member->cachePath));
    else
        m_overlay->dismiss();
    emit enlargedChanged();
}

void DuplicateReviewView::toggleEnlarged()
{
    if (m_enlarged) {
        setEnlarged(std::nullopt);
        return;
    }
    if (!m_selectedMemberID || !m_store)
        return;
    // Searches all loaded groups and not just those in scope, in line with stepSelection(), which
    // can select a copy outside the scope. If the selected id is no longer loaded, nothing opens.
    for (const DupGroup &group : m_store->dupGroups()) {
        for (const DupMember &member : group.members) {
            if (member.fileId == *m_selectedMemberID) {
                setEnlarged(member);
                return;
            }
        }
    }
}

void DuplicateReviewView::stepSelection(int step)
{
    if (!m_store)
        return;
    const QList<DupGroup> &groups = m_store->dupGroups();
    if (m_enlarged) {
        // Within the enlarged copy's own group, round from its last copy to its first.
        for (const DupGroup &group : groups) {
            for (qsizetype k = 0; k < group.members.size(); ++k) {
                if (group.members.at(k).fileId != m_enlarged->fileId)
                    continue;
                // Taken by value, because the calls below start store work while the groups are
                // only held by reference. With four copies, a step of 1 from index 3 gives 4 mod 4
                // = 0, and a step of -1 from index 0 gives 3.
                const DupMember next = group.members.at(wrapped(k + step, group.members.size()));
                setEnlarged(next);
                setSelectedMemberID(next.fileId);
                return;
            }
        }
        // The enlarged copy is in no loaded group any more: the arrows then do nothing, rather
        // than move a selection hidden behind the overlay.
        return;
    }
    // Across every loaded group in the store's order, in or out of the scope.
    qsizetype count = 0;
    // The copies are numbered as if all groups were one list. An id that occurs more than once
    // counts at its first place.
    std::optional<qsizetype> found;
    for (const DupGroup &group : groups) {
        for (const DupMember &member : group.members) {
            if (!found && m_selectedMemberID && member.fileId == *m_selectedMemberID)
                found = count;
            ++count;
        }
    }
    if (count == 0)
        return;
    // Without a selection found, Right starts at the first copy and Left at the last.
    const qsizetype target = found ? wrapped(*found + step, count) : (step > 0 ? 0 : count - 1);
    // i is the number of copies before the current group. With groups of 3 and 2 and target 3, the
    // first is passed over (3 >= 0 + 3), i becomes 3, and the second gives its copy 0. An empty
    // group is passed over by the same test.
    qsizetype i = 0;
    for (const DupGroup &group : groups) {
        if (target >= i + group.members.size()) {
            i += group.members.size();
            continue;
        }
        setSelectedMemberID(group.members.at(target - i).fileId);
        return;
    }
}

// ---- Scans ----

void DuplicateReviewView::startScan(std::optional<qint64> collection)
{
    if (m_store)
        startStoreTask(m_store->startDuplicateScan(collection));
}

void DuplicateReviewView::clearResults()
{
    if (m_store)
        startStoreTask(m_store->clearDuplicates());
}

void DuplicateReviewView::stopScan()
{
    if (m_store)
        startStoreTask(m_store->cancelDedupJobs());
}

// ---- The action row ----

void DuplicateReviewView::acceptSuggestions()
{
    // The scope's groups are read at the time of the click, so the action covers what the store
    // holds then and not what the cards last showed.
    if (m_store)
        startStoreTask(m_store->acceptDuplicateSuggestions(m_store->scopedDupGroups()));
}

void DuplicateReviewView::keepAll()
{
    if (m_store)
        startStoreTask(m_store->markDuplicates(memberIDs(m_store->scopedDupGroups()), QStringLiteral("keep")));
}

void DuplicateReviewView::restore()
{
    if (!m_store)
        return;
    // The batch the note told of goes back: what the restore did goes to the message line.
    m_failures.clear();
    setNote(std::nullopt);
    startStoreTask(m_store->restoreFromTrash());
}

void DuplicateReviewView::recheckApplePhotos()
{
    if (m_store)
        startStoreTask(m_store->recheckApplePhotos());
}

void DuplicateReviewView::openCloudSheet()
{
    // m_cloudSheet turns null by itself once the closed sheet is deleted; until then a second
    // request is ignored.
    if (!m_store || m_cloudSheet)
        return;
    m_showCloudSheet = true;
    auto *sheet = new CloudCullSheet(m_store, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The flag falls as soon as the sheet is answered, which can be a little before the sheet
    // itself is deleted.
    connect(sheet, &QDialog::finished, this, [this] { m_showCloudSheet = false; });
    m_cloudSheet = sheet;
    // Returns at once, unlike exec(); the answer comes through finished.
    sheet->open();
}

CloudCullSheet *DuplicateReviewView::cloudSheet() const
{
    // The cast holds because openCloudSheet() alone sets the pointer, and always to a
    // CloudCullSheet. It has to be made here, where the class is fully known; the header only
    // declares its name.
    return static_cast<CloudCullSheet *>(m_cloudSheet.data());
}

// ---- Moving to the Trash ----

void DuplicateReviewView::setTrashing(bool trashing)
{
    if (m_trashing == trashing)
        return;
    m_trashing = trashing;
    // The panel learns of the flag through its state, so it is redrawn before listeners hear of
    // the change.
    refreshSummary();
    emit trashingChanged();
}

// Sets the note and redraws the failures label along with it. Whoever changes m_failures must do
// so before calling this, or the label shows the old list.
void DuplicateReviewView::setNote(const std::optional<QString> &note)
{
    m_note = note;
    m_noteLabel->setText(note.value_or(QString()));
    m_noteLabel->setVisible(note.has_value());
    m_failuresLabel->setText(m_failures.isEmpty() ? QString() : failureText(m_failures));
    m_failuresLabel->setVisible(!m_failures.isEmpty());
    emit noteChanged();
}

std::optional<QString> DuplicateReviewView::composeTrashNote(qsizetype moved, qsizetype fallback, qsizetype failed,
                                                             bool append, const std::optional<QString> &current,
                                                             qsizetype originalsLeft)
{
    // For example 3 moved and 1 failed give "3 moved to the Trash · 1 couldn't be removed". When
    // appending to a note "3 moved to the Trash", a batch with 1 failed gives the same line.
    // Without append, `current` is ignored.
    QStringList parts;
    if (moved > 0)
        parts.append(QStringLiteral("%1 moved to the Trash").arg(moved));
    if (fallback > 0)
        parts.append(QStringLiteral("%1 to a Korimbel Trash folder").arg(fallback));
    if (failed > 0)
        parts.append(QStringLiteral("%1 couldn't be removed").arg(failed));
    if (originalsLeft > 0)
        parts.append(TrashBatch::originalsLeftText(originalsLeft));
    const QString separator = QStringLiteral(" \u00B7 ");
    std::optional<QString> text;
    if (!parts.isEmpty())
        text = parts.join(separator);
    if (!append)
        return text;
    QStringList joined;
    if (current)
        joined.append(*current);
    if (text)
        joined.append(*text);
    // Nothing on either side is no note rather than an empty one.
    if (joined.isEmpty())
        return std::nullopt;
    return joined.join(separator);
}

QString DuplicateReviewView::originalLeftReason()
{
    return QStringLiteral("an original in the photo library");
}

QString DuplicateReviewView::failureText(const QList<Trasher::Failure> &failures)
{
    QStringList items;
    // Both values go into one arg() call, which fills them in a single pass, so a "%1" inside a
    // file name stays as it is. "/a/b.jpg" with the message "busy" becomes "b.jpg (busy)".
    for (const Trasher::Failure &failure : failures)
        items.append(QStringLiteral("%1 (%2)").arg(QFileInfo(failure.path).fileName(), failure.message));
    return QStringLiteral("Not removed: ") + items.join(QStringLiteral(", "));
}

void DuplicateReviewView::startTrash()
{
    // The trashing flag bars a second batch while one is under way, and a scope with nothing
    // marked starts none.
    if (!m_store || m_trashing || m_store->scopedDupDeleteCount() == 0)
        return;
    setTrashing(true);
    m_failures.clear();
    setNote(std::nullopt);
    // The batch, and the fallback moves the user approves after it, belong to the library and the
    // duplicate scope it was confirmed in.
    const LibraryStore::LibraryTicket ticket = m_store->duplicatesTicket();
    // The ticket is captured by value, so the test outlives this call and also serves the
    // questions and the fallback batch, until the next startTrash() replaces it.
    m_trashSuperseded = [ticket] { return ticket.superseded(); };
    trashTask(QPointer<DuplicateReviewView>(this), m_store);
}

// Static, with a guarded pointer to the view, because the view can be destroyed while the store
// works. After the wait, the view is touched only once the pointer has been checked.
QCoro::Task<void> DuplicateReviewView::trashTask(QPointer<DuplicateReviewView> view, LibraryStore *store)
{
    // If the store throws, this stays as constructed and still goes on to finishFirstBatch(), so
    // the trashing flag is lowered after a failure too.
    TrashOutcome outcome;
    try {
        outcome = co_await store->trashDuplicates();
    } catch (...) {
        // the store reports its own failures
    }
    if (!view)
        co_return;
    if (view->trashSuperseded())
        view->endTrashQuietly();
    else
        view->finishFirstBatch(outcome);
}

void DuplicateReviewView::endTrashQuietly()
{
    setTrashing(false);
    m_fallbackQueue.clear();
    m_approved.clear();
    m_fallbackPrompt.reset();
    if (m_alert) {
        // Disconnected first: closing the alert emits finished, which would otherwise count as an
        // answer and call answerFallback() for a batch that has ended.
        m_alert->disconnect(this);
        m_alert->close();
        m_alert = nullptr;
    }
}

void DuplicateReviewView::recordLeftFiles(const TrashOutcome &outcome)
{
    // Only appends. finishFirstBatch() empties the list beforehand, while finishFallbackBatch()
    // adds to what the first batch left.
    m_failures.append(outcome.failed);
    for (const QString &path : outcome.originalsLeft)
        m_failures.append({path, originalLeftReason()});
}

void DuplicateReviewView::finishFirstBatch(const TrashOutcome &outcome)
{
    setTrashing(false);
    m_failures.clear();
    recordLeftFiles(outcome);
    setNote(composeTrashNote(outcome.trashed.size(), outcome.fallbackMoved.size(), outcome.failed.size(), false, std::nullopt,
                             outcome.originalsLeft.size()));
    // Pending files lie on volumes that need the user's consent; with none of them the batch ends
    // here.
    if (outcome.pending.isEmpty())
        return;
    m_approved.clear();
    m_fallbackQueue = outcome.pending;
    advanceFallbackQueue();
}

// One step of the questions: it ends a superseded batch, asks about the first volume waiting, or,
// with the queue empty, moves all approved volumes in one go. With A and B waiting, A approved and
// B skipped, it runs three times and the last run starts a single task for A.
void DuplicateReviewView::advanceFallbackQueue()
{
    // The library or the scope can change while an alert is open, so this is tested before each
    // question and before the final move.
    if (trashSuperseded()) {
        endTrashQuietly();
        return;
    }
    if (!m_fallbackQueue.isEmpty()) {
        // The volume stays at the head of the queue while it is asked about; answerFallback()
        // removes it.
        m_fallbackPrompt = m_fallbackQueue.first();
        presentFallbackAlert();
        return;
    }
    if (m_approved.isEmpty() || !m_store)
        return; // every volume skipped: their files stay where they are
    QSet<QString> roots;
    QStringList paths;
    // as_const keeps the loop from detaching the list, that is, from copying it if its data is
    // shared. The roots form a set, so a root that occurs twice is passed once.
    for (const Trasher::PendingVolume &volume : std::as_const(m_approved)) {
        roots.insert(volume.volumeRoot);
        paths.append(volume.paths);
    }
    // Emptied before the task starts, so another call cannot send the same files again.
    m_approved.clear();
    setTrashing(true);
    fallbackTask(QPointer<DuplicateReviewView>(this), m_store, roots, paths);
}

// The roots and paths are taken by value and so live in the coroutine; the caller's own lists are
// gone while this waits.
QCoro::Task<void> DuplicateReviewView::fallbackTask(QPointer<DuplicateReviewView> view, LibraryStore *store,
                                                    QSet<QString> roots, QStringList paths)
{
    TrashOutcome outcome;
    try {
        outcome = co_await store->trashApprovedFallbacks(roots, paths);
    } catch (...) {
    }
    if (!view)
        co_return;
    if (view->trashSuperseded())
        view->endTrashQuietly();
    else
        view->finishFallbackBatch(outcome);
}

void DuplicateReviewView::finishFallbackBatch(const TrashOutcome &outcome)
{
    setTrashing(false);
    // m_failures is not cleared first, so the files left by the first batch stay listed beside
    // these.
    recordLeftFiles(outcome);
    // Volumes still waiting now are not asked about again.
    setNote(composeTrashNote(outcome.trashed.size(), outcome.fallbackMoved.size(), outcome.failed.size(), true, m_note,
                             outcome.originalsLeft.size()));
}

QString DuplicateReviewView::fallbackTitle()
{
    return QStringLiteral("Couldn't use the system Trash");
}

QString DuplicateReviewView::fallbackMessage(const Trasher::PendingVolume &volume)
{
    // Only a count of 1 drops the plural: "1 file", "2 files".
    const qsizetype n = volume.paths.size();
    return QStringLiteral("\u201C%1\u201D has no system Trash (common on network drives). Move %2 file%3 to a "
                          "\u201CKorimbel Trash\u201D folder at the root of that volume instead? They stay recoverable "
                          "there.")
        .arg(volume.volumeName)
        .arg(n)
        .arg(n == 1 ? QString() : QStringLiteral("s"));
}

void DuplicateReviewView::presentFallbackAlert()
{
    if (!m_fallbackPrompt)
        return;
    // Copied for the lambda below, since m_fallbackPrompt is reset while the answer is handled.
    const Trasher::PendingVolume volume = *m_fallbackPrompt;
    auto *alert = new QMessageBox(this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(fallbackTitle());
    alert->setText(fallbackTitle());
    alert->setInformativeText(fallbackMessage(volume));
    QPushButton *move = alert->addButton(QStringLiteral("Move to \u201CKorimbel Trash\u201D"), QMessageBox::AcceptRole);
    QPushButton *skip = alert->addButton(QStringLiteral("Skip"), QMessageBox::RejectRole);
    alert->setDefaultButton(move);
    // Escape, like closing the box, counts as skipping, so files are moved only on an explicit
    // choice or on Return, which presses the default button.
    alert->setEscapeButton(skip);
    // Whichever way the box ends, this runs; anything but the move button is taken as a skip.
    connect(alert, &QMessageBox::finished, this, [this, alert, move, volume] {
        answerFallback(volume, alert->clickedButton() == move);
    });
    m_alert = alert;
    alert->open();
}

void DuplicateReviewView::answerFallback(const Trasher::PendingVolume &volume, bool approve)
{
    // Answered from elsewhere than the alert (the alert's own answer has closed it already).
    if (m_alert) {
        // Disconnected before closing, or finished would bring a second answer for this volume and
        // take the next one off the queue unasked.
        m_alert->disconnect(this);
        m_alert->close();
        m_alert = nullptr;
    }
    // Stored before the prompt and the queue's first entry are dropped, since `volume` may refer
    // to either of them.
    if (approve)
        m_approved.append(volume);
    m_fallbackPrompt.reset();
    if (!m_fallbackQueue.isEmpty())
        m_fallbackQueue.removeFirst();
    advanceFallbackQueue();
}

// ---- Appearing and going ----

void DuplicateReviewView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window returns,
    // and are no reason to load. A report already there is kept; only its absence starts a load.
    if (event->spontaneous() || !m_store)
        return;
    if (!m_store->dupReport())
        startStoreTask(m_store->loadDuplicates());
}

void DuplicateReviewView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising the window leaves the inspector as it is; hiding the review within the
    // application clears it.
    if (!event->spontaneous())
        clearInspectorLater();
}

void DuplicateReviewView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The overlay is in no layout, so it has to be fitted to the whole view by hand at each
    // resize.
    m_overlay->setGeometry(rect());
}

#include "moc_DuplicateReviewView.cpp"
