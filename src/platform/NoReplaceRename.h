#pragma once

#include <QByteArray>

#include <functional>

// Gives a file a new name within one file system without ever replacing what lies at that name,
// also where the file system knows neither RENAME_NOREPLACE nor hard links (FAT, exFAT, many FUSE
// file systems). Either the file has its new name and no other, or it keeps its old name and nothing
// at the target changed.
namespace NoReplaceRename {

// The ways tried before the last one (an empty file made new at the target, then a plain rename
// over it), in order; a test switches them off to try the ways after them.
struct Ways
{
    bool flag = true; // renameat2 with RENAME_NOREPLACE
    bool link = true; // a hard link at the target, then the old name goes
    // Told once the last way has made its empty placeholder at the target, before the rename that
    // replaces it: until then a kill leaves that empty file under the new name.
    std::function<void()> placeholderMade;
};

// Renames `from` (relative to the folder descriptor `fromFolder`, or AT_FDCWD) to `to` (relative
// to `toFolder`): 0 on success, else the error number (EEXIST when the target is taken). A link made
// whose old name then cannot go is taken back, and the failure answered.
int renameAt(int fromFolder, const QByteArray &from, int toFolder, const QByteArray &to, Ways ways = {});

} // namespace NoReplaceRename
