#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

class Catalog;

// Photo records already written as JSON, so that paging through the list in any order writes
// each record once. Everything is dropped as soon as the catalog changes in any way (a write on
// this connection or a commit by another thread's), so a record is never older than the catalog;
// the one exception is a write of a single photo's row through this cache (a decision, a
// rotation), which drops that photo's record alone. Used on the HTTP thread only.
class ImageJsonCache
{
public:
    // Drops every record when the catalog (or the connection to it) or the preview folder changed
    // since they were written.
    void validate(Catalog &catalog, const QString &previewDir);

    bool isEmpty() const { return m_records.isEmpty(); }
    const QByteArray *find(qint64 id) const;
    void insert(qint64 id, const QByteArray &json);

    // Runs a write that changes the row of one photo and nothing else. When the catalog changed
    // by exactly that one row, only the photo's record is dropped; otherwise everything is.
    bool writeOnePhoto(Catalog &catalog, const QString &previewDir, qint64 id, const std::function<bool()> &write);

    // Records beyond this are not kept until the next change drops them: a bound on memory.
    static constexpr qsizetype maxRecords = 50000;

private:
    // The catalog's change counters; false when either cannot be read.
    static bool readCounters(Catalog &catalog, qint64 *changes, qint64 *dataVersion);

    QHash<qint64, QByteArray> m_records;
    qint64 m_changes = -1;     // rows this connection changed so far
    qint64 m_dataVersion = -1; // moves with every commit by another connection
    QString m_connection;
    QString m_previewDir;
};
