#include "app/DetailColumn.h"

#include "app/ContentView.h"
#include "app/CountsBar.h"
#include "app/FilterBar.h"
#include "app/InspectorPane.h"
#include "app/MessageLine.h"
#include "app/RejectsTrash.h"
#include "app/SearchResultsView.h"
#include "store/LibraryStore.h"
#include "views/browse/LoupeView.h"
#include "views/browse/OverviewView.h"
#include "views/browse/ReviewerView.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QLabel>
#include <QSplitter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Photos per page of the reviewer.
constexpr int detailReviewerPerPage = 3;

} // namespace

DetailColumn::DetailColumn(LibraryStore *store, ContentView *content, QWidget *parent)
    : QWidget(parent), m_store(store), m_content(content), m_filterBar(new FilterBar(store, content, this)),
      m_countsBar(new CountsBar(store, content, this)), m_body(new QWidget(this)), m_stack(new QStackedLayout(m_body)),
      m_grid(new OverviewView(store, CullBindings::of(content), m_body)),
      m_reviewer(new ReviewerView(store, CullBindings::of(content), m_body)),
      m_results(new SearchResultsView(store, content, m_body)), m_rejectsTrash(new RejectsTrash(store, content, this)),
      m_deleteButton(new QToolButton(this)), m_messageLine(new MessageLine(store, content, this)),
      m_outdated(makeOutdatedEngineBanner()), m_split(new QSplitter(Qt::Horizontal, this)),
      m_inspector(new InspectorPane(
          {[content](const ImageItem &photo) { content->openPhoto(photo); },
           [content](qint64 person) { content->openPerson(person); },
           [content](const QString &group) { content->openGroup(group); }, [content] { content->clearSelection(); }},
          m_split))
{
    setObjectName(QStringLiteral("DetailColumn"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_outdated);
    auto *controls = new QVBoxLayout;
    controls->setContentsMargins(10, 8, 10, 6);
    controls->setSpacing(6);
    controls->addWidget(m_filterBar);
    auto *countsRow = new QHBoxLayout;
    countsRow->setSpacing(10);
    countsRow->addWidget(m_countsBar, 1);
    m_deleteButton->setObjectName(QStringLiteral("deleteRejects"));
    m_deleteButton->setIcon(SystemSymbol::icon(QStringLiteral("trash")));
    m_deleteButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_deleteButton->setToolTip(QStringLiteral("Move the rejected photos to the Trash"));
    countsRow->addWidget(m_deleteButton);
    controls->addLayout(countsRow);
    column->addLayout(controls);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    m_split->setObjectName(QStringLiteral("inspectorSplit"));
    m_split->addWidget(m_body);
    m_split->addWidget(m_inspector);
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 0);
    m_split->setCollapsible(0, false);
    m_split->setCollapsible(1, true);
    column->addWidget(m_split, 1);
    column->addWidget(m_messageLine);
    m_body->installEventFilter(this);

    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_reviewer);
    m_stack->addWidget(m_grid);
    m_stack->addWidget(m_results);

    m_grid->setTileSize(content->tileSize());
    m_grid->setOnPreview([content] { content->setShowLoupe(true); });
    m_reviewer->setPerPage(detailReviewerPerPage);
    m_reviewer->setOnPreview([content] { content->setShowLoupe(true); });
    // At either end of the list the arrows simply stay.
    m_reviewer->setOnBoundary([](int) { return false; });

    connect(content, &ContentView::visibleImagesChanged, this, &DetailColumn::itemsDidChange);
    connect(content, &ContentView::tileSizeChanged, m_grid, [this] { m_grid->setTileSize(m_content->tileSize()); });
    connect(content, &ContentView::layoutChanged, this, &DetailColumn::pageDidChange);
    connect(content, &ContentView::searchingChanged, this, &DetailColumn::pageDidChange);
    connect(content, &ContentView::showLoupeChanged, this, &DetailColumn::loupeDidChange);
    connect(m_deleteButton, &QToolButton::clicked, content, [content] { content->setConfirmDelete(true); });
    connect(store, &LibraryStore::statsChanged, this, &DetailColumn::updateDeleteButton);
    connect(m_rejectsTrash, &RejectsTrash::runningChanged, this, &DetailColumn::updateDeleteButton);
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
    itemsDidChange();
    pageDidChange();
    loupeDidChange();
    showInspectorDidChange();
    updateInspector();
    updateDeleteButton();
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
    const int total = qMax(sizes.value(0) + sizes.value(1), InspectorPane::idealWidth * 3);
    if (m_content->showInspector()) {
        m_inspector->setVisible(true);
        if (m_split->sizes().value(1) == 0)
            m_split->setSizes({total - InspectorPane::idealWidth, InspectorPane::idealWidth});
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
    if (m_inspectorUpdatePending)
        return;
    m_inspectorUpdatePending = true;
    QTimer::singleShot(0, this, &DetailColumn::updateInspector);
}

void DetailColumn::updateInspector()
{
    m_inspectorUpdatePending = false;
    const std::optional<ImageItem> item =
        m_store->duplicatesActive() ? m_store->duplicateInspectorItem() : m_content->focusedItem();
    m_inspector->setInputs(item, m_content->inspectorSelection());
}

void DetailColumn::updateDeleteButton()
{
    const qint64 rejects = m_store->stats().rejects;
    m_deleteButton->setText(RejectsTrash::deleteButtonText(rejects));
    m_deleteButton->setEnabled(rejects != 0 && !m_rejectsTrash->running());
}

void DetailColumn::confirmDeleteDidChange()
{
    if (!m_content->confirmDelete()) {
        if (m_confirmation)
            m_confirmation->close();
        return;
    }
    if (m_confirmation)
        return;
    const qint64 rejects = m_store->stats().rejects;
    auto *box = new QMessageBox(QMessageBox::Warning, RejectsTrash::confirmationTitle(rejects),
                                RejectsTrash::confirmationTitle(rejects), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("trashConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setInformativeText(RejectsTrash::confirmationMessage());
    QPushButton *move = box->addButton(RejectsTrash::confirmationButton(rejects), QMessageBox::DestructiveRole);
    move->setObjectName(QStringLiteral("moveToTrash"));
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(qobject_cast<QPushButton *>(box->button(QMessageBox::Cancel)));
    const QPointer<ContentView> content(m_content);
    const QPointer<RejectsTrash> trash(m_rejectsTrash);
    connect(box, &QMessageBox::finished, this, [box, move, content, trash] {
        const bool confirmed = box->clickedButton() == move;
        if (content)
            content->setConfirmDelete(false);
        if (confirmed && trash)
            trash->run();
    });
    m_confirmation = box;
    box->open();
}

bool DetailColumn::showsSearchResults() const
{
    return m_stack->currentWidget() == m_results;
}

QWidget *DetailColumn::currentPage() const
{
    if (m_content->searching())
        return m_results;
    return m_content->layout() == ContentView::Layout::cull ? static_cast<QWidget *>(m_reviewer) : m_grid;
}

void DetailColumn::itemsDidChange()
{
    // Told once per turn however many inputs changed; only the views in use take the list.
    const QList<ImageItem> items = m_content->visibleImageList();
    if (m_content->searching()) {
        m_results->refresh();
    } else if (m_content->layout() == ContentView::Layout::cull) {
        m_reviewer->setItems(items);
    } else {
        m_grid->setItems(items);
    }
    if (m_loupe)
        m_loupe->setItems(items);
}

void DetailColumn::pageDidChange()
{
    QWidget *shown = currentPage();
    if (m_stack->currentWidget() != shown) {
        itemsDidChange();
        m_stack->setCurrentWidget(shown);
    }
    // Typing in the filter bar (the search field above all) keeps its focus.
    const QWidget *focused = QApplication::focusWidget();
    if (!m_loupe && !(focused && m_filterBar->isAncestorOf(focused)))
        shown->setFocus(Qt::OtherFocusReason);
}

void DetailColumn::loupeDidChange()
{
    if (!m_content->showLoupe()) {
        if (m_loupe) {
            // It may be closing itself from one of its own key presses or its close button.
            LoupeView *closing = m_loupe;
            m_loupe = nullptr;
            closing->hide();
            closing->deleteLater();
            if (QWidget *shown = m_stack->currentWidget())
                shown->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    if (m_loupe)
        return;
    // Over the content, not one of the stack's pages.
    auto *loupe = new LoupeView(m_store, CullBindings::of(m_content), m_body);
    loupe->setItems(m_content->visibleImageList());
    ContentView *content = m_content;
    loupe->setOnClose([content] { content->setShowLoupe(false); });
    loupe->setGeometry(m_body->rect());
    loupe->show();
    loupe->raise();
    loupe->setFocus(Qt::OtherFocusReason);
    m_loupe = loupe;
}

bool DetailColumn::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_body && event->type() == QEvent::Resize && m_loupe)
        m_loupe->setGeometry(m_body->rect());
    return QWidget::eventFilter(watched, event);
}
