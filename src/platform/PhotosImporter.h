#pragma once

#include "platform/PhotoLibrary.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

class QFile;

// Writes the original files of photo-library items into a folder, one new file per item. A loop on
// the UI thread; each copy runs on a pool thread and is awaited, so there is one write at a time.
// A file is written under a hidden temporary name and then given its own name without replacing
// anything: nothing in the folder is ever overwritten or left half-written.
class PhotosImporter {
public:
    // One file written by exportAll.
    struct Exported {
        QString path;
        QString assetID;
        friend bool operator==(const Exported &, const Exported &) = default;
    };

    // Why an export stopped before its first item or midway; callers show the description.
    class ImportError : public std::exception {
    public:
        enum class Reason { accessDenied, destination };
        ImportError(Reason reason, QString description);
        static ImportError accessDenied();
        // "Couldn't write to “<folder>”: <reason>".
        static ImportError destination(const QString &folder, const QString &reason);
        Reason reason() const { return m_reason; }
        const QString &description() const noexcept { return m_description; }
        const char *what() const noexcept override { return m_utf8.constData(); }
        friend bool operator==(const ImportError &a, const ImportError &b) { return a.m_reason == b.m_reason; }

    private:
        Reason m_reason;
        QString m_description;
        QByteArray m_utf8;
    };

    // The caller's stop, seen at the start of an item.
    class Cancelled : public std::exception {
    public:
        const char *what() const noexcept override { return "cancelled"; }
    };

    // Writes one chunk to the new file; empty on success, else the system's reason. Runs on a pool
    // thread.
    using ChunkWriter = std::function<QString(QFile &file, const char *data, qint64 size)>;

    // Where the items come from and what steers one call.
    struct Source {
        std::shared_ptr<PhotoLibrary> library;
        // Asked on the UI thread before every item; true ends the call with Cancelled.
        std::function<bool()> cancelled = {};
        // Empty: QFile::write.
        ChunkWriter writeChunk = {};
    };

    using Progress = std::function<void(int done, int total)>;
    using ByteProgress = std::function<void(int done, int total, qint64 bytes)>;
    // Awaited: the export goes on once it returns. Must not throw.
    using BatchHandler = std::function<QCoro::Task<>(QList<Exported>)>;

    static QCoro::Task<bool> requestAccess(std::shared_ptr<PhotoLibrary> library);

    // The name to write: the name itself, else "stem n.ext" with n from 2 up; inserted into `used`.
    // An empty name becomes "photo.jpg".
    static QString uniqueFileName(QString name, QSet<QString> &used);
    // A library's file name made safe to join to a folder: its last component only; "", ".", ".."
    // or a name holding a NUL become "photo.jpg".
    static QString safeFileName(const QString &originalName);

    // Writes the items with these identifiers; answers (files written, identifiers not found).
    static QCoro::Task<std::pair<int, int>> exportOriginals(Source source, QStringList localIdentifiers, QString folder,
                                                            Progress progress);
    // Writes every still image not in `skip`, handing the written files over `batchSize` at a time.
    static QCoro::Task<> exportAll(Source source, QString folder, int batchSize, QSet<QString> skip,
                                   ByteProgress progress, BatchHandler onBatch);

    static constexpr qint64 copyChunkSize = 1 << 20;

private:
    struct ItemOutcome;
    // Opens the folder for writing (made when missing); throws ImportError.
    static QCoro::Task<> prepare(const Source &source, const QString &folder);
    // Writes the asset's chosen resource; throws ImportError for a failing destination.
    static QCoro::Task<ItemOutcome> exportItem(const Source &source, QString assetID, QString folder,
                                               QSet<QString> &used);
    static ItemOutcome writeOffThread(std::shared_ptr<PhotoLibrary> library, QString assetID, PhotoLibrary::Resource resource,
                                      QString folder, QString safeName, QString firstName, QSet<QString> used,
                                      ChunkWriter writeChunk);
};
