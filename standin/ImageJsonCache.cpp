#include "ImageJsonCache.h"

#include "Catalog.h"

bool ImageJsonCache::readCounters(Catalog &catalog, qint64 *changes, qint64 *dataVersion)
{
    QSqlQuery &changed = catalog.runPrepared(QStringLiteral("SELECT total_changes()"), {});
    *changes = changed.next() ? changed.value(0).toLongLong() : -1;
    changed.finish();
    QSqlQuery &version = catalog.runPrepared(QStringLiteral("PRAGMA data_version"), {});
    *dataVersion = version.next() ? version.value(0).toLongLong() : -1;
    version.finish();
    return *changes >= 0 && *dataVersion >= 0;
}

void ImageJsonCache::validate(Catalog &catalog, const QString &previewDir)
{
    qint64 changed = -1;
    qint64 dataVersion = -1;
    // Without both figures a change cannot be seen: nothing is kept beyond this request.
    if (!readCounters(catalog, &changed, &dataVersion) || changed != m_changes || dataVersion != m_dataVersion
        || catalog.connectionName() != m_connection || previewDir != m_previewDir) {
        m_records.clear();
        m_changes = changed;
        m_dataVersion = dataVersion;
        m_connection = catalog.connectionName();
        m_previewDir = previewDir;
    }
}

const QByteArray *ImageJsonCache::find(qint64 id) const
{
    const auto found = m_records.constFind(id);
    return found == m_records.cend() ? nullptr : &*found;
}

void ImageJsonCache::insert(qint64 id, const QByteArray &json)
{
    if (m_records.size() < maxRecords)
        m_records.insert(id, json);
}

bool ImageJsonCache::writeOnePhoto(Catalog &catalog, const QString &previewDir, qint64 id, const std::function<bool()> &write)
{
    validate(catalog, previewDir);
    const qint64 changesBefore = m_changes;
    const bool written = write();
    qint64 changed = -1;
    qint64 dataVersion = -1;
    // Another connection's commit in between, or more than the one row: nothing is known to hold.
    if (!readCounters(catalog, &changed, &dataVersion) || changesBefore < 0 || changed != changesBefore + 1
        || dataVersion != m_dataVersion) {
        m_records.clear();
        m_changes = -1;
        return written;
    }
    m_records.remove(id);
    m_changes = changed;
    return written;
}
