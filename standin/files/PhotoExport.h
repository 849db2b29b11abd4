#pragma once

#include "disk/DestinationFolder.h"
#include "jobs/JobControl.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ExportLog;
class QFile;

// The export job: copies originals or cached previews, or renders JPEG, PNG or TIFF files at full
// size with the user's rotation. Every file is created new: nothing in the destination is ever
// overwritten, even by a file that appears during the export, and a file that cannot be finished
// is removed. The destination is held open for the whole job (DestinationFolder): a drive that
// is not the one chosen, or that goes away mid-way, fails the job. With a log (ExportLog) the job
// keeps what it did with each photo as it goes: resumed, it goes on from there; another export into
// the same folder writes only what the folder does not hold yet whole; and what a run cut short left
// in the folder (a name claimed, a temporary file) is finished or removed by the next one.
class PhotoExport
{
public:
    struct Item
    {
        QString path;     // what is read: the original, or the cached preview for "cache"
        int rotation = 0;
        QString name;     // the photo's file name, which names the written file
        qint64 fileId = 0; // the photo, for the lock rule; 0: none to ask
        QString original; // the photo's original, read in place of a preview a lock sealed
        // What the catalog read of the original (its SHA-256, size and time): a copy of an original
        // that still looks so takes that digest instead of being hashed again.
        QString digest;
        qint64 size = 0;
        qint64 modTimeNs = 0;
        // Known when the list was made to be a closed collection's: left out.
        bool hidden = false;
    };

    // Writes one chunk; empty on success, else the system's reason. Tests inject failures.
    using ChunkWriter = std::function<QString(QFile &file, const char *data, qint64 size)>;

    // Asked before each item is read: false leaves it out (its collection is closed now). It may
    // point the item at another source (the original in place of a preview sealed since).
    using Gate = std::function<bool(Item &item)>;
    // Runs the item's write (its file made in the destination) only while the item may be written
    // at that moment; false, having run nothing, when it may not (its collection closed since).
    using WriteRule = std::function<bool(const Item &item, const std::function<void()> &write)>;

    static bool isFormat(const QString &format);
    // Empty when the path is an existing, writable, absolute folder; else the reason.
    static QString destinationProblem(const QString &dest);
    // A sealed file (a protected collection's preview) is never written out: it counts as unreadable.
    // `drive` is the destination's drive when it was chosen (none: not known). `log`: where the job
    // keeps what it did (none: nothing is kept). The outcome names every photo not written, and why;
    // a photo whose file is gone is counted apart, and fails nothing.
    static JobOutcome run(const QList<Item> &items, const QString &dest, const std::optional<DestinationFolder::Drive> &drive,
                          const QString &format, int quality, JobControl &control, const Gate &gate = {},
                          const ChunkWriter &writeChunk = {}, const WriteRule &writeRule = {}, ExportLog *log = nullptr);
    // The name the item is written under in the format, before it is fitted to the destination.
    static QString outputName(const Item &item, const QString &format);
    // The reason given for a photo whose file is gone.
    static QString missingReason() { return QStringLiteral("missing from disk"); }
};
