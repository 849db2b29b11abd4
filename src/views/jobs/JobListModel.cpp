/*
 * Turns the store's jobs and on-device work into a two-level item model and keeps it in step by
 * small changes. refresh() builds the wanted sections and rows, notes the waiting ids, then
 * matches the sections before the rows, since rows are matched inside a section that must already
 * be there. An index carries 0 for a section and the section's kind plus one for a row, which
 * parent(), data() and the drag code rely on. A drag carries row offsets and the waiting ids of
 * that moment; a drop checks those ids against the present ones and emits the order reorderIds()
 * gives.
 */
#include "views/jobs/JobListModel.h"

#include "core/Clock.h"
#include "store/LibraryStore.h"
#include "views/common/JobProgressText.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include <algorithm>

namespace {

const QString queuedJobRowsMimeType = QStringLiteral("application/x-app.korimbel.queued-job-offsets");

// The values common to all rows. A role that is not set, such as progress on a waiting job, reads
// as an invalid QVariant in data().
QHash<int, QVariant> jobRowValues(const QString &title, const QString &symbol, JobListModel::Tint tint,
                               const QString &detail)
{
    return QHash<int, QVariant>{{Qt::DisplayRole, title},
                                {JobListModel::SymbolRole, symbol},
                                {JobListModel::TintRole, int(tint)},
                                {JobListModel::DetailRole, detail}};
}

void setJobRowValue(QHash<int, QVariant> &values, int role, const QVariant &value)
{
    values.insert(role, value);
}

} // namespace

// Each list keeps the order of the input. A job whose state matches no branch still counts as
// visible but joins none of the other lists.
JobListModel::Partition JobListModel::partition(const QList<Job> &jobs, const QSet<qint64> &hiddenIDs)
{
    Partition p;
    for (const Job &job : jobs) {
        if (hiddenIDs.contains(job.id))
            continue;
        p.visible.append(job);
        if (job.state == u"running")
            p.running.append(job);
        else if (job.state == u"queued" || job.state == u"held")
            p.queued.append(job);
        else if (job.state == u"done" || job.state == u"failed" || job.state == u"cancelled")
            p.finished.append(job);
    }
    return p;
}

// Splits the ids into the moved ones and the rest, then puts the moved ones back as one block.
// Moved ids that stood before the destination no longer take up places there, so it shrinks by
// their number. With ids 1 2 3 4, offsets 0 and 2 and destination 3, the rest is 2 4, the place is
// 3 - 2 = 1, and the result is 2 1 3 4.
QList<qint64> JobListModel::reorderIds(const QList<qint64> &ids, const QList<int> &fromOffsets, int toOffset)
{
    QList<int> sources;
    for (const int offset : fromOffsets) {
        // Offsets out of range or given twice are dropped, so the result has exactly as many ids
        // as the input.
        if (offset >= 0 && offset < ids.size() && !sources.contains(offset))
            sources.append(offset);
    }
    std::sort(sources.begin(), sources.end());
    const int destination = std::clamp(toOffset, 0, int(ids.size()));
    QList<qint64> moved;
    QList<qint64> rest;
    int before = 0; // moved ids that stood before the destination
    for (int i = 0; i < ids.size(); ++i) {
        if (sources.contains(i)) {
            moved.append(ids.at(i));
            before += i < destination ? 1 : 0;
        } else {
            rest.append(ids.at(i));
        }
    }
    const int at = destination - before;
    for (int i = 0; i < moved.size(); ++i)
        rest.insert(at + i, moved.at(i));
    return rest;
}

// A reason is added only when its text is present and not empty, so a failed job without an error
// reads just "Failed". A state with no case here is shown as it stands.
QString JobListModel::statusText(const Job &job)
{
    if (job.state == u"queued")
        return QStringLiteral("Queued");
    if (job.state == u"held")
        return QStringLiteral("Held \u2014 won't start until resumed");
    // Done without some photos: the engine's result says how many, and why.
    if (job.state == u"done")
        return job.notWritten && !job.notWritten->isEmpty() && job.result && !job.result->isEmpty()
                   ? QStringLiteral("Done: ") + *job.result
                   : QStringLiteral("Done");
    if (job.state == u"failed")
        return job.error && !job.error->isEmpty() ? QStringLiteral("Failed: ") + *job.error : QStringLiteral("Failed");
    if (job.state == u"cancelled")
        return QStringLiteral("Cancelled");
    return job.state;
}

// The store is read during construction, so the pointer must already be usable; the model keeps it
// without owning it.
JobListModel::JobListModel(LibraryStore *store, QObject *parent) : QAbstractItemModel(parent), m_store(store)
{
    refresh();
}

JobListModel::Row JobListModel::jobRow(const Job &job)
{
    const QString title = job.label.isEmpty() ? job.kind : job.label;
    // These starting values are the look of a cancelled job, which has no branch below; a state
    // not named there gets the same look and no buttons.
    QString symbol = QStringLiteral("xmark.circle");
    Tint tint = Tint::secondary;
    QStringList actions;
    if (job.state == u"running") {
        symbol = QStringLiteral("play.circle.fill");
        tint = Tint::accent;
        actions = {stop};
    } else if (job.state == u"queued") {
        symbol = QStringLiteral("clock");
        actions = {hold, remove};
    } else if (job.state == u"held") {
        symbol = QStringLiteral("pause.circle");
        tint = Tint::orange;
        actions = {resume, remove};
    } else if (job.state == u"done") {
        symbol = QStringLiteral("checkmark.circle.fill");
        tint = Tint::green;
    } else if (job.state == u"failed") {
        symbol = QStringLiteral("exclamationmark.triangle.fill");
        tint = Tint::red;
    }
    // Done and failed jobs have no buttons up to this point, so the assignment replaces nothing.
    if ((job.state == u"done" || job.state == u"failed") && job.notWritten && !job.notWritten->isEmpty())
        actions = {showNotWritten};
    const bool running = job.state == u"running";
    // The key holds the id and not the state, so a job going from queued to held stays the same
    // row with new values. One that starts running changes section, and is removed from one and
    // inserted in the other.
    Row row{QStringLiteral("job:%1").arg(job.id),
            jobRowValues(title, symbol, tint, running ? JobProgressText::runningDetail(job) : statusText(job))};
    if (running)
        setJobRowValue(row.values, ProgressRole, JobProgressText::runningFraction(job));
    setJobRowValue(row.values, ActionsRole, actions);
    setJobRowValue(row.values, JobIDRole, job.id);
    return row;
}

// Works out the wanted list from the store and leaves the model's own rows alone. A section is
// added only when it has rows, and in the order Running, Up next, Finished, which syncSections()
// depends on.
QList<JobListModel::SectionRows> JobListModel::build() const
{
    const Partition p = partition(m_store->jobs(), m_store->cloudBatchJobIDs());
    QList<SectionRows> sections;

    QList<Row> running;
    // Read once, so the download and processing rows are worked out for the same moment.
    const QDateTime now = m_store->clock().now();
    if (const auto &download = m_store->cloudDownload()) {
        Row row{QStringLiteral("download"),
                jobRowValues(QStringLiteral("Downloading from Apple Photos"), QStringLiteral("icloud.and.arrow.down.fill"),
                          Tint::accent, JobProgressText::cloudPhaseDetail(*download, true, now))};
        setJobRowValue(row.values, ProgressRole, JobProgressText::cloudPhaseFraction(*download));
        setJobRowValue(row.values, ActionsRole, QStringList{stopImport});
        running.append(row);
    }
    if (const auto &process = m_store->cloudProcess()) {
        Row row{QStringLiteral("processing"),
                jobRowValues(QStringLiteral("Processing photos"), QStringLiteral("gearshape.2.fill"), Tint::accent,
                          JobProgressText::cloudPhaseDetail(*process, false, now))};
        setJobRowValue(row.values, ProgressRole, JobProgressText::cloudPhaseFraction(*process));
        running.append(row);
    }
    if (const auto &scan = m_store->faceScan()) {
        // A total below 1 would spoil the division below, so such a scan shows a busy indicator
        // instead. With 30 of 120 done, the row reads "30/120" and its progress is 0.25.
        const bool counted = scan->total >= 1;
        Row row{QStringLiteral("faceScan"),
                jobRowValues(QStringLiteral("Scanning faces (on device)"), QStringLiteral("person.fill.viewfinder"),
                          Tint::accent,
                          counted ? QString::number(scan->done) + u'/' + QString::number(scan->total)
                                  : QStringLiteral("Preparing\u2026"))};
        if (counted)
            setJobRowValue(row.values, ProgressRole, double(scan->done) / double(scan->total));
        else
            setJobRowValue(row.values, IndeterminateRole, true);
        setJobRowValue(row.values, ActionsRole, QStringList{stopFaceScan});
        running.append(row);
    }
    if (const auto &reconcile = m_store->cloudReconcile()) {
        const qint64 n = *reconcile;
        Row row{QStringLiteral("reconcile"),
                jobRowValues(QStringLiteral("Reconciling with Apple Photos"),
                          QStringLiteral("arrow.triangle.2.circlepath.icloud.fill"), Tint::accent,
                          QStringLiteral("Checking %1 photo%2\u2026").arg(n).arg(n == 1 ? QString() : QStringLiteral("s")))};
        setJobRowValue(row.values, IndeterminateRole, true);
        running.append(row);
    }
    for (const Job &job : p.running)
        running.append(jobRow(job));
    if (!running.isEmpty())
        sections.append({Section::running, QStringLiteral("Running"), running});

    if (!p.queued.isEmpty()) {
        QList<Row> queued;
        for (const Job &job : p.queued)
            queued.append(jobRow(job));
        // The title can change while the section stays, which is why syncSections() also compares
        // titles.
        const QString title = m_store->maxConcurrent() >= 2 ? QStringLiteral("Up next (parallel)") : QStringLiteral("Up next");
        sections.append({Section::upNext, title, queued});
    }

    if (!p.finished.isEmpty()) {
        QList<Row> finished;
        // Counts back from the end of the list, last job first: with 25 finished jobs, first is 5
        // and the rows run from index 24 down to 5. With fewer than 20, the maximum keeps it at 0.
        const qsizetype first = std::max<qsizetype>(0, p.finished.size() - finishedShown);
        for (qsizetype i = p.finished.size() - 1; i >= first; --i)
            finished.append(jobRow(p.finished.at(i)));
        sections.append({Section::finished, QStringLiteral("Finished"), finished});
    }
    return sections;
}

// Asks the store and not the rows, so the answer can be ahead of the list until the next
// refresh().
bool JobListModel::hasContent() const
{
    const Partition p = partition(m_store->jobs(), m_store->cloudBatchJobIDs());
    return !p.visible.isEmpty() || m_store->cloudDownload() || m_store->cloudProcess() || m_store->cloudReconcile()
           || m_store->faceScan();
}

void JobListModel::refresh()
{
    const QList<SectionRows> target = build();
    m_queuedIDs.clear();
    // Taken in the same order as the Up next rows, so a dragged row's number is also its offset in
    // this list.
    for (const Job &job : partition(m_store->jobs(), m_store->cloudBatchJobIDs()).queued)
        m_queuedIDs.append(job.id);
    syncSections(target);
    // syncSections() has put each target section in place by now, so the position found here is
    // not -1.
    for (const SectionRows &section : target)
        syncRows(sectionPosition(section.section), section.rows);
}

int JobListModel::sectionPosition(Section section) const
{
    for (int i = 0; i < m_sections.size(); ++i) {
        if (m_sections.at(i).section == section)
            return i;
    }
    return -1;
}

QModelIndex JobListModel::sectionIndex(Section section) const
{
    const int row = sectionPosition(section);
    return row < 0 ? QModelIndex() : index(row, 0);
}

void JobListModel::syncSections(const QList<SectionRows> &target)
{
    // Sections keep one fixed order, so each is removed or inserted at its place; their rows follow.
    for (int i = int(m_sections.size()) - 1; i >= 0; --i) {
        const Section section = m_sections.at(i).section;
        const bool kept = std::any_of(target.begin(), target.end(), [&](const SectionRows &s) { return s.section == section; });
        if (!kept) {
            // Going from the end keeps the positions still to be visited valid after a removal.
            beginRemoveRows({}, i, i);
            m_sections.removeAt(i);
            endRemoveRows();
        }
    }
    // What the removals leave is in target order, so each section is either already at i or
    // belongs there. If Running and Finished stay and Up next is new, it goes in at 1 and Finished
    // is then found at 2.
    for (int i = 0; i < target.size(); ++i) {
        if (sectionPosition(target.at(i).section) < 0) {
            beginInsertRows({}, i, i);
            // Inserted without rows, so that syncRows() can announce them under a section the
            // views already know.
            m_sections.insert(i, SectionRows{target.at(i).section, target.at(i).title, {}});
            endInsertRows();
        } else if (m_sections.at(i).title != target.at(i).title) {
            m_sections[i].title = target.at(i).title;
            emit dataChanged(index(i, 0), index(i, 0));
        }
    }
}

// Matches rows by key, which must not repeat within a section. Unwanted rows go first; then each
// place is filled in turn by an insertion or a move, and changed values are replaced. From A B C
// to C A D: B is removed, C moves from 1 to 0, A is already at 1, and D is inserted at 2.
void JobListModel::syncRows(int sectionRow, const QList<Row> &target)
{
    // Stays correct throughout, because only the children of this section change here.
    const QModelIndex parent = index(sectionRow, 0);
    QList<Row> &rows = m_sections[sectionRow].rows;
    QSet<QString> wanted;
    for (const Row &row : target)
        wanted.insert(row.key);
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
        if (!wanted.contains(rows.at(i).key)) {
            beginRemoveRows(parent, i, i);
            rows.removeAt(i);
            endRemoveRows();
        }
    }
    for (int i = 0; i < target.size(); ++i) {
        const Row &want = target.at(i);
        int at = -1;
        // Places before i are settled, so the search starts at i and a move can only bring a row
        // up.
        for (int j = i; j < rows.size(); ++j) {
            if (rows.at(j).key == want.key) {
                at = j;
                break;
            }
        }
        if (at < 0) {
            beginInsertRows(parent, i, i);
            rows.insert(i, want);
            endInsertRows();
            continue;
        }
        if (at != i) {
            // For an upward move, i is both the final place and the destination Qt expects; a
            // downward move would need a destination one higher.
            beginMoveRows(parent, at, at, parent, i);
            rows.move(at, i);
            endMoveRows();
        }
        // Rows that are equal in all their values send no signal, so a periodic refresh without
        // news leaves the views alone.
        if (!(rows.at(i) == want)) {
            rows[i] = want;
            emit dataChanged(index(i, 0, parent), index(i, 0, parent));
        }
    }
}

QModelIndex JobListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_sections.size() ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    // Only sections have children: a nonzero id marks a row, which cannot be a parent.
    if (parent.internalId() != 0 || parent.row() >= m_sections.size())
        return {};
    const SectionRows &section = m_sections.at(parent.row());
    // A child names its section by kind, which stays valid when sections come and go.
    return row < section.rows.size() ? createIndex(row, 0, quintptr(int(section.section) + 1)) : QModelIndex();
}

// Reverses the numbering of index(): id 2 means kind 1, Up next, whose present position is then
// looked up. If that section is gone, the result is an invalid index.
QModelIndex JobListModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    return sectionIndex(Section(int(child.internalId()) - 1));
}

int JobListModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_sections.size());
    if (parent.internalId() != 0 || parent.row() >= m_sections.size())
        return 0;
    return int(m_sections.at(parent.row()).rows.size());
}

int JobListModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant JobListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.internalId() == 0) {
        const SectionRows &section = m_sections.at(index.row());
        if (role == Qt::DisplayRole)
            return section.title;
        if (role == SectionRole)
            return int(section.section);
        return {};
    }
    const int sectionRow = sectionPosition(Section(int(index.internalId()) - 1));
    // An index kept from before a refresh may name a section that is gone or a row past the end;
    // it gets an empty answer.
    if (sectionRow < 0 || index.row() >= m_sections.at(sectionRow).rows.size())
        return {};
    return m_sections.at(sectionRow).rows.at(index.row()).values.value(role);
}

Qt::ItemFlags JobListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (index.internalId() == 0) {
        // Drops are enabled on the Up next section and not on its rows, so a job is dropped
        // between others and not onto one.
        if (data(index, SectionRole).toInt() == int(Section::upNext))
            flags |= Qt::ItemIsDropEnabled;
        return flags;
    }
    if (index.internalId() == quintptr(int(Section::upNext) + 1))
        flags |= Qt::ItemIsDragEnabled | Qt::ItemIsSelectable;
    return flags;
}

Qt::DropActions JobListModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions JobListModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

QStringList JobListModel::mimeTypes() const
{
    return {queuedJobRowsMimeType};
}

// Packs the dragged row numbers, then all waiting ids; dropMimeData() must read them in this same
// order. Indexes outside Up next are skipped, and if none is left the null result means there is
// nothing to drag. The caller takes ownership of the returned object.
QMimeData *JobListModel::mimeData(const QModelIndexList &indexes) const
{
    QList<int> offsets;
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && index.internalId() == quintptr(int(Section::upNext) + 1))
            offsets.append(index.row());
    }
    if (offsets.isEmpty())
        return nullptr;
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    stream << offsets << m_queuedIDs;
    auto *data = new QMimeData;
    data->setData(queuedJobRowsMimeType, encoded);
    return data;
}

// The parent must be the Up next section itself, with id 0 and that kind, so a drop on empty
// space, whose parent is invalid, is refused. The position is ignored, as any place in the section
// will do.
bool JobListModel::canDropMimeData(const QMimeData *mime, Qt::DropAction action, int, int,
                                   const QModelIndex &parent) const
{
    return mime && mime->hasFormat(queuedJobRowsMimeType) && action == Qt::MoveAction && parent.isValid()
           && parent.internalId() == 0 && data(parent, SectionRole).toInt() == int(Section::upNext);
}

// Returns false even after sending a new order. Success would tell the view that the move was
// carried out, and Qt's views then ask the model to remove the dragged rows.
bool JobListModel::dropMimeData(const QMimeData *mime, Qt::DropAction action, int row, int column,
                                const QModelIndex &parent)
{
    // Also turns away a null mime, which is dereferenced below.
    if (!canDropMimeData(mime, action, row, column, parent))
        return false;
    QList<int> offsets;
    QList<qint64> draggedFrom;
    QDataStream stream(mime->data(queuedJobRowsMimeType));
    stream >> offsets >> draggedFrom;
    // The offsets count in the list as it was when the drag began; a refresh since then that changed
    // the waiting jobs makes them meaningless, and nothing is sent.
    if (draggedFrom != m_queuedIDs)
        return false;
    // Qt passes a row of -1 when the drop is on the section itself and not between rows; the jobs
    // then go to the end.
    const int destination = row < 0 ? int(m_queuedIDs.size()) : row;
    emit reorderRequested(reorderIds(m_queuedIDs, offsets, destination));
    // Nothing moves here: the rows take their places when the engine's new order is read.
    return false;
}

#include "moc_JobListModel.cpp"
