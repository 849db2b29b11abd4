/*
 * Remembers in export_items what became of the items of an export. note() stores an entry with its
 * run and folder; decided() reads back the settled items of this run, while writtenBefore() and
 * naming() look across the runs of the same folder. Which runs are still live is told by the jobs
 * table, not by the entries themselves. Every change goes through Catalog::write(), so it lands
 * whole or not at all.
 */
#include "catalog/ExportLog.h"

#include "catalog/Catalog.h"

#include <QRandomGenerator>

namespace {

// entriesOf() reads these by position and note() binds its values in this order, so a change here
// must be made in both.
const QString columns = QStringLiteral("run, item, file_id, made_from, state, name, temp, size, digest, reason");

// The queries below spell these words out too; a changed word must change there as well.
QString stateText(ExportLog::Entry::State state)
{
    switch (state) {
    case ExportLog::Entry::State::written: return QStringLiteral("written");
    case ExportLog::Entry::State::naming: return QStringLiteral("naming");
    case ExportLog::Entry::State::failed: return QStringLiteral("failed");
    case ExportLog::Entry::State::missing: return QStringLiteral("missing");
    }
    return {};
}

// Any word but the three tested reads as written.
ExportLog::Entry::State stateOf(const QString &text)
{
    if (text == u"naming")
        return ExportLog::Entry::State::naming;
    if (text == u"failed")
        return ExportLog::Entry::State::failed;
    if (text == u"missing")
        return ExportLog::Entry::State::missing;
    return ExportLog::Entry::State::written;
}

// Reads to the last row, which also leaves a prepared query free to run again.
QList<ExportLog::Entry> entriesOf(QSqlQuery &rows)
{
    QList<ExportLog::Entry> entries;
    while (rows.next())
        entries.append({rows.value(0).toString(), rows.value(1).toInt(), rows.value(2).toLongLong(), rows.value(3).toString(),
                        stateOf(rows.value(4).toString()), rows.value(5).toString(), rows.value(6).toString(),
                        rows.value(7).toLongLong(), rows.value(8).toString(), rows.value(9).toString()});
    return entries;
}

// The runs of export jobs in the states given, from what each job keeps to run again.
QString runsOfJobs(const char *states)
{
    // The NOT NULL test matters to pruneEnded(): a single NULL in a NOT IN list keeps the
    // condition from ever being true, and nothing would be pruned.
    return QStringLiteral("SELECT json_extract(resume_info, '$.run') FROM jobs WHERE kind = 'export' AND state IN (%1)"
                          " AND json_valid(resume_info) AND json_extract(resume_info, '$.run') IS NOT NULL")
        .arg(QLatin1String(states));
}

const QString tagKey = QStringLiteral("export_tag");

} // namespace

ExportLog::ExportLog(Catalog &catalog, QString run, QString folder) : m_catalog(catalog), m_run(std::move(run)), m_folder(std::move(folder))
{
}

// An item still in naming is left out, since its outcome isn't settled.
QHash<int, ExportLog::Entry> ExportLog::decided() const
{
    QSqlQuery rows = m_catalog.run(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM export_items WHERE run = ? AND state <> 'naming'"),
                                   {m_run});
    QHash<int, Entry> decided;
    for (const Entry &entry : entriesOf(rows))
        decided.insert(entry.item, entry);
    return decided;
}

// The run doesn't matter here, but made_from must match exactly; of several rows the one with the
// highest rowid wins.
std::optional<ExportLog::Entry> ExportLog::writtenBefore(qint64 fileId, const QString &madeFrom) const
{
    // Asked for every photo of an export: kept prepared.
    QSqlQuery &rows = m_catalog.runPrepared(QStringLiteral("SELECT ") + columns
                                                + QStringLiteral(" FROM export_items WHERE folder = ? AND file_id = ? AND made_from = ?"
                                                                 " AND state = 'written' ORDER BY rowid DESC LIMIT 1"),
                                            {m_folder, fileId, madeFrom});
    const QList<Entry> found = entriesOf(rows);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

// Asks by folder, so entries an earlier run left unsettled turn up too.
QList<ExportLog::Entry> ExportLog::naming() const
{
    QSqlQuery rows = m_catalog.run(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM export_items WHERE folder = ? AND state = 'naming'"),
                                   {m_folder});
    return entriesOf(rows);
}

// Interrupted jobs don't count here, though pruneEnded() spares their entries.
QSet<QString> ExportLog::runsUnderWay() const
{
    QSet<QString> runs;
    QSqlQuery rows = m_catalog.run(runsOfJobs("'queued', 'held', 'running'"));
    while (rows.next())
        runs.insert(rows.value(0).toString());
    return runs;
}

QString ExportLog::libraryTag() const
{
    const QString stored = m_catalog.scalar(QStringLiteral("SELECT value FROM settings WHERE key = ?"), {tagKey}).toString();
    if (!stored.isEmpty())
        return stored;
    // 32 random bits as eight hex digits, padded in front: 1a2b becomes 00001a2b.
    const QString made = QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, u'0');
    m_catalog.write([&] {
        m_catalog.run(QStringLiteral("INSERT OR IGNORE INTO settings (key, value) VALUES (?, ?)"), {tagKey, made});
        return m_catalog.ok();
    });
    // Another connection may have made it first.
    const QString kept = m_catalog.scalar(QStringLiteral("SELECT value FROM settings WHERE key = ?"), {tagKey}).toString();
    // When nothing could be stored, the caller still gets a tag, but the next call makes a new
    // one.
    return kept.isEmpty() ? made : kept;
}

// Removing the older rows and adding the new one share a transaction, so a failed insert brings
// the old rows back. Rows of the same run stay, as it may hold a photo under several items.
bool ExportLog::note(const Entry &entry) const
{
    return m_catalog.write([&] {
        // What the folder holds of the photo in that form is told by its newest copy only.
        // Twice for every photo written: kept prepared.
        if (entry.state == Entry::State::written)
            m_catalog.runPrepared(QStringLiteral("DELETE FROM export_items WHERE folder = ? AND file_id = ? AND made_from = ?"
                                                 " AND state = 'written' AND run <> ?"),
                                  {m_folder, entry.fileId, entry.madeFrom, entry.run}).finish();
        m_catalog.runPrepared(QStringLiteral("INSERT OR REPLACE INTO export_items (") + columns
                                  + QStringLiteral(", folder) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                              {entry.run, entry.item, entry.fileId, entry.madeFrom, stateText(entry.state), entry.name, entry.temp,
                               entry.size, entry.digest, entry.reason, m_folder}).finish();
        return m_catalog.ok();
    });
}

// Goes by the entry's own run, so what naming() found of another run can be forgotten too.
bool ExportLog::forget(const Entry &entry) const
{
    return m_catalog.write([&] {
        m_catalog.run(QStringLiteral("DELETE FROM export_items WHERE run = ? AND item = ?"), {entry.run, entry.item});
        return m_catalog.ok();
    });
}

// Covers all folders. Written and naming entries stay, for writtenBefore() and naming() to find.
bool ExportLog::pruneEnded() const
{
    return m_catalog.write([&] {
        m_catalog.run(QStringLiteral("DELETE FROM export_items WHERE state IN ('failed', 'missing') AND run NOT IN (")
                      + runsOfJobs("'queued', 'held', 'running', 'interrupted'") + u')');
        return m_catalog.ok();
    });
}
