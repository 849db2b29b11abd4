/*
 * Builds the main window's content for a LibraryStore and keeps its view state. Each status change
 * runs statusDidChange, which has showRoot swap in the widget makeRoot picks and, once connected,
 * goes on to the feature tour or postConnect. The first show event starts launch, which awaits the
 * connection. Settings live in Defaults: setters only write there, and the change comes back
 * through settingDidChange as a signal. The coroutines check guarded pointers after each wait,
 * since the view may be gone by then.
 */
#include "app/ContentView.h"

#include "app/ConnectingView.h"
#include "app/DetailColumn.h"
#include "app/DisconnectedView.h"
#include "app/Presentations.h"
#include "app/LibraryPanels.h"
#include "app/PhotoFilters.h"
#include "app/ToolbarStatusItem.h"
#include "app/WelcomeView.h"
#include "core/Defaults.h"
#include "store/LibraryStore.h"
#include "views/settings/OnboardingView.h"
#include "views/settings/ReleaseNote.h"
#include "views/sidebar/SidebarView.h"

#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The getters, the setters and settingDidChange share these names. Changing a text would leave the
// values users have already stored under the old one unread.
const QString dupTileSizeKey = QStringLiteral("dedup.tileSize");
const QString onboardedKey = QStringLiteral("onboarded");
const QString featureTourSeenKey = QStringLiteral("featureTourSeen");
const QString keepEngineOnQuitKey = QStringLiteral("keepEngineOnQuit");
const QString whatsNewLastSeenBuildKey = QStringLiteral("whatsNewLastSeenBuild");
const QString whatsNewSuppressedKey = QStringLiteral("whatsNewSuppressed");
const QString updateNotifiedBuildKey = QStringLiteral("updateNotifiedBuild");

// One row ties an enum value to two texts: raw, which the FromRaw functions accept back, and
// caseName. Both are read as Latin-1.
template <class E>
struct Raw {
    E value;
    const char *raw;
    const char *caseName;
};

constexpr Raw<ContentView::Layout> layouts[] = {
    {ContentView::Layout::cull, "Cull", "cull"},
    {ContentView::Layout::grid, "Grid", "grid"},
    {ContentView::Layout::groups, "Groups", "groups"},
    {ContentView::Layout::faces, "Faces", "faces"},
};
constexpr Raw<ContentView::Filter> filters[] = {
    {ContentView::Filter::survivors, "Suggested", "survivors"},
    {ContentView::Filter::all, "All", "all"},
    {ContentView::Filter::kept, "Kept", "kept"},
    {ContentView::Filter::rejects, "Rejects", "rejects"},
    {ContentView::Filter::aiRejects, "AI Rejects", "aiRejects"},
};
constexpr Raw<ContentView::FilterMatch> matches[] = {
    {ContentView::FilterMatch::all, "Match all", "all"},
    {ContentView::FilterMatch::any, "Match any", "any"},
};

// A value without a row gets the first row's texts, so the order of a table matters: an unlisted
// Layout would read as "Cull". Add a row with each new enum value.
template <class E, std::size_t N>
const Raw<E> &entry(const Raw<E> (&table)[N], E value)
{
    for (const auto &row : table) {
        if (row.value == value)
            return row;
    }
    return table[0];
}

// The match is exact and case-sensitive: "Grid" is found, "grid" is not. Unlike entry there is no
// fallback row, so the caller can tell unknown text from a real value.
template <class E, std::size_t N>
std::optional<E> fromRaw(const Raw<E> (&table)[N], const QString &raw)
{
    for (const auto &row : table) {
        if (raw == QLatin1String(row.raw))
            return row.value;
    }
    return std::nullopt;
}

} // namespace

QString ContentView::rawValue(Layout value)
{
    return QString::fromLatin1(entry(layouts, value).raw);
}

QString ContentView::rawValue(Filter value)
{
    return QString::fromLatin1(entry(filters, value).raw);
}

QString ContentView::rawValue(FilterMatch value)
{
    return QString::fromLatin1(entry(matches, value).raw);
}

std::optional<ContentView::Layout> ContentView::layoutFromRaw(const QString &raw)
{
    return fromRaw(layouts, raw);
}

std::optional<ContentView::Filter> ContentView::filterFromRaw(const QString &raw)
{
    return fromRaw(filters, raw);
}

std::optional<ContentView::FilterMatch> ContentView::filterMatchFromRaw(const QString &raw)
{
    return fromRaw(matches, raw);
}

// Not interchangeable with rawValue: survivors has the raw text "Suggested" and the case name
// "survivors", and filterFromRaw takes only the former.
QString ContentView::caseName(Filter value)
{
    return QString::fromLatin1(entry(filters, value).caseName);
}

QString ContentView::caseName(FilterMatch value)
{
    return QString::fromLatin1(entry(matches, value).caseName);
}

ContentView::ContentView(LibraryStore *store, LibraryConnection connection, QWidget *parent)
    : QWidget(parent), m_store(store), m_connection(std::move(connection)), m_rootLayout(new QVBoxLayout(this)),
      m_toolbar(new QToolBar(QStringLiteral("Toolbar"), this))
{
    setObjectName(QStringLiteral("ContentView"));
    m_rootLayout->setContentsMargins(0, 0, 0, 0);
    m_rootLayout->setSpacing(0);

    m_toolbar->setObjectName(QStringLiteral("mainToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    // Keeps the toolbar out of the menu Qt offers for showing and hiding toolbars, as its
    // visibility belongs to showRoot.
    m_toolbar->toggleViewAction()->setVisible(false);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    // Built once: the root switch only shows or hides it, so status changes leave nothing behind.
    auto *spacer = new QWidget(m_toolbar);
    // Takes up the free width, which pushes the status item to the far end.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    m_toolbar->addWidget(new ToolbarStatusItem(m_store, this, m_toolbar));

    connect(m_store, &LibraryStore::statusChanged, this, &ContentView::statusDidChange);
    // The title is the open library's display name, which the connect (the engine's copy of the
    // name) and a rename change as well as opening another library.
    connect(m_store, &LibraryStore::currentLibraryChanged, this, &ContentView::updateTitle);
    connect(m_store, &LibraryStore::libraryNamesChanged, this, &ContentView::updateTitle);
    connect(&m_store->defaults(), &Defaults::changed, this, &ContentView::settingDidChange);
    observeVisibleInputs();
    watchChanges();

    // The connections above report only later changes, so the first root and title are set by
    // direct calls.
    showRoot();
    updateTitle();
    m_presentations = new Presentations(this, m_connection.renameLibrary);
}

ContentView::~ContentView() = default;

// ---- Root switch ----

void ContentView::showRoot()
{
    if (m_root) {
        // The old content may be the sender of the change (a button of the welcome screen), so it
        // goes once control is back in the event loop.
        m_rootLayout->removeWidget(m_root);
        // The old widget lives on until the event loop deletes it. Hidden and out of the layout,
        // it does not show beside its successor in the meantime.
        m_root->hide();
        m_root->deleteLater();
    }
    m_root = makeRoot();
    m_rootLayout->addWidget(m_root);
    m_root->show();

    // The toolbar item belongs to the connected window only.
    m_toolbar->setVisible(m_store->status().is(LibraryStore::Status::Kind::connected));
}

QWidget *ContentView::makeRoot()
{
    const LibraryStore::Status &status = m_store->status();
    switch (status.kind()) {
    case LibraryStore::Status::Kind::noLibrary:
        // The same status has two screens: the welcome screen once onboarding is done, the
        // first-run screen before that.
        if (onboarded())
            return new WelcomeView(m_store, m_connection, this);
        {
            // The callbacks below copy this local, because they are used long after the block has
            // ended. They ask for window() only when called, so the panel gets the window the view
            // is in at that moment.
            const LibraryPanels panels(m_store, m_connection);
            return new OnboardingView(
                m_store, [this, panels] { panels.openLibraryPanel(window()); },
                [this, panels] { panels.createLibraryPanel(window()); }, this);
        }
    case LibraryStore::Status::Kind::connecting:
        return new ConnectingView(this);
    case LibraryStore::Status::Kind::failed: {
        // The callback may outlive this view, so it holds a guarded pointer and does nothing once
        // the view is gone.
        const QPointer<ContentView> self(this);
        return new DisconnectedView(
            status.message(),
            [self] {
                if (self)
                    runDetached(self->m_connection.retryConnection);
            },
            this);
    }
    case LibraryStore::Status::Kind::connected:
        return makeSplitView();
    }
    return new QWidget(this);
}

QWidget *ContentView::makeSplitView()
{
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("splitView"));
    split->setChildrenCollapsible(false);
    const QPointer<ContentView> self(this);
    auto *sidebar = new SidebarView(
        m_store,
        [self](const SmartCollection &smart) {
            if (self)
                self->applySmartCollection(smart);
        },
        [self] {
            if (self)
                self->beginSavingSmartCollection();
        },
        split);
    split->addWidget(sidebar);
    // The detail area comes on screen: the scope's tile size and filters.
    loadTileSize();
    loadFilters();
    // Made after the two loads, so that the column is built on the tile size and filters they set.
    auto *detail = new DetailColumn(m_store, this, split);
    split->addWidget(detail);
    connect(sidebar, &SidebarView::scopeChosen, detail, &DetailColumn::takeKeys);
    // Extra width goes to the detail column while the sidebar keeps its own. The sizes below are a
    // starting proportion, 260 to 860, which the splitter fits to its real width.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 860});
    return split;
}

void ContentView::updateTitle()
{
    const auto &library = m_store->currentLibrary();
    setWindowTitle(library ? m_store->libraryDisplayName(*library) : QStringLiteral("Korimbel"));
}

// The root is rebuilt on every status change, even one within the same kind, such as a failure
// with a new message.
void ContentView::statusDidChange()
{
    showRoot();
    if (!m_store->status().is(LibraryStore::Status::Kind::connected))
        return;
    // The tour comes first: until it has been seen, connecting starts neither the update check nor
    // the release note from here, so they do not compete with it.
    if (!featureTourSeen()) {
        m_store->setShowFeatureTour(true);
        return;
    }
    // A QCoro task starts at once and runs on after its handle is dropped, so this call returns at
    // the first wait.
    postConnect();
}

// ---- Launch and post-connect ----

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_launched)
        return;
    // Show events come again whenever the window is hidden and shown. The flag is set before the
    // signal, so a slot that causes another show cannot start a second launch.
    m_launched = true;
    emit appeared();
    launch();
}

QCoro::Task<> ContentView::launch()
{
    const QPointer<ContentView> self(this);
    try {
        co_await m_connection.bootstrap();
    } catch (...) {
        // The store reports a failed connection through its status.
    }
    // The view may have been destroyed during the wait, and no member may be touched before this
    // check. In that case launchFinished is not emitted.
    if (!self)
        co_return;
    // Reached after a failed connection too, since the exception was caught above. Clearing the
    // flag as it is read keeps the prompt from being raised twice for one crash.
    if (m_store->crashedLastSession()) {
        m_store->setCrashedLastSession(false);
        setShowCrashPrompt(true);
    }
    emit launchFinished();
}

QCoro::Task<> ContentView::postConnect()
{
    const QPointer<ContentView> self(this);
    // The store is guarded separately from the view, as either may go during the wait.
    const QPointer<LibraryStore> store(m_store);
    try {
        co_await store->checkForUpdates(false);
    } catch (...) {
        // A silent check shows nothing, not even a failure.
    }
    if (!self || !store)
        co_return;
    // An offer the user already dismissed once is not repeated automatically.
    if (const auto &update = store->availableUpdate(); update && QString::number(update->build) == updateNotifiedBuild())
        store->setAvailableUpdate(std::nullopt);
    // An update offer that is still standing takes precedence, so the release note is looked at
    // only without one.
    if (!store->availableUpdate())
        releaseNoteCheck();
    emit postConnectFinished();
}

// Shows the note when the running build has one and it is not the build last seen. On a new
// profile the last seen build is empty, so it differs from any numbered build. Nothing is stored
// here: until setWhatsNewLastSeenBuild records the build, the note can come up again after the
// next connection.
void ContentView::releaseNoteCheck()
{
    if (whatsNewSuppressed())
        return;
    const QString build = ReleaseNote::currentBuild();
    if (!ReleaseNote::note(build))
        return;
    if (build != whatsNewLastSeenBuild())
        m_store->setShowWhatsNew(true);
}

// ---- Settings ----

QVariant ContentView::setting(const QString &key, const QVariant &initial) const
{
    const QVariant value = m_store->defaults().value(key);
    // Invalid means the key has no value. A stored false or 0 is valid and is not replaced by the
    // initial value.
    return value.isValid() ? value : initial;
}

// The one place where the settings' signals are emitted, so a value written to Defaults by other
// code is announced just like one from the setters here. Other keys are ignored.
void ContentView::settingDidChange(const QString &key)
{
    if (key == onboardedKey) {
        emit onboardedChanged();
        // The first-run screen gives way to the welcome screen as soon as onboarding is done.
        if (m_store->status().is(LibraryStore::Status::Kind::noLibrary))
            showRoot();
    } else if (key == dupTileSizeKey) {
        emit dupTileSizeChanged();
    } else if (key == featureTourSeenKey) {
        emit featureTourSeenChanged();
    } else if (key == keepEngineOnQuitKey) {
        emit keepEngineOnQuitChanged();
    } else if (key == whatsNewLastSeenBuildKey) {
        emit whatsNewLastSeenBuildChanged();
    } else if (key == whatsNewSuppressedKey) {
        emit whatsNewSuppressedChanged();
    } else if (key == updateNotifiedBuildKey) {
        emit updateNotifiedBuildChanged();
    }
}

double ContentView::dupTileSize() const
{
    return setting(dupTileSizeKey, 200.0).toDouble();
}

void ContentView::setDupTileSize(double value)
{
    m_store->defaults().setValue(dupTileSizeKey, value);
}

// A missing key means false, whatever boolValue would give for it. The tour and release note
// switches follow the same pattern.
bool ContentView::onboarded() const
{
    return m_store->defaults().value(onboardedKey).isValid() && m_store->defaults().boolValue(onboardedKey);
}

void ContentView::setOnboarded(bool value)
{
    m_store->defaults().setValue(onboardedKey, value);
}

bool ContentView::featureTourSeen() const
{
    return m_store->defaults().value(featureTourSeenKey).isValid() && m_store->defaults().boolValue(featureTourSeenKey);
}

void ContentView::setFeatureTourSeen(bool value)
{
    m_store->defaults().setValue(featureTourSeenKey, value);
}

// The other way round from onboarded: a missing key means true, so the engine is kept until the
// user decides otherwise. Only a stored false turns it off.
bool ContentView::keepEngineOnQuit() const
{
    return !m_store->defaults().value(keepEngineOnQuitKey).isValid() || m_store->defaults().boolValue(keepEngineOnQuitKey);
}

void ContentView::setKeepEngineOnQuit(bool value)
{
    m_store->defaults().setValue(keepEngineOnQuitKey, value);
}

QString ContentView::whatsNewLastSeenBuild() const
{
    return setting(whatsNewLastSeenBuildKey, QString()).toString();
}

void ContentView::setWhatsNewLastSeenBuild(const QString &value)
{
    m_store->defaults().setValue(whatsNewLastSeenBuildKey, value);
}

bool ContentView::whatsNewSuppressed() const
{
    return m_store->defaults().value(whatsNewSuppressedKey).isValid()
           && m_store->defaults().boolValue(whatsNewSuppressedKey);
}

void ContentView::setWhatsNewSuppressed(bool value)
{
    m_store->defaults().setValue(whatsNewSuppressedKey, value);
}

// Holds the build as decimal text, the form postConnect compares with. The empty initial value
// equals no number, so a first offer gets through.
QString ContentView::updateNotifiedBuild() const
{
    return setting(updateNotifiedBuildKey, QString()).toString();
}

void ContentView::setUpdateNotifiedBuild(const QString &value)
{
    m_store->defaults().setValue(updateNotifiedBuildKey, value);
}

// ---- View state setters ----

void ContentView::setLayout(Layout value) { assign(m_layout, value, &ContentView::layoutChanged); }
// These setters hand assign the member, the new value and the signal that belongs to it. Writing a
// member directly would leave listeners uninformed.
void ContentView::setFilter(Filter value) { assign(m_filter, value, &ContentView::filterChanged); }
void ContentView::setMinAIRating(double value) { assign(m_minAIRating, value, &ContentView::minAIRatingChanged); }
void ContentView::setMinUserStars(double value) { assign(m_minUserStars, value, &ContentView::minUserStarsChanged); }
void ContentView::setMatchMode(FilterMatch value) { assign(m_matchMode, value, &ContentView::matchModeChanged); }
void ContentView::setCursor(int value)
{
    // The list made up to date first: the photo focused is the one at `value` in the list shown.
    const PhotoRowList &visible = visibleImages();
    // A position outside the list focuses no photo: with 10 rows, both -1 and 10 give nullopt. The
    // cursor itself still takes the value as given.
    m_focusedID = value >= 0 && value < visible.size() ? std::optional<qint64>(visible.factsAt(value).id) : std::nullopt;
    // A position means something only in the list it was taken from, so that list and its scope
    // key are kept with the id. All three are set before the cursor, so that slots of
    // cursorChanged find them up to date.
    m_focusList = visible;
    m_focusScope = m_store->loadedList().shownKey();
    assign(m_cursor, value, &ContentView::cursorChanged);
}
void ContentView::setSelection(const QSet<qint64> &value) { assign(m_selection, value, &ContentView::selectionChanged); }
void ContentView::setSelectionAnchor(std::optional<int> value)
{
    assign(m_selectionAnchor, value, &ContentView::selectionAnchorChanged);
}
void ContentView::setConfirmDelete(bool value) { assign(m_confirmDelete, value, &ContentView::confirmDeleteChanged); }
void ContentView::setShowInspector(bool value) { assign(m_showInspector, value, &ContentView::showInspectorChanged); }
void ContentView::setShowBugReport(bool value) { assign(m_showBugReport, value, &ContentView::showBugReportChanged); }
void ContentView::setBugReportIsCrash(bool value)
{
    assign(m_bugReportIsCrash, value, &ContentView::bugReportIsCrashChanged);
}
void ContentView::setShowCrashPrompt(bool value)
{
    assign(m_showCrashPrompt, value, &ContentView::showCrashPromptChanged);
}
void ContentView::setShowJobs(bool value) { assign(m_showJobs, value, &ContentView::showJobsChanged); }
void ContentView::setShowEngineControls(bool value)
{
    assign(m_showEngineControls, value, &ContentView::showEngineControlsChanged);
}
void ContentView::setShowLoupe(bool value) { assign(m_showLoupe, value, &ContentView::showLoupeChanged); }
void ContentView::setOpenGroupID(const std::optional<QString> &value)
{
    assign(m_openGroupID, value, &ContentView::openGroupIDChanged);
}
void ContentView::setOpenPersonID(std::optional<qint64> value)
{
    assign(m_openPersonID, value, &ContentView::openPersonIDChanged);
}
void ContentView::setSearchText(const QString &value) { assign(m_searchText, value, &ContentView::searchTextChanged); }
void ContentView::setSearching(bool value) { assign(m_searching, value, &ContentView::searchingChanged); }
void ContentView::setBanner(const std::optional<QString> &value)
{
    // Clearing the banner takes no stamp from the store; only a text counts as a notice.
    if (!value) {
        assign(m_banner, value, &ContentView::bannerChanged);
        return;
    }
    // Bypasses assign on purpose: repeating the same text still gets a fresh stamp and emits
    // bannerChanged, so a second identical notice counts as new. The stamp is taken before the
    // signal, so listeners see the one that belongs to this text.
    m_banner = value;
    m_bannerStamp = m_store->stampNotice();
    emit bannerChanged();
}
void ContentView::setHideDuplicates(bool value)
{
    assign(m_hideDuplicates, value, &ContentView::hideDuplicatesChanged);
}
void ContentView::setOnlyEdited(bool value) { assign(m_onlyEdited, value, &ContentView::onlyEditedChanged); }
void ContentView::setTileSize(double value) { assign(m_tileSize, value, &ContentView::tileSizeChanged); }
void ContentView::setLastReviewedGroupID(const std::optional<QString> &value)
{
    assign(m_lastReviewedGroupID, value, &ContentView::lastReviewedGroupIDChanged);
}
void ContentView::setSavingSmart(bool value) { assign(m_savingSmart, value, &ContentView::savingSmartChanged); }
void ContentView::setSmartNameDraft(const QString &value)
{
    assign(m_smartNameDraft, value, &ContentView::smartNameDraftChanged);
}
void ContentView::setLoadingFilters(bool value)
{
    assign(m_loadingFilters, value, &ContentView::loadingFiltersChanged);
}

#include "moc_ContentView.cpp"
