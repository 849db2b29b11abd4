/*
 * Assembles the column of controls, photo pages and inspector, and keeps it in step with the store
 * and the content view. The constructor builds the children in a fixed order, connects the
 * signals, then applies the starting state. Requests to show the inspector or to confirm a
 * deletion are held as state on the content view, and the widgets follow it. Changes that affect
 * the inspector share one pending flag, so a burst of them ends in a single update. Page changes
 * move the keyboard focus unless the user is typing elsewhere.
 */
#include "app/DetailColumn.h"

#include "app/ActionBar.h"
#include "app/ContentView.h"
#include "app/CountsBar.h"
#include "app/FilterBar.h"
#include "app/InspectorPane.h"
#include "app/LayoutPicker.h"
#include "app/MainContent.h"
#include "app/MessageLine.h"
#include "app/PhotoSizeControl.h"
#include "app/RejectsTrash.h"
#include "app/SearchResultsView.h"
#include "store/LibraryStore.h"
#include "views/browse/LoupeView.h"
#include "views/common/FlowLayout.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/sidebar/SidebarTreeView.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QLabel>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

// Members are initialized in the order the class declares them, and several depend on it:
// ActionBar receives m_rejectsTrash, the banner reads m_store, and InspectorPane takes m_split as
// its parent. Moving a field in the class could hand one of them an unset pointer. The lambdas
// send the inspector's requests back to the content view.
DetailColumn::DetailColumn(LibraryStore *store, ContentView *content, QWidget *parent)
    : QWidget(parent), m_store(store), m_content(content), m_filterBar(new FilterBar(store, content, this)),
      m_countsBar(new CountsBar(store, content, this)), m_main(nullptr),
      m_rejectsTrash(new RejectsTrash(store, content, this)),
      m_layoutPicker(new LayoutPicker(store, content, this)), m_photoSize(new PhotoSizeControl(store, content, this)),
      m_actionBar(new ActionBar(store, content, m_rejectsTrash, this)), m_messageLine(new MessageLine(store, content, this)),
      m_outdated(makeOutdatedEngineBanner()), m_split(new QSplitter(Qt::Horizontal, this)),
      m_inspector(new InspectorPane(
          store, {[content](const ImageItem &photo) { content->openPhoto(photo); },
           [content](qint64 person) { content->openPerson(person); },
           [content](const QString &group) { content->openGroup(group); }, [content] { content->clearSelection(); }},
          m_split))
{
    setObjectName(QStringLiteral("DetailColumn"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_outdated);
    // The controls: the layout, photo size and action bar wrapping beside the counts, then the
    // filters.
    auto *controls = new QVBoxLayout;
    controls->setContentsMargins(8, 8, 8, 8);
    controls->setSpacing(8);
    auto *firstRow = new QHBoxLayout;
    firstRow->setSpacing(12);
    auto *tools = new QWidget(this);
    tools->setObjectName(QStringLiteral("controlsRow"));
    auto *flow = new FlowLayout(tools, 10, 8);
    flow->addWidget(m_layoutPicker);
    flow->addWidget(m_photoSize);
    flow->addWidget(m_actionBar);
    QSizePolicy wrapping(QSizePolicy::Preferred, QSizePolicy::Preferred);
    wrapping.setHorizontalStretch(1);
    // Ties the height to the width, so the layout can give the tools more height when a narrow
    // window wraps them onto further rows.
    wrapping.setHeightForWidth(true);
    tools->setSizePolicy(wrapping);
    firstRow->addWidget(tools, 1, Qt::AlignTop);
    TextStyle::apply(m_countsBar, TextStyle::Font::callout);
    // Level with the picker's text, on the first row of the wrapping controls.
    m_countsBar->setFixedHeight(m_layoutPicker->sizeHint().height());
    firstRow->addWidget(m_countsBar, 0, Qt::AlignTop);
    controls->addLayout(firstRow);
    controls->addWidget(m_filterBar);
    column->addLayout(controls);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    m_split->setObjectName(QStringLiteral("inspectorSplit"));
    // Built here rather than in the initializer list because m_main is declared before m_split,
    // which must exist to be its parent. Adding it first gives it index 0 and the inspector index
    // 1, the positions that the sizes() readers below count on.
    m_main = new MainContent(store, content, m_split);
    m_split->addWidget(m_main);
    m_split->addWidget(m_inspector);
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 0);
    m_split->setCollapsible(0, false);
    m_split->setCollapsible(1, true);
    column->addWidget(m_split, 1);
    column->addWidget(m_messageLine);

    connect(m_main, &MainContent::pageChanged, this, &DetailColumn::pageDidChange);
    // The filters give way while the duplicate review is shown.
    connect(store, &LibraryStore::duplicatesActiveChanged, this,
            [this] { m_filterBar->setVisible(!m_store->duplicatesActive()); });
    // The signals report later changes only, so the starting visibility is set by hand, here and
    // for the banner below.
    m_filterBar->setVisible(!store->duplicatesActive());
    connect(content, &ContentView::confirmDeleteChanged, this, &DetailColumn::confirmDeleteDidChange);
    connect(m_split, &QSplitter::splitterMoved, this, &DetailColumn::splitterDidMove);
    connect(content, &ContentView::showInspectorChanged, this, &DetailColumn::showInspectorDidChange);
    connect(store, &LibraryStore::engineOutdatedChanged, this, [this] { m_outdated->setVisible(m_store->engineOutdated()); });
    m_outdated->setVisible(store->engineOutdated());
    // The inspector's inputs are worked out once per turn, however many of them changed.
    for (auto changed : {&ContentView::visibleImagesChanged, &ContentView::cursorChanged, &ContentView::selectionChanged,
                         &ContentView::layoutChanged, &ContentView::searchingChanged, &ContentView::openPersonIDChanged})
        connect(content, changed, this, &DetailColumn::scheduleInspectorUpdate);
    connect(store, &LibraryStore::duplicatesActiveChanged, this, &DetailColumn::scheduleInspectorUpdate);
    connect(store, &LibraryStore::duplicateInspectorItemChanged, this, &DetailColumn::scheduleInspectorUpdate);
    // A frame beside the focused photo may change while the shown list stays the same (it is
    // filtered out): the inspector's siblings follow the loaded photos.
    connect(store, &LibraryStore::imagesChanged, this, &DetailColumn::scheduleInspectorUpdate);
    // Applies the current state through the handlers that later signals use. updateInspector is
    // called directly, so a shown inspector has its inputs before the event loop runs, and a
    // confirmation already requested opens at once.
    showInspectorDidChange();
    updateInspector();
    confirmDeleteDidChange();
}

QWidget *DetailColumn::makeOutdatedEngineBanner()
{
    auto *strip = new QFrame(this);
    strip->setObjectName(QStringLiteral("outdatedEngineBanner"));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    auto *symbol = new QLabel(strip);
    symbol->setPixmap(SystemSymbol::pixmap(QStringLiteral("exclamationmark.arrow.triangle.2.circlepath"), 14,
                                           SystemColor::orange(), devicePixelRatioF()));
    row->addWidget(symbol);
    auto *text = new QLabel(QStringLiteral("The engine is running an older build than this app."), strip);
    TextStyle::apply(text, TextStyle::Font::callout);
    row->addWidget(text);
    row->addStretch(1);
    auto *restart = new QPushButton(QStringLiteral("Restart Engine"), strip);
    restart->setObjectName(QStringLiteral("restartEngine"));
    // Becomes null when the store is destroyed, so a later click does nothing.
    const QPointer<LibraryStore> store(m_store);
    connect(restart, &QPushButton::clicked, strip, [store] {
        if (store)
            store->restartEngine();
    });
    row->addWidget(restart);
    return strip;
}

void DetailColumn::showInspectorDidChange()
{
    const QList<int> sizes = m_split->sizes();
    // A splitter that has not been laid out can report zero widths. The floor of three ideal
    // widths still gives a usable split: with both at 0, the photos get two ideal widths and the
    // inspector one. An inspector that comes back with a width of its own keeps it.
    const int total = qMax(sizes.value(0) + sizes.value(1), InspectorPane::idealWidth * 3);
    if (m_content->showInspector()) {
        m_inspector->setVisible(true);
        if (m_split->sizes().value(1) == 0)
            m_split->setSizes({total - InspectorPane::idealWidth, InspectorPane::idealWidth});
        // What changed while it was hidden.
        scheduleInspectorUpdate();
    } else {
        m_inspector->setVisible(false);
    }
}

void DetailColumn::splitterDidMove()
{
    // The user dragged the inspector shut, or open again.
    m_content->setShowInspector(m_split->sizes().value(1) > 0);
}

void DetailColumn::scheduleInspectorUpdate()
{
    // The first request in a turn queues the update and the rest return here: a cursor change and
    // a selection change in the same turn cost one update.
    if (m_inspectorUpdatePending)
        return;
    m_inspectorUpdatePending = true;
    QTimer::singleShot(0, this, &DetailColumn::updateInspector);
}

void DetailColumn::updateInspector()
{
    // Cleared before the early return below. If it stayed set while the inspector was hidden,
    // scheduleInspectorUpdate would refuse every later request and the inspector would not catch
    // up when shown.
    m_inspectorUpdatePending = false;
    // A hidden inspector follows nothing (it would ask the engine for photos nobody sees); it
    // catches up when it is shown again.
    if (!m_content->showInspector())
        return;
    const std::optional<ImageItem> item =
        m_store->duplicatesActive() ? m_store->duplicateInspectorItem() : m_content->focusedItem();
    m_inspector->setInputs(item, m_content->inspectorSelection());
}

QToolButton *DetailColumn::deleteButton() const
{
    return m_actionBar->deleteButton();
}

void DetailColumn::confirmDeleteDidChange()
{
    if (!m_content->confirmDelete()) {
        // The request was withdrawn, so an open box is closed. m_confirmation is a QPointer and
        // turns null once the box deletes itself, which lets the next request open a new one.
        if (m_confirmation)
            m_confirmation->close();
        return;
    }
    if (m_confirmation)
        return;
    // Read once, so the title and the button are given the same count even if the stats change
    // while the box is open.
    const qint64 rejects = m_store->stats().rejects;
    auto *box = new QMessageBox(QMessageBox::Warning, RejectsTrash::confirmationTitle(rejects),
                                RejectsTrash::confirmationTitle(rejects), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("trashConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setInformativeText(RejectsTrash::confirmationMessage());
    // Wide enough that the explanation reads as two lines, not a narrow column.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 380px; }"));
    QPushButton *move = box->addButton(RejectsTrash::confirmationButton(rejects), QMessageBox::DestructiveRole);
    move->setObjectName(QStringLiteral("moveToTrash"));
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(qobject_cast<QPushButton *>(box->button(QMessageBox::Cancel)));
    const QPointer<ContentView> content(m_content);
    const QPointer<RejectsTrash> trash(m_rejectsTrash);
    connect(box, &QMessageBox::finished, this, [box, move, content, trash] {
        // The choice is read before the flag is lowered, since that can lead back into
        // confirmDeleteDidChange, which closes the box. Any ending other than the move button
        // leaves confirmed false, and the trash is not run.
        const bool confirmed = box->clickedButton() == move;
        if (content)
            content->setConfirmDelete(false);
        if (confirmed && trash)
            trash->run();
    });
    m_confirmation = box;
    box->open();
}

OverviewView *DetailColumn::grid() const
{
    return m_main->grid();
}

ReviewerView *DetailColumn::reviewer() const
{
    return m_main->reviewer();
}

SearchResultsView *DetailColumn::searchResults() const
{
    return m_main->searchResults();
}

LoupeView *DetailColumn::loupe() const
{
    return m_main->loupe();
}

bool DetailColumn::showsSearchResults() const
{
    return m_main->page() == MainContent::Page::search;
}

void DetailColumn::takeKeys()
{
    // Unlike pageDidChange, this moves the focus even away from a field being typed in.
    if (QWidget *shown = m_main->currentWidget())
        shown->setFocus(Qt::OtherFocusReason);
}

void DetailColumn::pageDidChange()
{
    QWidget *shown = m_main->currentWidget();
    // Typing in the filter bar (the search field above all) keeps its focus, and so does the
    // sidebar while the user walks its rows with the keys; the loupe takes it.
    const QWidget *focused = QApplication::focusWidget();
    const auto *sidebarList = qobject_cast<const SidebarTreeView *>(focused);
    // With nothing focused, typing is false and the page takes the focus. A focused sidebar list
    // counts only while keyboardInUse() holds. For example, with the search field focused, a
    // change to the grid leaves the focus there, but a loupe takes it.
    const bool typing = focused && (m_filterBar->isAncestorOf(focused) || (sidebarList && sidebarList->keyboardInUse()));
    if (shown && (m_main->loupe() || !typing))
        shown->setFocus(Qt::OtherFocusReason);
}

#include "moc_DetailColumn.cpp"
