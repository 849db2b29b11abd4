#pragma once

#include <QString>

class QFile;

// Moves within one file system and never replaces what lies at the target: a photo is never lost
// to a name that was taken a moment ago.
class FileMover {
public:
    // Empty on success; otherwise the system's description of the failure (then nothing moved).
    static QString moveWithoutReplacing(const QString &from, const QString &to);
    // Creates the folder and any missing folder above it; empty on success, else the system's text.
    static QString createFolders(const QString &path);
    // Whether anything (a file, a folder, a dangling link) lies at the path.
    static bool anythingAt(const QString &path);
    // Whether the path is absolute and names a regular file (through a link, too).
    static bool isRegularFile(const QString &path);
    // Whether the path is an absolute, existing folder this process may create files in (a
    // read-only mount counts as not writable, for root too).
    static bool isWritableFolder(const QString &path);
    // The system's text for an error number.
    static QString systemText(int error);
    // Writes all the bytes straight to the open file's descriptor, so that the system's own reason
    // reaches the caller (QFile's text for a full disk is "Unknown error"); empty on success.
    static QString writeAll(QFile &file, const char *data, qint64 size);
};
