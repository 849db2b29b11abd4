#include "ImageJsonCache.h"

#include "Catalog.h"

void ImageJsonCache::validate(Catalog &catalog, const QString &previewDir)
{
    QSqlQuery &changes = catalog.runPrepared(QStringLiteral("SELECT total_changes()"), {});
    const qint64 changed = changes.next() ? changes.value(0).toLongLong() : -1;
    changes.finish();
    QSqlQuery &version = catalog.runPrepared(QStringLiteral("PRAGMA data_version"), {});
    const qint64 dataVersion = version.next() ? version.value(0).toLongLong() : -1;
    version.finish();
    // Without both figures a change cannot be seen: nothing is kept beyond this request.
    if (changed < 0 || dataVersion < 0 || changed != m_changes || dataVersion != m_dataVersion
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
