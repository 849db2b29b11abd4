#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class Catalog;

// What exports did with each photo of their lists, kept in the catalog as they go: a photo written
// (its name in the folder, its size and digest, and what it was made from), one being named (the
// name claimed and the whole temporary file that is to take it), one that failed (why), or one
// missing from disk. An export is known by its run, which its resumes keep; a folder by the path it
// was asked for. So an export resumed after a kill goes on from what it did, and another export into
// the same folder writes only what is not there yet.
class ExportLog
{
public:
    struct Entry
    {
        enum class State { written, naming, failed, missing };

        QString run;
        int item = 0; // the place in the run's list
        qint64 fileId = 0;
        QString madeFrom; // the source and the form it was written in (ExportLog users say what)
        State state = State::written;
        QString name;     // written, naming: the name in the folder; failed, missing: the photo's own
        QString temp;     // naming: the temporary file that takes the name
        qint64 size = 0;  // written, naming
        QString digest;   // written, naming: SHA-256 of what was written, in hex
        QString reason;   // failed: why
    };

    ExportLog(Catalog &catalog, QString run, QString folder);

    const QString &run() const { return m_run; }
    const QString &folder() const { return m_folder; }

    // What this run decided for the places of its list, by place (those an interrupted run did).
    QHash<int, Entry> decided() const;
    // The photo as written into the folder before (by any export), from the same source in the same
    // form; none when it never was.
    std::optional<Entry> writtenBefore(qint64 fileId, const QString &madeFrom) const;
    // Names claimed in the folder by exports cut short before they knew the rename done.
    QList<Entry> naming() const;
    // The runs under way now (queued, held or running), whose temporary files are not left over.
    QSet<QString> runsUnderWay() const;
    // The mark of this library's temporary files in a folder, made once: "ab12cd34".
    QString libraryTag() const;

    // Each is a write of its own, or part of the write under way; false when the catalog refused.
    bool note(const Entry &entry) const;
    bool forget(const Entry &entry) const;
    // The failures and missing photos of runs that can no longer go on: their jobs' results name
    // them. A run's written photos stay, as what its folder holds.
    bool pruneEnded() const;

private:
    Catalog &m_catalog;
    QString m_run;
    QString m_folder;
};
