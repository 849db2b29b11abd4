#pragma once

#include "disk/FileStamp.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>

class FittedName;

// A folder the user chose to write into (an export's destination, the backup folder). It is known
// by the drive it was on when chosen, and opened once and held for the whole job: every file is
// made relative to the held folder, never by its path again, so a drive that goes away mid-way
// fails the job instead of filling the empty mount point its path then names on the disk above.
class DestinationFolder
{
public:
    // The drive a folder is on: its device number, and the file system's own id (0: the file
    // system gives none), which tells one drive from the next mounted under the same number, and
    // stays when a drive comes back under another number.
    struct Drive
    {
        quint64 device = 0;
        quint64 fileSystem = 0;

        bool sameAs(const Drive &other) const;
        QJsonObject toJson() const;
        static std::optional<Drive> fromJson(const QJsonValue &value);
    };

    // The drive of what the path names; none when nothing can be read there.
    static std::optional<Drive> driveOf(const QString &path);

    // Why the folder may not be written into as the user asks for it now (an export, backups switched
    // on, a folder chosen); empty when it may. A bare mount point is refused: its drive was on it
    // when it was last noted (`noted`, none: not known) and is not now, or the system's table of
    // drives names it and nothing is mounted there. With `sameDrive`, a folder on any other drive
    // than the one noted is refused too.
    static QString refusalNow(const QString &path, const std::optional<Drive> &noted, bool sameDrive);

    explicit DestinationFolder(QString path);
    ~DestinationFolder();
    DestinationFolder(const DestinationFolder &) = delete;
    DestinationFolder &operator=(const DestinationFolder &) = delete;

    // Opens and holds the folder, having checked that it is still on the drive it was chosen on
    // (none: nothing to compare); false with error() when it is not, or cannot be opened.
    bool open(const std::optional<Drive> &chosen);
    // Empty while the path still names the held folder; else why not (its drive unmounted, the
    // folder replaced).
    QString gone() const;

    // Creates the file new in the held folder, never over anything there: an open descriptor for
    // writing, or -1 with errno set (EEXIST when the name is taken).
    int createNew(const QString &name) const;
    bool exists(const QString &name) const;
    bool remove(const QString &name) const;
    // Renames within the held folder without replacing anything, also where the file system knows
    // neither RENAME_NOREPLACE nor hard links: 0 on success, else the error number.
    int renameWithoutReplacing(const QString &from, const QString &to) const;
    // What became of naming a finished file: the name it got, or why it got none.
    struct Named
    {
        QString name;   // empty when it got none
        int error = 0;  // the system's answer to the last name tried
        QString reason; // why it got none
    };
    // Gives the file `from` the first of the wanted names (FittedName::at 1, 2, …) that is free, never
    // replacing anything there; a name the drive refuses is tried again in its portable form, and the
    // names after it are portable too. `claim` is told each name before it is tried (an export notes
    // it, so that a run cut short meanwhile finds what it left); a claim that answers a reason stops
    // the naming with that reason.
    Named nameAs(const QString &from, const FittedName &wanted, const std::function<QString(const QString &name)> &claim = {}) const;
    // Finishes a naming cut short (a kill while `temp` was being given `name`): a temporary file
    // linked under the name loses its temporary name; a whole one (as `whole` judges a file of the
    // folder) takes the name, in place of the empty placeholder a cut rename leaves there. True when
    // the name holds the file now; otherwise the temporary file is removed.
    bool finishNaming(const QString &temp, const QString &name, const std::function<bool(const QString &file)> &whole) const;

    // A descriptor reading the file in the held folder, or -1 with errno set.
    int openExisting(const QString &name) const;
    // The stamp of what the name holds in the folder, without following a link; none when nothing.
    std::optional<FileStamp> stampOf(const QString &name) const;
    // The names the folder holds that begin with `prefix`.
    QStringList namesStartingWith(const QString &prefix) const;
    // Puts the folder's names on the drive; empty on success, else the reason.
    QString sync() const;

    const QString &path() const { return m_path; }
    const QString &error() const { return m_error; }

private:
    QString m_path;
    int m_fd = -1;
    QString m_error;
};
