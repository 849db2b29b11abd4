/*
 * Builds a scrolling column for a multi-photo selection and turns its buttons into store calls.
 * setItems() feeds the list and refresh() derives the texts and the enabled state from m_items and
 * m_working. The status buttons go straight to decide(), while the trash button first goes through
 * setConfirmTrash(), whose message box leads to moveToTrash() on the destructive answer. Both
 * coroutines take a library ticket and set m_working before they suspend. Once resumed they check
 * that the view still exists, clear the flag, and stop before onDone if the ticket has been
 * superseded.
 */
#include "views/inspector/BatchInspector.h"

#include "store/LibraryStore.h"
#include "store/MessageBoard.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/inspector/InspectorTexts.h"

#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

BatchInspector::BatchInspector(LibraryStore *store, std::function<void()> onDone, QWidget *parent)
    : QWidget(parent), m_store(store), m_onDone(std::move(onDone)), m_heading(new QLabel(this)),
      m_summary(new QLabel(this))
{
    setObjectName(QStringLiteral("BatchInspector"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // The content widget follows the viewport's width, so with the horizontal bar off the
    // word-wrapped labels break into more lines instead of being cut at the right.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    scroll->setWidget(content);

    // The two labels are made in the initialiser list, before the scrolled content exists, so they
    // start as children of this widget and move over here.
    m_heading->setParent(content);
    QFont headingFont = font();
    headingFont.setPointSizeF(headingFont.pointSizeF() + 2);
    headingFont.setWeight(QFont::DemiBold);
    m_heading->setFont(headingFont);
    column->addWidget(m_heading);
    m_summary->setParent(content);
    m_summary->setObjectName(QStringLiteral("batchSummary"));
    m_summary->setWordWrap(true);
    TextStyle::apply(m_summary, TextStyle::Font::callout);
    TextStyle::makeSecondary(m_summary);
    column->addWidget(m_summary);

    auto *caption = new QLabel(QStringLiteral("SET STATUS"), content);
    TextStyle::apply(caption, TextStyle::Font::caption2, true);
    TextStyle::makeSecondary(caption);
    column->addWidget(caption);
    m_keep = addStatusButton(column, QStringLiteral("Keep"), QStringLiteral("checkmark.circle"), SystemColor::green());
    m_reject = addStatusButton(column, QStringLiteral("Reject"), QStringLiteral("xmark.circle"), SystemColor::red());
    m_clear = addStatusButton(column, QStringLiteral("Clear decision"), QStringLiteral("arrow.uturn.backward"),
                              palette().color(QPalette::PlaceholderText));
    // The strings are what the store receives, not what the buttons say: "Reject" sends "delete".
    // That still goes through setDecision(); trashPhotos() is reached from the trash button alone.
    connect(m_keep, &QPushButton::clicked, this, [this] { decide(QStringLiteral("keep")); });
    connect(m_reject, &QPushButton::clicked, this, [this] { decide(QStringLiteral("delete")); });
    connect(m_clear, &QPushButton::clicked, this, [this] { decide(QString()); });

    auto *line = new QFrame(content);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);

    m_trash = new QPushButton(content);
    m_trash->setObjectName(QStringLiteral("batchTrash"));
    m_trash->setIcon(SystemSymbol::icon(QStringLiteral("trash")));
    m_trash->setMinimumHeight(32);
    QPalette destructive = m_trash->palette();
    destructive.setColor(QPalette::ButtonText, SystemColor::red());
    m_trash->setPalette(destructive);
    connect(m_trash, &QPushButton::clicked, this, [this] { setConfirmTrash(true); });
    column->addWidget(m_trash);
    auto *note = new QLabel(QStringLiteral("Trash moves the originals to the system Trash (recoverable). Korimbel never "
                                           "permanently deletes them."),
                            content);
    note->setWordWrap(true);
    TextStyle::apply(note, TextStyle::Font::caption);
    TextStyle::makeSecondary(note);
    column->addWidget(note);
    column->addStretch(1);
    // Has to come after the four buttons are made: their pointers have no initial value and
    // refresh() uses them all. It also gives the heading and the trash button their first text.
    refresh();
}

QPushButton *BatchInspector::addStatusButton(QVBoxLayout *column, const QString &title, const QString &symbol,
                                             const QColor &tint)
{
    // The column was constructed on the content widget, so parentWidget() yields that widget and
    // the button scrolls with the rest.
    auto *button = new QPushButton(SystemSymbol::icon(symbol), title, column->parentWidget());
    // Blanks are dropped from the title to form the object name: "Clear decision" gives
    // "batchCleardecision". Changing a title therefore changes the name the button is found by.
    button->setObjectName(QStringLiteral("batch") + QString(title).remove(u' '));
    button->setMinimumHeight(32);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 10px; color: %1; }").arg(tint.name()));
    column->addWidget(button);
    return button;
}

QString BatchInspector::confirmationTitle(qsizetype count)
{
    return QStringLiteral("Move %1 photo(s) to the Trash?").arg(count);
}

QString BatchInspector::trashButtonText(qsizetype count)
{
    return QStringLiteral("Move %1 to Trash").arg(count);
}

QString BatchInspector::confirmationMessage()
{
    return QStringLiteral("These move to the Trash and can be recovered. Originals are never permanently deleted by Korimbel.");
}

void BatchInspector::setItems(const QList<ImageItem> &items)
{
    // An equal list causes no repaint. An empty first list returns here too, as the constructor
    // has already shown the empty state.
    if (items == m_items)
        return;
    m_items = items;
    refresh();
}

void BatchInspector::refresh()
{
    m_heading->setText(QStringLiteral("%1 selected").arg(m_items.size()));
    const QString summary = InspectorTexts::batchSummary(m_items);
    m_summary->setText(summary);
    m_summary->setVisible(!summary.isEmpty());
    m_trash->setText(trashButtonText(m_items.size()));
    // The enabled state depends on m_working and not on the number of items, so setWorking() calls
    // refresh() to lock and unlock the buttons.
    for (QPushButton *button : {m_keep, m_reject, m_clear, m_trash})
        button->setEnabled(!m_working);
}

void BatchInspector::setWorking(bool value)
{
    m_working = value;
    refresh();
}

// m_confirmTrash says whether the question is open. Setting true opens the box, setting false
// closes it as if cancelled, and the equality check keeps a second box from opening over the
// first.
void BatchInspector::setConfirmTrash(bool value)
{
    if (m_confirmTrash == value)
        return;
    m_confirmTrash = value;
    if (!value) {
        // The pointer turns null when the box deletes itself, so a question that has already been
        // answered is not closed again.
        if (m_confirmation)
            m_confirmation->close();
        return;
    }
    const qsizetype count = m_items.size();
    auto *box = new QMessageBox(QMessageBox::Warning, confirmationTitle(count), confirmationTitle(count),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("batchTrashConfirmation"));
    box->setInformativeText(confirmationMessage());
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *move = box->addButton(trashButtonText(count), QMessageBox::DestructiveRole);
    move->setObjectName(QStringLiteral("confirmBatchTrash"));
    box->addButton(QMessageBox::Cancel);
    // Return picks Cancel, so the move needs a deliberate choice of the other button.
    box->setDefaultButton(QMessageBox::Cancel);
    m_confirmation = box;
    // The clicked button is compared because the move button is a custom one, without a standard
    // result code to test. Escape, Cancel and close() all give something other than move. The flag
    // is reset first, so the question can be asked again later.
    connect(box, &QMessageBox::finished, this, [this, box, move] {
        const bool confirmed = box->clickedButton() == move;
        m_confirmTrash = false;
        if (confirmed)
            moveToTrash();
    });
    // Returns at once; the answer arrives through finished(), with no nested event loop.
    box->open();
}

// An action keeps its own copy of what it needs: it runs to its end whatever happens to the
// selection. But onDone holds the inspector that made this view: once the view is gone (the
// window closed), or another library opened, the action ends quietly without it.
QCoro::Task<> BatchInspector::decide(QString decision)
{
    const QPointer<BatchInspector> self(this);
    LibraryStore *const store = m_store;
    const std::function<void()> onDone = m_onDone;
    QList<qint64> ids;
    for (const ImageItem &item : std::as_const(m_items))
        ids.append(item.id);
    // Nothing suspends between this test and setWorking(true), so a second click cannot start an
    // overlapping action.
    if (!store || m_working)
        co_return;
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    setWorking(true);
    co_await store->setDecision(ids, decision, 0);
    if (!self)
        co_return;
    // Comes before the ticket test, so the buttons unlock even when another library has been
    // opened meanwhile.
    setWorking(false);
    if (ticket.superseded())
        co_return;
    if (onDone)
        onDone();
}

QCoro::Task<> BatchInspector::moveToTrash()
{
    const QPointer<BatchInspector> self(this);
    LibraryStore *const store = m_store;
    const std::function<void()> onDone = m_onDone;
    // The report function is copied along with the items, since setTrashReport() may replace the
    // member while the move is under way.
    const TrashReport report = m_trashReport;
    const QList<ImageItem> items = m_items;
    if (!store || m_working)
        co_return;
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    setWorking(true);
    const TrashOutcome outcome = co_await store->trashPhotos(items);
    if (!self)
        co_return;
    setWorking(false);
    if (ticket.superseded())
        co_return;
    // Files that stayed where they were are said; the move alone needs no word.
    if (report && (!outcome.pending.isEmpty() || !outcome.failed.isEmpty() || !outcome.originalsLeft.isEmpty()))
        store->report(MessageBoard::Action::trash, report(outcome));
    // Runs after a partial move as well, once the files left behind have been reported.
    if (onDone)
        onDone();
}

#include "moc_BatchInspector.cpp"
