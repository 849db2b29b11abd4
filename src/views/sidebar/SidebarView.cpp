/*
 * Assembles the sidebar column and links its list to the store, the settings and the sheets.
 * Choosing a row goes through setSelection to the store, and the store's change signals come back
 * through syncSelection, so the highlight shows what the store holds and not what was clicked.
 * Section order and vision model follow the same loop through Defaults and settingDidChange. Menu
 * and button work either calls the store or sets a pending value for a sheet, and the tasks that
 * wait for an answer check that the view and the library are still the ones they began with before
 * they set one.
 */
#include "views/sidebar/SidebarView.h"

#include "core/Defaults.h"
#include "engine/EngineClient.h"
#include "platform/FolderPhotoLibrary.h"
#include "store/LibraryStore.h"
#include "views/common/Popover.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/sidebar/ApplePhotosProgress.h"
#include "views/sidebar/FilePicker.h"
#include "views/sidebar/SectionOrder.h"
#include "views/sidebar/SidebarActions.h"
#include "views/sidebar/SidebarDelegate.h"
#include "views/sidebar/SidebarDialogs.h"
#include "views/sidebar/SidebarImport.h"
#include "views/sidebar/SidebarJobsFooter.h"
#include "views/sidebar/SidebarMenus.h"
#include "views/sidebar/SidebarModel.h"
#include "views/sidebar/SidebarTreeView.h"

#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Values are stored and compared under these exact strings; with another key a saved setting would
// no longer be found.
const QString visionModelKey = QStringLiteral("visionModel");
const QString sectionOrderKey = QStringLiteral("sidebarSectionOrder");

// Returns a copy, so the caller's value stays valid if the store replaces its list meanwhile. The
// first match wins, and an id that is gone gives none.
template <class Item>
std::optional<Item> findByID(const QList<Item> &items, qint64 id)
{
    for (const Item &item : items)
        if (item.id == id)
            return item;
    return std::nullopt;
}

} // namespace

QString SidebarView::AIThemeTarget::identity() const
{
    // The prefix keeps the two kinds apart when their ids are equal: collection 7 gives "c7" and
    // smart collection 7 gives "s7".
    if (const auto *collection = std::get_if<PhotoCollection>(&target))
        return u'c' + QString::number(collection->id);
    return u's' + QString::number(std::get<SmartCollection>(target).id);
}

void SidebarView::registerDefaults(Defaults &defaults)
{
    defaults.registerDefaults({
        {visionModelKey, QStringLiteral("qwen2.5vl:7b")},
        {sectionOrderKey, SectionOrder::defaultRaw},
    });
}

SidebarView::SidebarView(LibraryStore *store, std::function<void(const SmartCollection &)> onApplySmart,
                         std::function<void()> onSaveSmart, QWidget *parent)
    : QWidget(parent), m_store(store), m_onApplySmart(std::move(onApplySmart)), m_onSaveSmart(std::move(onSaveSmart)),
      m_actions(std::make_unique<SidebarActions>(store)), m_filePicker(std::make_shared<DialogFilePicker>(store->defaults()))
{
    setObjectName(QStringLiteral("SidebarView"));
    setMinimumWidth(220);
    // Comes before the first read of a setting, which is sectionOrder() just below.
    registerDefaults(store->defaults());

    m_model = new SidebarModel(store, this);
    // The order is set before the list exists, so the list starts with the sections in place.
    m_model->setSectionOrder(sectionOrder());
    m_list = new SidebarTreeView(this, m_model, this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_list, 1);
    // The Clouds section's import progress sits under the list: the list's rows are one height.
    m_applePhotosProgress = new ApplePhotosProgress(store, this);
    column->addWidget(m_applePhotosProgress);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    m_footer = new SidebarJobsFooter(store, *m_actions, this);
    column->addWidget(m_footer);
    // "Add Source…": a folder, or a folder of the photo library, to import.
    auto *addSourceRow = new QHBoxLayout;
    addSourceRow->setContentsMargins(8, 8, 8, 8);
    m_addSource = new QToolButton(this);
    m_addSource->setObjectName(QStringLiteral("addSource"));
    m_addSource->setText(QStringLiteral("Add Source\u2026"));
    m_addSource->setIcon(SystemSymbol::icon(QStringLiteral("plus")));
    m_addSource->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addSource->setPopupMode(QToolButton::InstantPopup);
    m_addSource->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_addSource->setMinimumHeight(30);
    auto *addSourceMenu = new QMenu(m_addSource);
    addSourceMenu->addAction(SystemSymbol::icon(QStringLiteral("folder")), QStringLiteral("Folder\u2026"), this,
                             &SidebarView::chooseImportFolder);
    addSourceMenu->addAction(SystemSymbol::icon(QStringLiteral("photo.stack")), QStringLiteral("Apple Photos Library\u2026"), this,
                             &SidebarView::chooseApplePhotosLibrary);
    m_addSource->setMenu(addSourceMenu);
    addSourceRow->addWidget(m_addSource);
    column->addLayout(addSourceRow);

    // The section order lives in this view's settings, so the actions get a callback for a moved
    // header and handle the rest of the drop with the store.
    connect(m_model, &SidebarModel::dropAccepted, this, [this](const SidebarDrop &drop) {
        m_actions->perform(drop, [this](const QString &dragged, const QString &target) { saveSectionOrder(dragged, target); });
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        // contextMenu returns null for rows without a menu and for empty space. The position is in
        // viewport coordinates, hence the mapping through the viewport.
        if (QMenu *menu = contextMenu(m_list->indexAt(position)))
            menu->popup(m_list->viewport()->mapToGlobal(position));
    });
    connect(&store->defaults(), &Defaults::changed, this, &SidebarView::settingDidChange);
    connect(this, &SidebarView::infoSectionChanged, this, &SidebarView::showInfoPopover);
    // Lets code open rows by changing a set, as beginNewCollection does. When the change came from
    // the list itself, its rows already match and applyExpansion finds nothing to do.
    for (auto changed : {&SidebarView::expandedCollectionsChanged, &SidebarView::expandedAlbumsChanged,
                         &SidebarView::collapsedDupesChanged})
        connect(this, changed, m_list, [this] { m_list->applyExpansion(); });

    // The highlighted row follows the store's scope, whoever changed it.
    for (auto changed : {&LibraryStore::selectedCollectionIDChanged, &LibraryStore::selectedAlbumIDChanged,
                         &LibraryStore::activeSmartCollectionIDChanged, &LibraryStore::duplicatesActiveChanged,
                         &LibraryStore::dupScopeKeyChanged})
        connect(store, changed, this, [this] { syncSelection(); });
    connect(m_model, &SidebarModel::refreshed, this, [this] {
        // A refresh keeps the scroll position; only a change of scope brings its row into view.
        const int scroll = m_list->verticalScrollBar()->value();
        syncSelection();
        m_list->verticalScrollBar()->setValue(scroll);
    });
    // The store may have had a scope before these connections existed, so the first highlight is
    // set by hand.
    syncSelection();
    m_dialogs = new SidebarDialogs(this);
}

// Defined here, where SidebarActions is a complete type, as the unique_ptr holding it needs for
// its deletion.
SidebarView::~SidebarView() = default;

void SidebarView::setFilePicker(std::shared_ptr<FilePicker> picker)
{
    m_filePicker = std::move(picker);
}

// ---- Selection ----

std::optional<SidebarItem> SidebarView::selection() const
{
    // The order of these checks decides which scope wins when the store holds several: duplicates,
    // then album, then smart collection, then collection. All Photos is what remains when none is
    // set.
    if (m_store->duplicatesActive())
        return m_store->dupScopeKey() == u"all" ? SidebarItem::duplicates() : SidebarItem::duplicateScope(m_store->dupScopeKey());
    if (const auto &album = m_store->selectedAlbumID())
        return SidebarItem::album(*album);
    // An active smart collection has no selection value. Returning none hides a collection that is
    // still selected beneath it, and syncSelection then clears the highlight.
    if (m_store->activeSmartCollectionID())
        return std::nullopt;
    if (const auto &collection = m_store->selectedCollectionID())
        return SidebarItem::collection(*collection);
    return SidebarItem::allPhotos();
}

void SidebarView::setSelection(const std::optional<SidebarItem> &item)
{
    // None means a row that carries no scope, not a wish to clear the scope, so the store is left
    // alone.
    if (!item)
        return;
    switch (item->kind) {
    case SidebarItem::Kind::allPhotos:
        m_store->selectCollection(std::nullopt);
        break;
    case SidebarItem::Kind::collection:
        m_store->selectCollection(item->id);
        break;
    case SidebarItem::Kind::album:
        m_store->selectAlbum(item->id);
        break;
    case SidebarItem::Kind::duplicates:
        showDuplicates(QStringLiteral("all"));
        break;
    case SidebarItem::Kind::duplicateScope:
        showDuplicates(item->scopeKey);
        break;
    case SidebarItem::Kind::smart:
        break; // only the row's own click applies it
    }
    // The store may keep its scope (an album that is gone): the list shows what it holds.
    syncSelection();
}

void SidebarView::syncSelection()
{
    if (!m_list)
        return; // still being built
    // While this is up, the tree's selectionChanged ignores the changes made below; otherwise the
    // highlight would be reported back as a choice.
    m_syncingSelection = true;
    QItemSelectionModel *selection = m_list->selectionModel();
    const std::optional<SidebarItem> item = this->selection();
    const QModelIndex index = item ? m_model->indexFor(*item) : QModelIndex();
    if (index.isValid()) {
        // Selects only when the highlight differs, so repeated calls send no selection signals.
        if (!selection->isSelected(index) || selection->selectedIndexes().size() != 1)
            selection->select(index, QItemSelectionModel::ClearAndSelect);
        // The keyboard may rest on a header or a button; only a row of another scope gives way.
        const QModelIndex current = selection->currentIndex();
        // itemAt gives none for a header or a button, so a valid current index there fails the
        // test and the keyboard position stays.
        if (current != index && (!current.isValid() || m_model->itemAt(current)))
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else if (selection->hasSelection()) {
        // Clears the highlight but keeps the current index, so arrow keys go on from the same row.
        selection->clearSelection();
    }
    m_syncingSelection = false;
}

void SidebarView::applySmart(const SmartCollection &smart) const
{
    // Calling an empty std::function throws, so a view made without the callback does nothing
    // here.
    if (m_onApplySmart)
        m_onApplySmart(smart);
}

void SidebarView::saveSmart() const
{
    if (m_onSaveSmart)
        m_onSaveSmart();
}

void SidebarView::rowActivated(const QModelIndex &index)
{
    using Kind = SidebarModel::RowKind;
    switch (m_model->kind(index)) {
    case Kind::smart:
        // The row holds just an id, and the collection is looked up in the store at the moment of
        // the click. If it has gone since, nothing happens.
        if (const auto smart = findByID(m_store->smartCollections(), index.data(SidebarModel::IDRole).toLongLong()))
            applySmart(*smart);
        return;
    case Kind::button:
        switch (SidebarModel::Button(index.data(SidebarModel::ButtonRole).toInt())) {
        case SidebarModel::Button::newCollection:
            beginNewCollection(std::nullopt);
            return;
        case SidebarModel::Button::newAlbum:
            beginNewAlbum(std::nullopt);
            return;
        case SidebarModel::Button::saveSmart:
            saveSmart();
            return;
        case SidebarModel::Button::applePhotos:
            // The button does nothing while an import runs, so no folder is asked for that could
            // not be used.
            if (!m_store->isApplePhotosImportActive())
                chooseApplePhotosWorkingFolder();
            return;
        }
        return;
    default:
        return;
    }
}

// Builds a new menu for the row's current entry in the store. The result is null for headers,
// buttons, duplicates and All Photos, and for an entry that no longer exists, so callers must
// check it.
QMenu *SidebarView::contextMenu(const QModelIndex &index)
{
    if (!index.isValid())
        return nullptr;
    const qint64 id = index.data(SidebarModel::IDRole).toLongLong();
    switch (m_model->kind(index)) {
    case SidebarModel::RowKind::collection:
        if (const auto collection = findByID(m_store->collections(), id))
            return SidebarMenus::collectionContextMenu(*this, *collection, this);
        return nullptr;
    case SidebarModel::RowKind::album:
        if (const auto album = findByID(m_store->albums(), id))
            return SidebarMenus::albumContextMenu(*this, *album, this);
        return nullptr;
    case SidebarModel::RowKind::smart:
        if (const auto smart = findByID(m_store->smartCollections(), id))
            return SidebarMenus::smartCollectionContextMenu(*this, *smart, this);
        return nullptr;
    default:
        return nullptr;
    }
}

// ---- Sections ----

QString SidebarView::sectionOrderRaw() const
{
    return m_store->defaults().stringValue(sectionOrderKey);
}

QStringList SidebarView::sectionOrder() const
{
    return SectionOrder::sectionOrder(sectionOrderRaw());
}

void SidebarView::saveSectionOrder(const QString &dragged, const QString &target)
{
    // Only writes the setting. The model is reordered when Defaults reports the change to
    // settingDidChange, the same way as for a change made elsewhere.
    m_store->defaults().setValue(sectionOrderKey, SectionOrder::saveSectionOrder(sectionOrderRaw(), dragged, target));
}

QString SidebarView::visionModel() const
{
    return m_store->defaults().stringValue(visionModelKey);
}

void SidebarView::setVisionModel(const QString &value)
{
    m_store->defaults().setValue(visionModelKey, value);
}

void SidebarView::settingDidChange(const QString &key)
{
    // Every change of a setting arrives here, and keys other than these two are ignored.
    if (key == sectionOrderKey) {
        m_model->setSectionOrder(sectionOrder());
        emit sectionOrderRawChanged();
    } else if (key == visionModelKey) {
        emit visionModelChanged();
    }
}

void SidebarView::toggleInfo(const QString &section)
{
    // A second click on the same info button closes its popover; a click on another header's
    // button switches straight to that section.
    if (m_infoSection == section)
        setInfoSection(std::nullopt);
    else
        setInfoSection(section);
}

// Runs on each change of the info section and brings the popover into line with it: the old one
// goes first, then a new one opens if a section is set and both its text and its header row exist.
void SidebarView::showInfoPopover()
{
    if (m_infoPopover) {
        Popover *old = m_infoPopover;
        // Cleared before hiding, so that the closed handler below no longer recognises this
        // popover as the current one. Otherwise, on a switch from one section to another, closing
        // the first could reset the state that belongs to the second.
        m_infoPopover = nullptr;
        old->hide();
        old->deleteLater();
    }
    if (!m_infoSection)
        return;
    const std::optional<SectionOrder::Info> info = SectionOrder::sectionInfo(*m_infoSection);
    const QModelIndex header = m_model->sectionIndex(*m_infoSection);
    if (!info || !header.isValid())
        return;

    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(8);
    auto *title = new QLabel(info->title, content);
    TextStyle::apply(title, TextStyle::Font::headline);
    auto *text = new QLabel(info->text, content);
    TextStyle::apply(text, TextStyle::Font::callout);
    TextStyle::makeSecondary(text);
    text->setWordWrap(true);
    stack->addWidget(title);
    stack->addWidget(text);
    content->setFixedWidth(290);

    // The popover points at the header's info button: a small stand-in widget sits over it.
    QStyleOptionViewItem option;
    option.rect = m_list->visualRect(header);
    // A child of the viewport, because visualRect gives viewport coordinates. It lets mouse events
    // through, so the info button beneath still takes clicks.
    auto *anchor = new QWidget(m_list->viewport());
    anchor->setGeometry(SidebarDelegate::infoButtonRect(option, header));
    anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    anchor->show();

    auto *popover = new Popover(this);
    popover->setContent(content);
    m_infoPopover = popover;
    // Copied, since m_infoSection may name another section by the time the popover closes.
    const QString section = *m_infoSection;
    connect(popover, &Popover::closed, this, [this, popover, anchor, section] {
        anchor->deleteLater();
        // True when the popover was closed by itself rather than replaced. The anchor is removed
        // in both cases, the popover and the section state only in this one.
        if (m_infoPopover == popover) {
            m_infoPopover = nullptr;
            popover->deleteLater();
            // Resetting the section leads back into showInfoPopover, which then finds neither a
            // popover nor a section and returns.
            if (m_infoSection == section)
                setInfoSection(std::nullopt);
        }
    });
    popover->showAnchored(anchor);
    // Beside the button, on its trailing side, where the header's list has room.
    const QRect button(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    // Six pixels to the right and centred on the button: with a right edge of 200, a centre at 100
    // and a popover 80 high, it starts at 206, 60.
    QPoint at(button.right() + 6, button.center().y() - popover->height() / 2);
    if (const QScreen *screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // std::clamp needs its upper bound to be no less than the lower one. For a popover taller
        // than the screen, say 700 on an area from 0 to 599, the bound would be -101; the max
        // makes it 0 and the popover starts at the top edge.
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - popover->height())));
        // Without room on the right, Popover::placement chooses the spot and replaces both
        // coordinates.
        if (at.x() + popover->width() > area.right())
            at = Popover::placement(button, popover->size(), area);
    }
    popover->move(at);
}

// ---- Prompts and menu work ----

void SidebarView::beginNewCollection(std::optional<qint64> parent)
{
    // Parent and draft are set before the creating flag goes up, so whatever reacts to the flag
    // finds them ready and no name is left over from an earlier prompt.
    setCreateParentID(parent);
    setCreateDraft(QString());
    setCreatingCollection(true);
    if (parent) {
        // Opens the parent so that the new collection will be visible below it. The change signal
        // of the set makes the list follow.
        QSet<qint64> expanded = m_expandedCollections;
        expanded.insert(*parent);
        setExpandedCollections(expanded);
    }
}

void SidebarView::beginNewAlbum(std::optional<qint64> parent)
{
    // Same order as for collections: parent and empty draft first, then the flag.
    setCreateAlbumParentID(parent);
    setAlbumDraft(QString());
    setCreatingAlbum(true);
    if (parent) {
        QSet<qint64> expanded = m_expandedAlbums;
        expanded.insert(*parent);
        setExpandedAlbums(expanded);
    }
}

void SidebarView::showDuplicates(const QString &scope)
{
    m_store->showDuplicates(scope);
}

// Builds the scope key from the id, so collection 12 is shown under "c12".
void SidebarView::findDuplicatesInCollection(const PhotoCollection &collection)
{
    // The collection's duplicates are on screen before its scan starts.
    showDuplicates(u'c' + QString::number(collection.id));
    m_store->startDuplicateScan(collection.id);
}

// One picker serves two menu actions: flatten puts the folder's photos straight into the
// collection, otherwise the folder becomes a sub-collection. Cancelling the picker changes
// nothing.
void SidebarView::chooseFolderForCollection(qint64 collectionID, bool flatten)
{
    const QString prompt = flatten ? QStringLiteral("Add Photos") : QStringLiteral("Add Sub-collection");
    const QString message = flatten ? QStringLiteral("Choose a folder; its photos are added directly into this collection.")
                                    : QStringLiteral("Choose a folder; it's added as a sub-collection (subfolders nested).");
    const std::optional<QString> folder = m_filePicker->chooseFolder(this, prompt, message);
    if (!folder)
        return;
    m_store->addFolders(*folder, collectionID, flatten);
}

void SidebarView::chooseImportFolder()
{
    const std::optional<QString> folder = m_filePicker->chooseFolder(
        this, QStringLiteral("Add Source"), QStringLiteral("Choose a folder of photos to import. Subfolders become collections."));
    if (!folder)
        return;
    // Each value gets a fresh id, so choosing the same folder twice still counts as a new value
    // and opens the sheet again.
    PendingImport import;
    import.path = *folder;
    setPendingImport(import);
}

void SidebarView::chooseApplePhotosLibrary()
{
    // The photo library here is a folder: the panel opens at its root and takes any folder.
    const std::optional<QString> folder = m_filePicker->chooseFolder(
        this, QStringLiteral("Add Library"),
        QStringLiteral("Choose an Apple Photos library. Its original photos are indexed; albums are not imported."),
        FolderPhotoLibrary::defaultRoot());
    if (!folder)
        return;
    PendingImport import;
    import.path = *folder;
    // From here on the library takes the same route as a plain folder, as a pending import with a
    // path.
    setPendingImport(import);
}

void SidebarView::chooseApplePhotosWorkingFolder()
{
    const std::optional<QString> folder = m_filePicker->chooseFolder(
        this, QStringLiteral("Choose Folder"),
        QStringLiteral("Choose a folder for Korimbel to keep working copies of your Apple Photos originals (iCloud photos "
                       "download as needed). Pick a drive with enough space."),
        {}, true);
    // Only records the folder; the import itself begins in startApplePhotosImport. Cancelling
    // leaves an earlier pending value as it was.
    if (folder)
        setPendingAppleExport(*folder);
}

void SidebarView::startApplePhotosImport(const QString &folder)
{
    setPendingAppleExport(std::nullopt);
    // The store ignores it while an import runs.
    m_store->importFromApplePhotos(folder);
}

void SidebarView::startImport(const PendingImport &import, const ImportChoices &choices)
{
    setPendingImport(std::nullopt);
    SidebarImport::importTask(m_store, import.path, choices);
}

void SidebarView::backUpAlbum(const Album &album)
{
    // The task starts running at once and goes on after its handle is dropped. It takes the album
    // by value, because the caller's reference may be gone before the engine answers.
    backUpAlbumTask(this, album);
}

// The backup sheet opens for the photos read in the library open now; once another one opens,
// their ids would name other photos there, and no sheet opens.
QCoro::Task<> SidebarView::backUpAlbumTask(QPointer<SidebarView> self, Album album)
{
    // Taken before the wait, so that the check afterwards can tell whether another library was
    // opened in between.
    const LibraryStore::LibraryTicket ticket = self->m_store->libraryTicket();
    QList<qint64> ids;
    try {
        const EngineClient engine(self->m_store->engineBaseURL());
        ids = co_await engine.albumFileIDs(album.id);
    } catch (const std::exception &) {
        // the sheet opens with no photos
    }
    // The view may have been destroyed during the wait; the QPointer is then null and must be
    // tested before any use.
    if (!self || ticket.superseded())
        co_return;
    BackupTarget target;
    target.name = album.name;
    target.scope = BackupScope::ofFiles(ids);
    self->setBackupTarget(target);
}

void SidebarView::backUpSmartCollection(const SmartCollection &smart)
{
    backUpSmartTask(this, smart);
}

QCoro::Task<> SidebarView::backUpSmartTask(QPointer<SidebarView> self, SmartCollection smart)
{
    LibraryStore *const store = self->m_store;
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    // Resolves the smart collection to a fixed list of photo ids, so the backup covers what
    // matches now and not what may match later.
    const QList<qint64> ids = co_await store->imageIDs(smart);
    // The same two checks as for an album: the view must still exist and the library must be the
    // one the ids were read from.
    if (!self || ticket.superseded())
        co_return;
    BackupTarget target;
    target.name = smart.name;
    target.scope = BackupScope::ofFiles(ids);
    self->setBackupTarget(target);
}

void SidebarView::deleteSmartCollection(const SmartCollection &smart)
{
    // The task is given the store and not the view, so a sidebar that closes meanwhile does not
    // keep the list from being reloaded.
    deleteSmartTask(m_store, smart.id);
}

QCoro::Task<> SidebarView::deleteSmartTask(QPointer<LibraryStore> store, qint64 id)
{
    if (!store)
        co_return;
    // The ticket ties the reload to the library the collection was deleted from; once another one
    // is open, its list is left alone.
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    try {
        const EngineClient engine(store->engineBaseURL());
        // The client is a local of the coroutine, so it lives on until the wait is over.
        co_await engine.deleteSmartCollection(id);
    } catch (const std::exception &) {
        // the reload shows whether it went
    }
    // A failed reload empties the list until the next good one.
    if (!ticket.superseded())
        co_await store->reloadSmartCollections();
}

void SidebarView::runAI(const AIThemeTarget &target)
{
    runAITask(this, target);
}

QCoro::Task<> SidebarView::runAITask(QPointer<SidebarView> self, AIThemeTarget target)
{
    const QPointer<LibraryStore> store(self->m_store);
    // The callback may run after a wait, so it holds its own copy of the target and a guarded
    // pointer to the view. If the view is gone by then, it does nothing.
    const std::function<void()> present = [self, target] {
        if (self)
            self->setAIThemeTarget(target);
    };
    co_await store->ensureOllamaInstalled(present);
}

#include "moc_SidebarView.cpp"
