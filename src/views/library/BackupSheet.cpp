/*
 * Drives a backup dialog that is either idle (estimate, choice of mode, buttons) or busy (progress
 * bar). Showing it starts estimateTask(), whose result lands in m_estimate and m_loadFailed;
 * refresh() derives the visible widgets from these, m_mode and m_busy. Choosing a folder sets
 * m_busy and starts backupTask(), which clears it and finishes the sheet. The store's signals only
 * redraw the progress. Both tasks are static and hold QPointers, so the dialog may be destroyed
 * while they wait.
 */
#include "views/library/BackupSheet.h"

#include "views/common/Formatters.h"
#include "views/common/TextStyle.h"
#include "views/library/BackupOptionRow.h"
#include "views/library/ProgressBarFill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QShowEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Takes the place of a size while there is no estimate.
const QString noSize = QStringLiteral("\u2014");

} // namespace

BackupSheet::BackupSheet(LibraryStore &store, QString scopeName, LibraryStore::BackupScope scope,
                         std::function<void()> onDone, LibraryStore::BackupMode mode, QWidget *parent)
    : QDialog(parent), m_store(store), m_scopeName(std::move(scopeName)), m_scope(std::move(scope)),
      m_onDone(std::move(onDone)), m_chooseFolder(dialogFolderChooser(this, store.defaults())), m_mode(mode)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Back Up"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(16);
    // Ties the dialog to the layout's size hint, so it grows and shrinks as refresh() swaps the
    // busy row for the idle part or hides the option rows.
    root->setSizeConstraint(QLayout::SetFixedSize);
    auto *title = new QLabel(QStringLiteral("Back up \u201C%1\u201D").arg(m_scopeName), this);
    // Keeps a scope name that contains markup from being rendered as rich text.
    title->setTextFormat(Qt::PlainText);
    TextStyle::apply(title, TextStyle::Font::title3, true);
    title->setFixedWidth(440);
    root->addWidget(title);

    m_busyRow = new QWidget(this);
    auto *busyLayout = new QHBoxLayout(m_busyRow);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    busyLayout->setSpacing(10);
    m_busyBar = new QProgressBar(m_busyRow);
    m_busyBar->setTextVisible(false);
    m_busyBar->setFixedWidth(120);
    m_busyBar->setMaximumHeight(10);
    auto *busyText = new QLabel(QStringLiteral("Backing up\u2026"), m_busyRow);
    TextStyle::makeSecondary(busyText);
    busyLayout->addWidget(m_busyBar);
    busyLayout->addWidget(busyText);
    busyLayout->addStretch();
    root->addWidget(m_busyRow);

    m_idle = new QWidget(this);
    m_idle->setFixedWidth(440);
    auto *idle = new QVBoxLayout(m_idle);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(16);
    m_status = new QLabel(m_idle);
    m_status->setWordWrap(true);
    TextStyle::makeSecondary(m_status);
    idle->addWidget(m_status);
    m_caption = new QLabel(m_idle);
    TextStyle::apply(m_caption, TextStyle::Font::caption);
    TextStyle::makeSecondary(m_caption);
    idle->addWidget(m_caption);
    m_originalsRow = new BackupOptionRow(m_idle);
    m_cachedRow = new BackupOptionRow(m_idle);
    idle->addWidget(m_originalsRow);
    idle->addWidget(m_cachedRow);
    // The rows do not mark themselves on a click; setMode() goes through refresh(), which sets
    // both marks from m_mode and so keeps exactly one of them on.
    connect(m_originalsRow, &QAbstractButton::clicked, this, [this] { setMode(LibraryStore::BackupMode::originals); });
    connect(m_cachedRow, &QAbstractButton::clicked, this, [this] { setMode(LibraryStore::BackupMode::cached); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"), m_idle);
    cancelButton->setAutoDefault(false);
    m_backUpButton = new QPushButton(QStringLiteral("Choose Folder && Back Up\u2026"), m_idle);
    m_backUpButton->setAutoDefault(false);
    // Prominent: the accent colour, but no Return shortcut.
    QPalette prominent = m_backUpButton->palette();
    prominent.setColor(QPalette::Button, prominent.color(QPalette::Highlight));
    prominent.setColor(QPalette::ButtonText, prominent.color(QPalette::HighlightedText));
    m_backUpButton->setPalette(prominent);
    buttons->addWidget(cancelButton);
    buttons->addWidget(m_backUpButton);
    idle->addLayout(buttons);
    root->addWidget(m_idle);
    connect(cancelButton, &QPushButton::clicked, this, &BackupSheet::cancel);
    connect(m_backUpButton, &QPushButton::clicked, this, &BackupSheet::chooseFolderAndBackUp);

    // busyProgress() reads both the cloud download and the job list, so a change in either has to
    // redraw the bar.
    connect(&m_store, &LibraryStore::cloudDownloadChanged, this, &BackupSheet::refreshBusyProgress);
    connect(&m_store, &LibraryStore::jobsChanged, this, &BackupSheet::refreshBusyProgress);
    connect(&m_store, &LibraryStore::activeJobChanged, this, &BackupSheet::refreshBusyProgress);
    refresh();
}

QString BackupSheet::originalsTitle(const std::optional<BackupEstimate> &estimate)
{
    // The title names iCloud only when every photo is there: 12 of 12 does, 5 of 12 leaves it to
    // the subtitle to give the number. The test for more than 0 keeps an empty scope, where 0
    // equals 0, on the plain title.
    if (estimate && estimate->cloudCount > 0 && estimate->cloudCount == estimate->count)
        return QStringLiteral("Originals (from iCloud)");
    return QStringLiteral("Originals");
}

QString BackupSheet::originalsSubtitle(const std::optional<BackupEstimate> &estimate)
{
    // A pending estimate counts as no cloud photos, so the plain subtitle shows until the figures
    // arrive.
    const qint64 cloud = estimate ? estimate->cloudCount : 0;
    if (cloud < 1)
        return QStringLiteral("Full-resolution original files, copied untouched.");
    return QStringLiteral("Full-resolution originals. %1 live in iCloud and will be re-downloaded from Apple Photos.").arg(cloud);
}

// Has text exactly when rowsShown() is false; refresh() relies on this to show either the status
// or the rows. A new message here needs a matching condition there.
QString BackupSheet::statusText() const
{
    if (m_loadFailed)
        return QStringLiteral("Couldn't estimate the backup size.");
    if (m_estimate && m_estimate->count == 0)
        return QStringLiteral("There are no photos to back up here.");
    return {};
}

// A pending estimate still shows the rows, with dashes for sizes, whereas backUpEnabled() demands
// an estimate with at least one photo.
bool BackupSheet::rowsShown() const
{
    return !m_loadFailed && (!m_estimate || m_estimate->count != 0);
}

bool BackupSheet::backUpEnabled() const
{
    return m_estimate && m_estimate->count != 0;
}

// Affects only a backup started later, since a running backupTask() got its own copy of the mode.
void BackupSheet::setMode(LibraryStore::BackupMode mode)
{
    m_mode = mode;
    refresh();
}

void BackupSheet::refresh()
{
    m_busyRow->setVisible(m_busy);
    m_idle->setVisible(!m_busy);
    const bool rows = rowsShown();
    m_status->setText(statusText());
    m_status->setVisible(!rows);
    m_caption->setVisible(rows);
    m_originalsRow->setVisible(rows);
    m_cachedRow->setVisible(rows);
    if (!m_estimate)
        m_caption->setText(QStringLiteral("Calculating\u2026"));
    else
        m_caption->setText(QStringLiteral("%1 photo%2").arg(m_estimate->count).arg(m_estimate->count == 1 ? QString() : QStringLiteral("s")));
    m_originalsRow->setTexts(originalsTitle(m_estimate), m_estimate ? byteSizeText(m_estimate->originalBytes) : noSize,
                             originalsSubtitle(m_estimate));
    m_cachedRow->setTexts(QStringLiteral("Cached copies (\u22482048px JPEG)"),
                          m_estimate ? byteSizeText(m_estimate->cacheBytes) : noSize,
                          QStringLiteral("The compact previews Korimbel already built. Smallest, fastest."));
    m_originalsRow->setSelected(m_mode == LibraryStore::BackupMode::originals);
    m_cachedRow->setSelected(m_mode == LibraryStore::BackupMode::cached);
    m_backUpButton->setEnabled(backUpEnabled());
    refreshBusyProgress();
}

std::optional<std::pair<qint64, qint64>> BackupSheet::busyProgress() const
{
    if (!m_busy)
        return std::nullopt;
    // A cloud download takes precedence over the job. With 3 of 10 fetched the bar gets {3, 10}; a
    // total of 0 says nothing about progress and falls through to the job.
    if (const std::optional<LibraryStore::CloudPhase> &download = m_store.cloudDownload(); download && download->total > 0)
        return std::pair<qint64, qint64>{download->done, download->total};
    if (m_backupJobID) {
        // The job is matched by the id that backupTask() receives once the store has started it.
        // Until then, or when the job has no total or is neither queued nor running, the result is
        // empty and the bar is indeterminate.
        for (const Job &job : m_store.jobs()) {
            if (job.id == *m_backupJobID && job.total > 0 && (job.state == u"running" || job.state == u"queued"))
                return std::pair<qint64, qint64>{job.done, job.total};
        }
    }
    return std::nullopt;
}

void BackupSheet::refreshBusyProgress()
{
    fillProgressBar(m_busyBar, busyProgress());
}

void BackupSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window, and must not start another estimate.
    if (!event->spontaneous())
        estimateTask(this, &m_store, m_scope);
}

void BackupSheet::chooseFolderAndBackUp()
{
    if (m_busy || !backUpEnabled() || !m_chooseFolder)
        return;
    const std::optional<QString> folder = m_chooseFolder(QStringLiteral("Back Up Here"), QStringLiteral("Choose a folder for the backup."));
    // No folder and an empty path both count as cancelling, and the sheet stays idle.
    if (!folder || folder->isEmpty())
        return;
    // Must be set before the task is started: a QCoro task runs at once up to its first
    // suspension, and could otherwise clear the flag before it is set here.
    m_busy = true;
    refresh();
    backupTask(this, &m_store, m_scope, m_scopeName, m_mode, *folder);
}

void BackupSheet::cancel()
{
    // A running backup cannot be stopped: the sheet stays until it ends.
    if (m_busy)
        return;
    finish();
}

// Escape and the window's close button arrive here, so they too are ignored while a backup runs.
void BackupSheet::reject()
{
    cancel();
}

void BackupSheet::finish()
{
    if (m_finished)
        return;
    // Set before the callback, so a nested call returns early and m_onDone runs at most once. It
    // is never reset, which makes a sheet good for one use. The callback must not delete the
    // dialog directly, because QDialog::done() still runs on it afterwards. Cancelling ends with
    // Accepted too, so the result code does not tell whether a backup ran.
    m_finished = true;
    if (m_onDone)
        m_onDone();
    QDialog::done(QDialog::Accepted);
}

// The parameters are taken by value because they have to outlive the caller while the coroutine is
// suspended.
QCoro::Task<> BackupSheet::estimateTask(QPointer<BackupSheet> sheet, QPointer<LibraryStore> store,
                                        LibraryStore::BackupScope scope)
{
    if (!store)
        co_return;
    // Taken before the wait, so that a library switch during the estimate shows up in superseded()
    // afterwards.
    const LibraryStore::LibraryTicket ticket = store->libraryTicket();
    std::optional<BackupEstimate> estimate = co_await store->backupEstimate(scope);
    if (!sheet)
        co_return;
    if (ticket.superseded())
        estimate.reset(); // another library's figures are not this scope's
    sheet->m_estimate = estimate;
    // A missing estimate counts as failed, including one just dropped for belonging to another
    // library.
    sheet->m_loadFailed = !estimate.has_value();
    sheet->refresh();
}

QCoro::Task<> BackupSheet::backupTask(QPointer<BackupSheet> sheet, QPointer<LibraryStore> store,
                                      LibraryStore::BackupScope scope, QString scopeName, LibraryStore::BackupMode mode,
                                      QString folder)
{
    // With the store gone there is nothing to run, but the sheet still goes on to finish instead
    // of staying busy.
    if (store) {
        // Holds the sheet weakly, as the store may report the job's id after the dialog is gone.
        // The id is what lets busyProgress() find the job.
        std::function<void(qint64)> started = [sheet](qint64 id) {
            if (sheet) {
                sheet->m_backupJobID = id;
                sheet->refreshBusyProgress();
            }
        };
        co_await store->backup(scope, scopeName, mode, folder, started);
    }
    if (!sheet)
        co_return;
    // Reached as soon as the awaited call returns; no outcome is looked at, so the sheet closes
    // however the backup ended.
    sheet->m_busy = false;
    sheet->refresh();
    sheet->finish();
}

#include "moc_BackupSheet.cpp"
