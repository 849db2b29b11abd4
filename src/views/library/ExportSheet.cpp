/*
 * Drives one export from the choice of format, quality and folder to the end of its job. Each
 * setter stores a value and calls refresh, which redraws the widgets from the members, so the
 * members and not the widgets hold the state. startExport hands copies of the choices to a static
 * coroutine that does not depend on the sheet staying alive. The two share a Run object, through
 * which a cancel reaches a job whose id is not known yet. Completion and cancel both end in
 * finish, which closes the sheet once.
 */
#include "views/library/ExportSheet.h"

#include "engine/EngineClient.h"
#include "engine/EngineError.h"
#include "engine/models/Job.h"
#include "store/LibraryStore.h"
#include "store/MessageBoard.h"
#include "views/common/TextStyle.h"
#include "views/common/ElidedPathLabel.h"
#include "views/library/ProgressBarFill.h"

#include <QButtonGroup>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

const QString originalNote = QStringLiteral("Copies the original files exactly as they are on disk.");
const QString renderNote =
    QStringLiteral("JPEG/TIFF/PNG are rendered at full resolution from the originals (RAW via the engine).");
const QString pngSentence = QStringLiteral("PNG is lossless \u2014 quality sets compression effort/size, not image fidelity.");

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    TextStyle::apply(label, TextStyle::Font::caption);
    TextStyle::makeSecondary(label);
    return label;
}

} // namespace

// The index in this list is also the id of the format's radio button, so the order here fixes both
// the picker and the mapping back from a click.
const QStringList ExportSheet::formats{QStringLiteral("original"), QStringLiteral("jpeg"), QStringLiteral("tiff"),
                                       QStringLiteral("png")};

// Any value that is not one of the first three is labelled PNG.
QString ExportSheet::formatLabel(const QString &format)
{
    if (format == u"original")
        return QStringLiteral("Originals (copy)");
    if (format == u"jpeg")
        return QStringLiteral("JPEG");
    if (format == u"tiff")
        return QStringLiteral("TIFF");
    return QStringLiteral("PNG");
}

ExportSheet::ExportSheet(LibraryStore &store, QString scopeName, FileIDResolver resolveFileIDs,
                         std::function<void()> onDone, QWidget *parent)
    : QDialog(parent), m_store(store), m_scopeName(std::move(scopeName)), m_resolveFileIDs(std::move(resolveFileIDs)),
      m_onDone(std::move(onDone)), m_chooseFolder(dialogFolderChooser(this, store.defaults()))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Export"));
    setFixedWidth(460);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(14);
    // The dialog follows the layout's size hint, so it grows and shrinks as rows and the two panes
    // are shown or hidden. The width stays the same: 420 for a pane plus two margins of 20 make
    // 460.
    root->setSizeConstraint(QLayout::SetFixedSize);
    auto *title = new QLabel(QStringLiteral("Export \u201C%1\u201D").arg(m_scopeName), this);
    // A name that contains markup is shown literally.
    title->setTextFormat(Qt::PlainText);
    TextStyle::apply(title, TextStyle::Font::headline);
    root->addWidget(title);
    // Both panes must exist before the first refresh, which writes to widgets of each.
    m_form = buildForm();
    m_progress = buildProgress();
    root->addWidget(m_form);
    root->addWidget(m_progress);
    // A job change touches only the bar and its text, so the form is not rebuilt at every step of
    // a running job.
    connect(&m_store, &LibraryStore::activeJobChanged, this, &ExportSheet::refreshProgress);
    refresh();
}

ExportSheet::~ExportSheet() = default;

QWidget *ExportSheet::buildForm()
{
    auto *form = new QWidget(this);
    form->setFixedWidth(420);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *formatRow = new QHBoxLayout;
    formatRow->setSpacing(10);
    auto *formatLabelText = new QLabel(QStringLiteral("Format"), form);
    formatRow->addWidget(formatLabelText, 0, Qt::AlignTop);
    auto *radios = new QVBoxLayout;
    radios->setSpacing(4);
    m_formatButtons = new QButtonGroup(this);
    for (qsizetype i = 0; i < formats.size(); ++i) {
        auto *button = new QRadioButton(formatLabel(formats.at(i)), form);
        m_formatButtons->addButton(button, int(i));
        radios->addWidget(button);
    }
    formatRow->addLayout(radios);
    formatRow->addStretch();
    column->addLayout(formatRow);
    // idClicked comes from the user's clicks and not from setChecked, so refresh can check a
    // button without calling setFormat again. An id outside the list would give an empty string,
    // which setFormat ignores.
    connect(m_formatButtons, &QButtonGroup::idClicked, this, [this](int id) { setFormat(formats.value(id)); });

    m_qualityRow = new QWidget(form);
    auto *qualityLayout = new QHBoxLayout(m_qualityRow);
    qualityLayout->setContentsMargins(0, 0, 0, 0);
    qualityLayout->setSpacing(10);
    auto *qualityLabel = new QLabel(QStringLiteral("Quality"), m_qualityRow);
    TextStyle::makeSecondary(qualityLabel);
    m_qualitySlider = new QSlider(Qt::Horizontal, m_qualityRow);
    // Steps of 5 from 10 to 100.
    m_qualitySlider->setRange(2, 20);
    m_qualitySlider->setPageStep(2);
    m_qualityValue = new QLabel(m_qualityRow);
    m_qualityValue->setFixedWidth(32);
    m_qualityValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    qualityLayout->addWidget(qualityLabel);
    qualityLayout->addWidget(m_qualitySlider, 1);
    qualityLayout->addWidget(m_qualityValue);
    column->addWidget(m_qualityRow);
    // The slider counts in units of 5: position 2 is quality 10, position 18 is 90 and position 20
    // is 100.
    connect(m_qualitySlider, &QSlider::valueChanged, this, [this](int step) { setQuality(step * 5.0); });

    m_pngNote = captionLabel(pngSentence, form);
    column->addWidget(m_pngNote);
    m_formatNote = captionLabel(originalNote, form);
    column->addWidget(m_formatNote);

    auto *folderRow = new QHBoxLayout;
    folderRow->setSpacing(10);
    auto *choose = new QPushButton(QStringLiteral("Choose Folder\u2026"), form);
    // Push buttons in a dialog are auto-default unless told otherwise and would take Enter while
    // focused. With that off, Enter stays with Export.
    choose->setAutoDefault(false);
    m_folderLabel = new ElidedPathLabel(form);
    folderRow->addWidget(choose);
    folderRow->addWidget(m_folderLabel, 1);
    column->addLayout(folderRow);
    connect(choose, &QPushButton::clicked, this, &ExportSheet::chooseFolder);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"), form);
    cancelButton->setAutoDefault(false);
    m_exportButton = new QPushButton(QStringLiteral("Export"), form);
    m_exportButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(m_exportButton);
    column->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &ExportSheet::cancel);
    connect(m_exportButton, &QPushButton::clicked, this, &ExportSheet::startExport);
    return form;
}

QWidget *ExportSheet::buildProgress()
{
    auto *progress = new QWidget(this);
    progress->setFixedWidth(420);
    auto *column = new QVBoxLayout(progress);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_progressBar = new QProgressBar(progress);
    m_progressBar->setTextVisible(false);
    m_progressLabel = new QLabel(progress);
    column->addWidget(m_progressBar);
    column->addWidget(m_progressLabel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"), progress);
    cancelButton->setAutoDefault(false);
    buttons->addWidget(cancelButton);
    column->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &ExportSheet::cancel);
    return progress;
}

// Unknown values are dropped and the current format stays, so m_format is at all times an entry of
// the list and refresh finds its button.
void ExportSheet::setFormat(const QString &format)
{
    if (!formats.contains(format))
        return;
    m_format = format;
    refresh();
}

void ExportSheet::setQuality(double quality)
{
    // Rounds to the nearest 5 first and then clamps: 87 becomes 85, 88 becomes 90, and 3 rounds to
    // 5 and is raised to 10. The result is a multiple of 5, so the slider position and the integer
    // sent to the engine are exact.
    m_quality = std::clamp(std::round(quality / 5.0) * 5.0, 10.0, 100.0);
    refresh();
}

bool ExportSheet::qualityRowShown() const
{
    return m_format == u"jpeg" || m_format == u"png";
}

bool ExportSheet::pngNoteShown() const
{
    return m_format == u"png";
}

QString ExportSheet::formatNote() const
{
    return m_format == u"original" ? originalNote : renderNote;
}

QString ExportSheet::folderText() const
{
    return m_dest ? QDir::toNativeSeparators(*m_dest) : QStringLiteral("No folder chosen");
}

bool ExportSheet::exportEnabled() const
{
    return m_dest.has_value();
}

QString ExportSheet::progressText() const
{
    const std::optional<Job> &job = m_store.activeJob();
    // The active job can be of another kind, and an export may not have its total yet; both read
    // as preparing. With 3 of 12 done the text is "Exporting 3 of 12…".
    if (job && job->kind == u"export" && job->total > 0)
        return QStringLiteral("Exporting %1 of %2\u2026").arg(job->done).arg(job->total);
    return QStringLiteral("Preparing export\u2026");
}

void ExportSheet::refresh()
{
    if (QAbstractButton *button = m_formatButtons->button(int(formats.indexOf(m_format))))
        button->setChecked(true);
    m_qualityRow->setVisible(qualityRowShown());
    // Without the blocker a changed slider value would come back through setQuality and start
    // another refresh inside this one.
    const QSignalBlocker quiet(m_qualitySlider);
    m_qualitySlider->setValue(int(m_quality / 5.0));
    m_qualityValue->setText(QString::number(int(m_quality)));
    m_pngNote->setVisible(pngNoteShown());
    m_formatNote->setText(formatNote());
    m_folderLabel->setFullText(folderText());
    // Starts again from the default palette, so that no colour set while there was no folder
    // remains after one is chosen.
    m_folderLabel->setPalette(QPalette());
    if (!m_dest)
        TextStyle::makeSecondary(m_folderLabel);
    m_exportButton->setEnabled(exportEnabled());
    m_form->setVisible(!m_busy);
    m_progress->setVisible(m_busy);
    refreshProgress();
}

void ExportSheet::refreshProgress()
{
    const std::optional<Job> &job = m_store.activeJob();
    std::optional<std::pair<qint64, qint64>> doneOfTotal;
    // The same condition as in progressText, so the bar has numbers exactly when the text names
    // them.
    if (job && job->kind == u"export" && job->total > 0)
        doneOfTotal = std::pair<qint64, qint64>{job->done, job->total};
    fillProgressBar(m_progressBar, doneOfTotal);
    m_progressLabel->setText(progressText());
}

void ExportSheet::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

void ExportSheet::chooseFolder()
{
    if (!m_chooseFolder)
        return;
    const std::optional<QString> folder = m_chooseFolder(QStringLiteral("Choose"), QStringLiteral("Choose a folder to export into"));
    // A cancelled dialog or an empty path leaves an earlier choice in place.
    if (folder && !folder->isEmpty())
        m_dest = *folder;
    refresh();
}

void ExportSheet::startExport()
{
    if (!m_dest || m_busy)
        return;
    // Busy and the Run are set before the task is called, because a QCoro task runs at once up to
    // its first suspension and may even finish before the call returns.
    setBusy(true);
    m_run = std::make_shared<Run>();
    // The ticket is taken now, before the photo ids are resolved, so a library opened while they
    // are being fetched already counts as a change.
    const LibraryStore::LibraryTicket ticket = m_store.libraryTicket();
    m_run->superseded = [ticket] { return ticket.superseded(); };
    // The arguments are passed by value into the coroutine, so later changes to the sheet do not
    // reach the running export. Dropping the returned task does not stop it.
    exportTask(this, &m_store, m_resolveFileIDs, *m_dest, m_format, int(m_quality), m_run);
}

// Closes the sheet at once without waiting for the engine. With a known job id the request goes
// out from here; before that, only a flag is left, which exportTask reads when the engine has
// answered with the job.
void ExportSheet::cancel()
{
    if (m_busy && m_run) {
        // Only this sheet's own export is stopped, also when its job is not known yet.
        if (m_run->jobID && !m_run->superseded())
            cancelJob(&m_store, *m_run->jobID);
        else
            m_run->cancelWanted = true;
    }
    finish();
}

void ExportSheet::finish()
{
    if (m_finished)
        return;
    // Set before the callback, since a callback that closes the dialog can lead back here through
    // reject and cancel.
    m_finished = true;
    if (m_onDone)
        m_onDone();
    // Calls the base class directly, as reject is overridden to cancel. The result is Accepted
    // after a cancel too, so it does not tell the two apart.
    QDialog::done(QDialog::Accepted);
}

void ExportSheet::reject()
{
    cancel();
}

void ExportSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    // Enter is consumed even while busy, so QDialog's own handling of the default button does not
    // run. Without a folder startExport returns without doing anything.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!m_busy)
            startExport();
        return;
    }
    QDialog::keyPressEvent(event);
}

QCoro::Task<> ExportSheet::cancelJob(QPointer<LibraryStore> store, qint64 jobID)
{
    if (!store)
        co_return;
    // The client is a local kept in the coroutine's frame, so the store is not used again after
    // the suspension.
    const EngineClient engine = store->client();
    try {
        co_await engine.cancelJob(jobID);
    } catch (...) {
        // The job list shows whether it stopped.
    }
}

// Resolves the ids, checks the folder, starts the job and follows it. After the waits for the ids
// and for the job it asks again whether the run is superseded, which also covers a store that is
// gone, before it uses the store. Failures go to the message board, because the sheet may already
// be closed.
QCoro::Task<> ExportSheet::exportTask(QPointer<ExportSheet> sheet, QPointer<LibraryStore> store, FileIDResolver resolve,
                                      QString dest, QString format, int quality, std::shared_ptr<Run> run)
{
    QList<qint64> ids;
    try {
        if (resolve)
            ids = co_await resolve();
    } catch (...) {
        // A resolver that fails is treated like an empty scope and ends in "Nothing to export."
        ids.clear();
    }
    if (!run->superseded()) {
        if (ids.isEmpty()) {
            store->report(MessageBoard::Action::exportPhotos, QStringLiteral("Nothing to export."));
        } else if (const std::optional<QString> unwritable = LibraryStore::unwritableFolderText(dest)) {
            // Checked before the engine is asked, so a folder that cannot be written to is
            // reported without creating a job.
            store->report(MessageBoard::Action::exportPhotos, QStringLiteral("Export failed to start: ") + *unwritable);
        } else {
            const EngineClient engine = store->client();
            const std::optional<qint64> noCollection;
            const std::optional<QList<qint64>> fileIDs = ids;
            std::optional<Job> job;
            std::optional<QString> failure;
            try {
                job = co_await engine.startExport(dest, format, quality, noCollection, fileIDs);
            } catch (const std::exception &error) {
                failure = DescribedError::describe(error);
            }
            // A job started for the previous library is neither followed nor cancelled, and a
            // failure is not reported either.
            if (run->superseded())
                job.reset();
            else if (failure)
                store->report(MessageBoard::Action::exportPhotos,
                              QStringLiteral("Export failed to start: ") + *failure);
            if (job) {
                // The id is stored before the flag is read, with no suspension between them: a
                // cancel made earlier is found here, and a later one sees the id and sends the
                // request itself.
                run->jobID = job->id;
                if (run->cancelWanted)
                    cancelJob(store, job->id);
                co_await store->followJobs(job->id, MessageBoard::Action::exportPhotos);
            }
        }
    }
    // The sheet may have been destroyed during the waits. If it was only cancelled, finish returns
    // at once.
    if (sheet) {
        sheet->setBusy(false);
        sheet->finish();
    }
}

#include "moc_ExportSheet.cpp"
