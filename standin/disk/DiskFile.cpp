/*
 * Answers what the disk holds for a path from one stat call, and corrects that answer with folder
 * listings that show how each name is really spelled. look() asks for the spelling only after stat
 * has succeeded, because only a path that answers can be another spelling of a file. Both spelling
 * methods draw on namesIn(), which keeps each listing for the life of its FolderSpellings object,
 * so a name added to a folder after it was listed is not seen through that object.
 */
#include "disk/DiskFile.h"

#include "base/TestHolds.h"
#include "base/TestReadRefusals.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

DiskFile DiskFile::look(const QString &path, FolderSpellings *spellings)
{
    // The state starts as gone, so the early returns for an empty path and for another spelling
    // need not set it.
    DiskFile file;
    if (path.isEmpty())
        return file;
    if (TestReadRefusals::refuses(path)) {
        file.m_state = State::unreadable;
        return file;
    }
    const QByteArray name = QFile::encodeName(path);
    struct stat status{};
    if (::stat(name.constData(), &status) != 0) {
        file.m_state = errno == ENOENT || errno == ENOTDIR ? State::gone : State::unreadable;
        return file;
    }
    FolderSpellings own;
    if (!(spellings ? spellings : &own)->spelledSo(path)) {
        file.m_otherSpelling = true;
        return file;
    }
    // stat has followed any link, so a second call is needed to see the link itself; if that call
    // fails, the file counts as not a link.
    struct stat self{};
    file.m_link = ::lstat(name.constData(), &self) == 0 && S_ISLNK(self.st_mode);
    file.m_names = quint64(status.st_nlink);
    // The stat above is the stamp: no second look that could see another file.
    file.m_stamp = FileStamp::from(status);
    file.m_stamp.device += TestHolds::deviceShiftBelow(path);
    file.m_state = State::present;
    return file;
}

// A folder that can't be opened is remembered too, as an empty optional, and comes back as null; a
// folder listed without names would give an empty set instead. The pointer leads into the hash, so
// it must be used before the next call, whose insert may move the entries.
const QSet<QByteArray> *FolderSpellings::namesIn(const QByteArray &folder)
{
    auto found = m_names.find(folder);
    if (found == m_names.end()) {
        std::optional<QSet<QByteArray>> names;
        if (DIR *dir = ::opendir(folder.isEmpty() ? "/" : folder.constData())) {
            names.emplace();
            while (const dirent *entry = ::readdir(dir))
                names->insert(QByteArray(entry->d_name));
            ::closedir(dir);
        }
        found = m_names.insert(folder, names);
    }
    return found->has_value() ? &**found : nullptr;
}

// For "/a/B/c.jpg" it looks for "a" in the root (passed as an empty folder name), "B" in "/a" and
// "c.jpg" in "/a/B". A relative path is accepted unchecked.
bool FolderSpellings::spelledSo(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (!bytes.startsWith('/'))
        return true;
    qsizetype start = 1;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('/', start);
        if (end < 0)
            end = bytes.size();
        const QByteArray part = bytes.mid(start, end - start);
        if (!part.isEmpty() && part != "." && part != "..") {
            const QSet<QByteArray> *names = namesIn(bytes.left(start - 1));
            if (names && !names->contains(part))
                return false;
        }
        start = end + 1;
    }
    return true;
}

// The result grows from the root down, so each folder is listed under its corrected spelling. A
// part that can't be matched stays as given and the walk goes on; doubled slashes collapse, and a
// relative path is returned untouched.
QString FolderSpellings::asSpelled(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (!bytes.startsWith('/'))
        return path;
    QByteArray spelled;
    const QList<QByteArray> parts = bytes.mid(1).split('/');
    for (const QByteArray &part : parts) {
        if (part.isEmpty())
            continue;
        const QSet<QByteArray> *names = namesIn(spelled);
        QByteArray chosen = part;
        if (names && !names->contains(part)) {
            // The name the folder holds for the file this spelling reaches: one the volume takes for
            // the same (its identity, or, where the volume numbers each spelling anew, one of the
            // same name but for letter case and the same kind, size and time).
            struct stat wanted{};
            if (::stat((spelled + '/' + part).constData(), &wanted) == 0) {
                const QString partText = QFile::decodeName(part);
                for (const QByteArray &name : *names) {
                    struct stat other{};
                    if (::stat((spelled + '/' + name).constData(), &other) != 0 || other.st_dev != wanted.st_dev)
                        continue;
                    const bool same = other.st_ino == wanted.st_ino
                                      || (QFile::decodeName(name).compare(partText, Qt::CaseInsensitive) == 0
                                          && other.st_mode == wanted.st_mode && other.st_size == wanted.st_size
                                          && other.st_mtim.tv_sec == wanted.st_mtim.tv_sec
                                          && other.st_mtim.tv_nsec == wanted.st_mtim.tv_nsec);
                    if (same) {
                        chosen = name;
                        break;
                    }
                }
            }
        }
        spelled += '/' + chosen;
    }
    return spelled.isEmpty() ? path : QFile::decodeName(spelled);
}
