#pragma once

#include "disk/DestinationFolder.h"
#include "jobs/JobControl.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QFile;
class QIODevice;

// The export job: copies originals or cached previews, or renders JPEG, PNG or TIFF files at full
// size with the user's rotation. Every file is created new: nothing in the destination is ever
// overwritten, even by a file that appears during the export, and a file that cannot be finished
// is removed. The destination is held open for the whole job (DestinationFolder): a drive that
// is not the one chosen, or that goes away mid-way, fails the job.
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
    // `drive` is the destination's drive when it was chosen (none: not known).
    // `resumed`: the job goes on after an interruption, and a photo whose file is already in the
    // destination with the same bytes counts as written, not written again.
    static JobOutcome run(const QList<Item> &items, const QString &dest, const std::optional<DestinationFolder::Drive> &drive,
                          const QString &format, int quality, JobControl &control, const Gate &gate = {},
                          const ChunkWriter &writeChunk = {}, const WriteRule &writeRule = {}, bool resumed = false);
    // "base (n).ext" for n ≥ 2; the name itself for n 1. The base is shortened so that the name
    // fits 255 bytes with its extension; `portable` replaces the characters FAT and exFAT refuse.
    static QString numberedName(const QString &fileName, int n, bool portable = false);
    // The name the item is written under in the format.
    static QString outputName(const Item &item, const QString &format);

private:
    // `photoFailed`: this photo could not be written (a name the drive refuses); `destinationFailed`:
    // nothing more can be (the drive gone or full).
    enum class Written { ok, sourceFailed, photoFailed, destinationFailed };
    // Copies the source into a temporary file in the held destination, syncs it, and names it name or
    // the next free numbered name once it is whole, while the destination is still the folder held.
    static Written writeNew(const DestinationFolder &dest, const QString &fileName, QIODevice &source,
                            const ChunkWriter &writeChunk, bool resumed, QString *reason);
};
