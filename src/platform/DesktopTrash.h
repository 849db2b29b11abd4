#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The freedesktop Trash, written by ourselves (QFile::moveToTrash in Qt 6.4 writes "Path="
// unescaped, so other Trash tools read "%41" as "A"). A file on the device of the home Trash
// ($XDG_DATA_HOME/Trash) goes there, with its absolute path in the record; a file on another mount
// goes to that mount's "$topdir/.Trash/$uid" (when an administrator made "$topdir/.Trash" a sticky
// folder) or "$topdir/.Trash-$uid", with its resolved path relative to the mount's root (absolute
// when it does not lie under it), so that a file reached through a link still names its place on
// that mount. The record "info/<name>.trashinfo" is created whole, and only when no record of that
// name exists, before the file moves to "files/<name>"; a name taken in either folder becomes
// "<name>-0001", "<name>-0002" and so on. A file is only ever renamed into a Trash on its own
// device, never copied.
class DesktopTrash {
public:
    // True when the file is in the Trash, with its new path.
    static bool moveToTrash(const QString &path, QString *pathInTrash);

    // The original a record names, as absolute paths to compare with: the URL-escaped reading
    // first, then the literal one of records written unescaped; empty when the record names none.
    // Records of a per-mount Trash are relative to that mount's root.
    static QStringList recordedOriginals(const QString &infoFile, const QString &trashFolder);

    // The path with the links among the folders above it resolved, as its own mount sees it. The
    // last component stays as written: a link there is itself what a move takes. Folders that no
    // longer exist are kept as written below the deepest one that does.
    static QString resolvedPath(const QString &path);

    // The record's text for a path (absolute, or relative to the mount's root) and a time.
    static QByteArray record(const QString &path, const QDateTime &deleted);
    // The path escaped as the record wants it: every byte but unreserved characters and "/" as %XX.
    static QByteArray escapedPath(const QString &path);
};
