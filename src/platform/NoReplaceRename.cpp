#include "platform/NoReplaceRename.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace NoReplaceRename {
namespace {

bool flagUnknown(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

bool linksUnknown(int error)
{
    return error == EPERM || error == ENOTSUP || error == ENOSYS || error == EMLINK;
}

} // namespace

int renameAt(int fromFolder, const QByteArray &from, int toFolder, const QByteArray &to, Ways ways)
{
    const char *source = from.constData();
    const char *target = to.constData();
    if (ways.flag) {
        if (::renameat2(fromFolder, source, toFolder, target, RENAME_NOREPLACE) == 0)
            return 0;
        // Only a file system that does not know the flag goes the long way; every other refusal
        // (the target exists, another device, no permission) is final.
        if (const int error = errno; !flagUnknown(error))
            return error;
    }
    if (ways.link) {
        // A new name for the same file first, then the old name goes: a link refuses a taken name.
        if (::linkat(fromFolder, source, toFolder, target, 0) == 0) {
            if (::unlinkat(fromFolder, source, 0) == 0)
                return 0;
            const int error = errno;
            // The file stays where it was; only the extra name is taken back.
            ::unlinkat(toFolder, target, 0);
            return error;
        }
        if (const int error = errno; !linksUnknown(error))
            return error;
    }
    // No hard links either: the name is taken first by an empty file made new, which fails on a
    // name taken; the rename then replaces only that empty file.
    const int placeholder = ::openat(toFolder, target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (placeholder < 0)
        return errno;
    ::close(placeholder);
    if (ways.placeholderMade)
        ways.placeholderMade();
    if (::renameat(fromFolder, source, toFolder, target) != 0) {
        const int error = errno;
        ::unlinkat(toFolder, target, 0);
        return error;
    }
    return 0;
}

} // namespace NoReplaceRename
