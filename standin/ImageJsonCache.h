#pragma once

#include "CatalogMark.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <deque>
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
    // The record, valid until the next insert.
    const QByteArray *find(qint64 id) const;
    void insert(qint64 id, const QByteArray &json);

    // Runs a write that changes the row of one photo and nothing else. When the catalog changed
    // by exactly that one row, only the photo's record is dropped; otherwise everything is.
    bool writeOnePhoto(Catalog &catalog, const QString &previewDir, qint64 id, const std::function<bool()> &write);

    // The records kept are bounded by their size: past it the oldest go first, so that paging
    // through a library of any size keeps the latest pages.
    static constexpr qsizetype maxBytes = qsizetype(256) << 20;

private:
    void clear();

    struct Record
    {
        QByteArray json;
        quint64 arrival = 0;
    };
    // Drops the record of the oldest arrival still kept.
    void dropOldest();

    QHash<qint64, Record> m_records;
    std::deque<std::pair<qint64, quint64>> m_arrivals; // (id, arrival), oldest first; some are gone
    quint64 m_arrived = 0;
    qsizetype m_bytes = 0;
    CatalogMark m_mark;
    QString m_previewDir;
};
