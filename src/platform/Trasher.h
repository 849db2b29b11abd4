#pragma once

#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The one place where a photo file leaves where it lives. It never deletes: it asks the desktop
// Trash to take the file; when the Trash refuses, it moves the file into the "Korimbel Trash"
// folder at the root of the file's volume, at once when that folder exists or the user approved
// the volume, else it leaves the file and reports the volume as waiting for approval. Every file
// ends in exactly one list of the outcome, with its reason when it stayed.
//
// All file work is synchronous on the calling thread; callers run it off the UI thread. The
// object only holds its seams and is safe to share between threads.
class Trasher {
public:
    struct Move {
        QString original;
        QString location;
        friend bool operator==(const Move &, const Move &) = default;
    };

    struct Failure {
        QString path;
        QString message;
        friend bool operator==(const Failure &, const Failure &) = default;
    };

    // A volume whose Trash refused files and whose fallback folder needs the user's approval;
    // identified by volumeRoot.
    struct PendingVolume {
        QString volumeName;
        QString volumeRoot;
        QStringList paths; // in the order they were met
        friend bool operator==(const PendingVolume &, const PendingVolume &) = default;
    };

    struct Outcome {
        QStringList trashed;        // reached the Trash, in input order
        QList<Move> fallbackMoved;  // moved into a "Korimbel Trash" folder
        QList<PendingVolume> pending; // one per volume, in the order the volumes were met
        QList<Failure> failed;      // stayed where they were
        QList<Move> restorable;     // every move whose new place is known, in processing order
        friend bool operator==(const Outcome &, const Outcome &) = default;
    };

    // A mount: its root folder and its label (empty when it has none).
    struct Volume {
        QString root;
        QString name;
    };

    // Moves the file to the desktop Trash; true when it did, with the new path when known.
    using TrashBackend = std::function<bool(const QString &path, QString *pathInTrash)>;
    // The volume holding the path; none when it cannot be told.
    using VolumeResolver = std::function<std::optional<Volume>(const QString &path)>;

    static inline const QString fallbackFolderName = QStringLiteral("Korimbel Trash");
    static inline const QString noVolumeMessage = QStringLiteral("couldn't determine the file's volume");
    static inline const QString notAFileMessage = QStringLiteral("not a file");
    static inline const QString placeTakenMessage = QStringLiteral("its place is taken");

    // The freedesktop Trash (DesktopTrash) and the mounts QStorageInfo reports.
    Trasher();
    Trasher(TrashBackend backend, VolumeResolver resolver);

    static TrashBackend systemTrash();
    static VolumeResolver systemVolumes();

    // Tries the Trash first for every file, also on approved volumes; `approvedFallbacks` holds
    // volume roots. Only absolute paths naming a regular file are moved; a path where nothing lies
    // counts nowhere.
    Outcome trash(const QStringList &paths, const QSet<QString> &approvedFallbacks) const;

    // Moves the file into the folder (made when missing) under its own name, or "<stem> <n>.<ext>"
    // from n = 2 while a name is taken. The new path, or none with the system's text in `error`.
    static std::optional<QString> moveToFallbackTrash(const QString &original, const QString &folder, QString *error);

    // The display name of a volume: its label, else the last component of its root, "/" for the
    // root of everything.
    static QString volumeName(const Volume &volume);

    // "a.b.jpg" → ("a.b", "jpg"); ".hidden" and "notes" have no extension.
    static std::pair<QString, QString> splitName(const QString &fileName);

    // Putting one move back.
    enum class RestoreStatus {
        restored,
        gone,   // nothing (or not our file) at the new place any more
        taken,  // something lies at the original place now
        failed, // the move itself failed; message holds the system's text
    };
    struct Restore {
        RestoreStatus status = RestoreStatus::failed;
        QString message;
    };
    // Moves the file back without replacing anything, making missing parent folders. Out of a
    // Trash "files" folder only when its "info/<name>.trashinfo" names the original (escaped, or
    // unescaped as older records are), and that record goes with it.
    static Restore restore(const Move &move);

private:
    TrashBackend m_backend;
    VolumeResolver m_resolver;
};

Q_DECLARE_METATYPE(Trasher::Outcome)
