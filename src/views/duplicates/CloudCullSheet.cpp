/*
 * Shows a modal sheet where the user picks what happens to the duplicates held in Apple Photos,
 * runs that choice through the store and reports the outcome. A click on a row changes m_mode; the
 * action button calls run, which hands the work to the runTask coroutine, and the Result that
 * comes back is shown by showResult. refresh redraws title, marks and button from the store's
 * identifiers, m_mode and m_busy, so a change to those shows once it runs. The sheet may be gone
 * before the store finishes, which is why the coroutine holds it through a QPointer.
 */
#include "views/duplicates/CloudCullSheet.h"

#include "store/PhotosCuller.h"
#include "views/common/BusyIndicator.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The three arg calls fill %1 to %3, and %4 stays in the text for the caller to fill with the
// frame's object name. The name keeps the style off the labels inside, since QLabel is a QFrame
// too and would match a bare QFrame selector.
QString roundedBox(const QColor &fill, int radius, int padding)
{
    return QStringLiteral("QFrame#%4 { background: %1; border-radius: %2px; padding: %3px; }")
        .arg(fill.name(QColor::HexArgb))
        .arg(radius)
        .arg(padding);
}

} // namespace

CloudCullSheet::CloudCullSheet(LibraryStore *store, QWidget *parent)
    : QDialog(parent), m_store(store), m_title(new QLabel(this)), m_warning(new QLabel(this)),
      m_resultBox(new QFrame(this)), m_resultSymbol(new QLabel(m_resultBox)), m_resultText(new QLabel(m_resultBox)),
      m_close(new QPushButton(QStringLiteral("Close"), this)), m_action(new QPushButton(this)),
      m_progress(new BusyIndicator(14, m_action))
{
    setObjectName(QStringLiteral("CloudCullSheet"));
    setWindowModality(Qt::WindowModal);
    // With the width fixed, wrapped text can change the height alone, also when showResult calls
    // adjustSize.
    setFixedWidth(sheetWidth);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto *cloud = new QLabel(this);
    const int cloudSide = QFontMetrics(TextStyle::font(TextStyle::Font::title2)).height();
    cloud->setPixmap(SystemSymbol::pixmap(QStringLiteral("icloud"), cloudSide, TextStyle::tintColor(this), devicePixelRatioF()));
    titleRow->addWidget(cloud);
    TextStyle::apply(m_title, TextStyle::Font::title3, true);
    titleRow->addWidget(m_title, 1);
    column->addLayout(titleRow);

    auto *warningBox = new QFrame(this);
    warningBox->setObjectName(QStringLiteral("warningBox"));
    warningBox->setStyleSheet(roundedBox(SystemColor::withOpacity(SystemColor::orange(), 0.12), 10, 0)
                                  .arg(QStringLiteral("warningBox")));
    auto *warningRow = new QHBoxLayout(warningBox);
    warningRow->setContentsMargins(12, 12, 12, 12);
    warningRow->setSpacing(10);
    auto *warningSymbol = new QLabel(warningBox);
    warningSymbol->setPixmap(SystemSymbol::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 18,
                                                  SystemColor::orange(), devicePixelRatioF()));
    warningRow->addWidget(warningSymbol, 0, Qt::AlignTop);
    // The label was made in the initialiser list, before this box existed, so it moves to its real
    // parent here.
    m_warning->setParent(warningBox);
    m_warning->setTextFormat(Qt::RichText);
    m_warning->setWordWrap(true);
    m_warning->setText(QStringLiteral(
        "These photos live in <b>Apple Photos / iCloud</b>, not just in Korimbel. Korimbel will <b>never delete them on "
        "its own</b> \u2014 pick what should happen below, and review carefully before continuing."));
    warningRow->addWidget(m_warning, 1);
    column->addWidget(warningBox);

    auto *modes = new QVBoxLayout;
    modes->setSpacing(10);
    // One row per mode, in the store's order. A plain widget has no click signal, so the sheet
    // filters each row's events. m_rows ties a mode to its row and m_rowMarks a row to its mark,
    // which stays blank until refresh draws it.
    for (const Mode mode : LibraryStore::allCloudDeleteModes) {
        auto *row = new QWidget(this);
        row->setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto *mark = new QLabel(row);
        line->addWidget(mark, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new QLabel(rowTitle(mode), row);
        QFont medium = title->font();
        medium.setWeight(QFont::Medium);
        title->setFont(medium);
        auto *explanation = new QLabel(LibraryStore::cloudDeleteModeText(mode), row);
        explanation->setWordWrap(true);
        TextStyle::apply(explanation, TextStyle::Font::caption);
        TextStyle::makeSecondary(explanation);
        texts->addWidget(title);
        texts->addWidget(explanation);
        line->addLayout(texts, 1);
        row->installEventFilter(this);
        m_rows.append({mode, row});
        m_rowMarks.insert(row, mark);
        modes->addWidget(row);
    }
    column->addLayout(modes);

    m_resultBox->setObjectName(QStringLiteral("resultBox"));
    QColor quaternary = palette().color(QPalette::WindowText);
    quaternary.setAlphaF(0.07f);
    m_resultBox->setStyleSheet(roundedBox(quaternary, 8, 0).arg(QStringLiteral("resultBox")));
    auto *resultRow = new QHBoxLayout(m_resultBox);
    resultRow->setContentsMargins(10, 10, 10, 10);
    resultRow->setSpacing(8);
    resultRow->addWidget(m_resultSymbol, 0, Qt::AlignTop);
    m_resultText->setWordWrap(true);
    m_resultText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TextStyle::apply(m_resultText, TextStyle::Font::callout);
    resultRow->addWidget(m_resultText, 1);
    // Hidden until a run has ended, so the layout keeps no room for it.
    m_resultBox->hide();
    column->addWidget(m_resultBox);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Push buttons in a dialog are auto-default, and a focused one takes Enter over from the
    // default button. Close opts out so that Enter stays with the action.
    m_close->setAutoDefault(false);
    buttons->addWidget(m_close);
    m_action->setDefault(true);
    // This layout belongs to the button itself, so the spinner sits centred inside it, where
    // refresh blanks the label during a run.
    auto *inside = new QHBoxLayout(m_action);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(m_progress, 0, Qt::AlignCenter);
    m_progress->hide();
    buttons->addWidget(m_action);
    column->addLayout(buttons);

    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_action, &QPushButton::clicked, this, &CloudCullSheet::run);
    // The identifiers can change while the sheet is open, so the count and the button follow the
    // store. With this as receiver, the connections end with the sheet.
    connect(store, &LibraryStore::dupGroupsChanged, this, &CloudCullSheet::refresh);
    connect(store, &LibraryStore::dupScopeKeyChanged, this, &CloudCullSheet::refresh);
    connect(store, &LibraryStore::collectionsChanged, this, &CloudCullSheet::refresh);
    // Has to come after the rows, marks and button are built, as it touches them all.
    refresh();
}

// A count of 1 gives "Handle 1 Apple Photos duplicate"; 0 and 3 both end in "duplicates".
QString CloudCullSheet::titleText(qsizetype count)
{
    return QStringLiteral("Handle %1 Apple Photos duplicate%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString CloudCullSheet::rowTitle(Mode mode)
{
    switch (mode) {
    case Mode::album:
        return QStringLiteral("Move to a review album");
    case Mode::systemDelete:
        return QStringLiteral("Flag for deletion in iCloud");
    case Mode::report:
        return QStringLiteral("Just give me a report");
    }
    return {};
}

QString CloudCullSheet::actionLabel(Mode mode)
{
    switch (mode) {
    case Mode::album:
        return QStringLiteral("Add to album");
    case Mode::systemDelete:
        return QStringLiteral("Continue in Photos\u2026");
    case Mode::report:
        return QStringLiteral("Save report\u2026");
    }
    return {};
}

// An error wins over the mode and the counts. The wording follows the mode stored in the result,
// not m_mode, because the user may have clicked another row during the run.
QString CloudCullSheet::resultMessage(const Result &result)
{
    if (result.error)
        return QStringLiteral("Couldn't complete: ") + *result.error;
    switch (result.mode) {
    case Mode::album: {
        QString text = QStringLiteral("Added %1 of %2 to \u201C%3\u201D in Apple Photos.")
                           .arg(result.matched)
                           .arg(result.total)
                           .arg(PhotosCuller::reviewAlbumTitle);
        // With 3 matched, 2 missing and a total of 5, the text reads "Added 3 of 5" and then "2
        // were no longer found."; with none missing, the second sentence is left out.
        if (result.missing >= 1)
            text += QStringLiteral(" %1 were no longer found.").arg(result.missing);
        return text;
    }
    case Mode::systemDelete:
        if (result.matched < 1)
            return QStringLiteral("No matching photos were found in Apple Photos.");
        return QStringLiteral("Asked Photos to delete %1 of %2. Confirm in the Photos dialog; they go to Recently Deleted "
                              "for 30 days.")
            .arg(result.matched)
            .arg(result.total);
    case Mode::report:
        // Checked before the total is used, so a number is quoted for a saved report alone.
        if (!result.reportSaved)
            return QStringLiteral("Report not saved.");
        return QStringLiteral("Saved a report of %1 duplicate%2. No photos were changed.")
            .arg(result.total)
            .arg(result.total == 1 ? QString() : QStringLiteral("s"));
    }
    return {};
}

QString CloudCullSheet::resultSymbol(const Result &result)
{
    return result.error ? QStringLiteral("xmark.octagon.fill") : QStringLiteral("checkmark.circle.fill");
}

// Tests the same field as resultSymbol, so colour and symbol agree.
QColor CloudCullSheet::resultColor(const Result &result)
{
    return result.error ? SystemColor::red() : SystemColor::green();
}

// Searches m_rows in order and gives null for a mode that has no row.
QWidget *CloudCullSheet::modeRow(Mode mode) const
{
    for (const auto &[rowMode, row] : m_rows) {
        if (rowMode == mode)
            return row;
    }
    return nullptr;
}

void CloudCullSheet::setMode(Mode mode)
{
    // Choosing the current mode again needs no redraw. A change during a run is accepted: runTask
    // works on its own copy of the mode, and refresh keeps the button blank while m_busy is set.
    if (m_mode == mode)
        return;
    m_mode = mode;
    refresh();
}

bool CloudCullSheet::eventFilter(QObject *watched, QEvent *event)
{
    // A left release on a row selects its mode and ends the event there; other events go on to
    // QDialog. Releases over the labels arrive too, because a QLabel with plain text leaves mouse
    // events to its parent.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        for (const auto &[mode, row] : m_rows) {
            if (row == watched) {
                setMode(mode);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CloudCullSheet::refresh()
{
    const qsizetype count = m_store->applePhotosIdentifiers().size();
    m_title->setText(titleText(count));
    setWindowTitle(m_title->text());
    const int side = QFontMetrics(font()).height();
    for (const auto &[mode, row] : m_rows) {
        const bool chosen = mode == m_mode;
        QColor secondary = palette().color(QPalette::WindowText);
        // The same 0.62 that makeSecondary uses, set by hand because the mark is a pixmap and
        // takes no palette colour.
        secondary.setAlphaF(0.62f);
        m_rowMarks.value(row)->setPixmap(SystemSymbol::pixmap(chosen ? QStringLiteral("largecircle.fill.circle")
                                                                     : QStringLiteral("circle"),
                                                              side, chosen ? SystemColor::accent(this) : secondary,
                                                              devicePixelRatioF()));
    }
    m_action->setText(m_busy ? QString() : actionLabel(m_mode));
    m_progress->setVisible(m_busy);
    // Off during a run and when there is nothing to handle; run tests both again for itself.
    m_action->setEnabled(!m_busy && count > 0);
}

void CloudCullSheet::showResult()
{
    if (!m_result) {
        m_resultBox->hide();
        return;
    }
    m_resultText->setText(resultMessage(*m_result));
    const int side = QFontMetrics(m_resultText->font()).height();
    m_resultSymbol->setPixmap(
        SystemSymbol::pixmap(resultSymbol(*m_result), side, resultColor(*m_result), devicePixelRatioF()));
    m_resultBox->show();
    // The box adds height, so the window is fitted to its content again.
    adjustSize();
}

void CloudCullSheet::run()
{
    if (m_busy || m_store->applePhotosIdentifiers().isEmpty())
        return;
    // Set before the coroutine starts, because a QCoro task runs inside the call until it first
    // suspends. The guard above then turns away a second run.
    m_busy = true;
    // refresh is about to blank the label, which would let the button shrink. Its present width is
    // held as the minimum until runTask sets that back to 0.
    if (m_action->width() > 0)
        m_action->setMinimumWidth(m_action->width());
    refresh();
    // Nothing awaits the returned task; a QCoro task keeps running after its handle is dropped.
    runTask(QPointer<CloudCullSheet>(this), m_store, m_mode);
}

// Sheet, store and mode come in as arguments because the coroutine keeps its copies of them across
// the wait, during which the sheet may be deleted. The store is a bare pointer and has to outlive
// the wait.
QCoro::Task<> CloudCullSheet::runTask(QPointer<CloudCullSheet> sheet, LibraryStore *store, Mode mode)
{
    // The sheet is about the duplicates of the library and scope it was opened for: once either
    // changes, it closes without a result.
    const LibraryStore::LibraryTicket ticket = store->duplicatesTicket();
    std::optional<Result> result;
    try {
        result = co_await store->cullApplePhotosDuplicates(mode);
    } catch (const std::exception &error) {
        // A thrown error becomes an ordinary Result, so failure takes the same path below as
        // success: the busy state ends and the message is shown.
        Result failed;
        failed.mode = mode;
        failed.error = QString::fromUtf8(error.what());
        result = failed;
    }
    // Has to be the first step after the wait, since the lines below use the sheet. The QPointer
    // is null once the sheet is destroyed.
    if (!sheet)
        co_return; // closed meanwhile: the store has reported in its own way
    sheet->m_busy = false;
    // The ticket dates from before the wait, so it can tell that the library or scope has changed
    // since.
    if (ticket.superseded()) {
        sheet->reject();
        co_return;
    }
    // Lifts the width held by run before refresh puts the label back, so the button can fit the
    // label of a mode chosen meanwhile.
    sheet->m_action->setMinimumWidth(0);
    // Stored before showResult, which hides the box when m_result is empty.
    sheet->m_result = result;
    sheet->refresh();
    sheet->showResult();
}

#include "moc_CloudCullSheet.cpp"
