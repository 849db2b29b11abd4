// Library names and recent libraries: user defaults only, no engine request.
#include "store/LibraryStore.h"

#include "core/Defaults.h"
#include "engine/WireCoding.h"

#include <algorithm>
#include <QDir>
#include <QFileInfo>

namespace {

// The stored values share the path form that libraryPath gives: one path under this key, a list of
// paths with the newest first under the next, and a map from path to name under the third. A name
// is looked up by that exact path, so another spelling of it finds none.
const QString currentLibraryKey = QStringLiteral("currentLibrary");
const QString recentLibrariesKey = QStringLiteral("recentLibraries");
const QString libraryNamesKey = QStringLiteral("libraryNames");
const QString packageExtension = QStringLiteral("korimbel");

// Goes by the text after the last dot, with case ignored: "Trip.KORIMBEL" counts,
// "Trip.korimbel.bak" does not.
bool hasPackageExtension(const QUrl &library)
{
    return QFileInfo(LibraryStore::libraryFileName(library)).suffix().toLower() == packageExtension;
}

// The recent paths as stored; anything that is not a list of texts reads as no list.
QStringList storedRecentPaths(const Defaults &defaults)
{
    const QVariant value = defaults.value(recentLibrariesKey);
    switch (value.typeId()) {
    case QMetaType::QStringList:
        return value.toStringList();
    case QMetaType::QString: // a settings file keeps a one-entry list as a plain text
        return value.toString().isEmpty() ? QStringList() : QStringList{value.toString()};
    case QMetaType::QVariantList: {
        QStringList paths;
        for (const QVariant &item : value.toList()) {
            // Stricter than the names map below: one entry of another type discards the whole
            // list.
            if (item.typeId() != QMetaType::QString)
                return {};
            paths.append(item.toString());
        }
        return paths;
    }
    default:
        return {};
    }
}

// The names by path. An entry whose name is not a text is dropped on its own, so one damaged entry
// never costs the user the names of every other library.
QVariantMap storedLibraryNames(const Defaults &defaults)
{
    const QVariant value = defaults.value(libraryNamesKey);
    if (value.typeId() != QMetaType::QVariantMap && value.typeId() != QMetaType::QVariantHash)
        return {};
    const QVariantMap stored = value.toMap();
    QVariantMap names;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            names.insert(it.key(), it.value());
    }
    return names;
}

} // namespace

QString LibraryStore::libraryPath(const QUrl &library)
{
    return library.isLocalFile() ? library.toLocalFile() : library.path();
}

QString LibraryStore::libraryFileName(const QUrl &library)
{
    // cleanPath drops a trailing slash, without which QFileInfo would find no file name:
    // "/a/Trip/" gives "Trip". For the root "/" the name stays empty, so the path itself is
    // returned.
    const QString path = QDir::cleanPath(libraryPath(library));
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

QString LibraryStore::trimmedOfBlanks(const QString &text)
{
    // For " \tTrip " begin stops at 2 and end at 6, which leaves the four letters. In a text of
    // blanks only, begin reaches end, the second loop does not run and the result is empty.
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool LibraryStore::isBlank(const QString &text)
{
    // Wider than trimmedOfBlanks: other Unicode space separators, such as the no-break space,
    // count too, while a line break does not. An empty text is blank, as all_of holds for an empty
    // range.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; });
}

std::optional<QUrl> LibraryStore::savedLibraryURL() const
{
    if (!defaults().contains(currentLibraryKey))
        return std::nullopt;
    return QUrl::fromLocalFile(defaults().stringValue(currentLibraryKey));
}

void LibraryStore::rememberOpenedLibrary(const QUrl &library)
{
    const QString path = libraryPath(library);
    defaults().setValue(currentLibraryKey, path);

    QStringList recent = storedRecentPaths(defaults());
    // Removed before it is put in front, so reopening a library moves its entry up instead of
    // listing it twice. The cut below then drops the oldest entry.
    recent.removeIf([&](const QString &entry) { return wire::textEqual(entry, path); });
    recent.prepend(path);
    if (recent.size() > maxRecentLibraries)
        recent.resize(maxRecentLibraries);
    defaults().setValue(recentLibrariesKey, recent);
}

QList<QUrl> LibraryStore::recentLibraryURLs() const
{
    QList<QUrl> urls;
    for (const QString &path : storedRecentPaths(defaults()))
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

void LibraryStore::setLibraryName(const QString &name, const QUrl &library)
{
    QVariantMap names = storedLibraryNames(defaults());
    // Kept for comparison: saving the name a library already has still writes the map, but emits
    // no signal.
    const QVariantMap before = names;
    const QString trimmed = trimmedOfBlanks(name);
    // A blank name removes the entry, which brings libraryDisplayName back to the file name.
    if (trimmed.isEmpty())
        names.remove(libraryPath(library));
    else
        names.insert(libraryPath(library), trimmed);
    defaults().setValue(libraryNamesKey, names);
    if (names != before)
        emit libraryNamesChanged();
}

QString LibraryStore::libraryDisplayName(const QUrl &library) const
{
    const QString stored = trimmedOfBlanks(storedLibraryNames(defaults()).value(libraryPath(library)).toString());
    if (!stored.isEmpty())
        return stored;
    const QString fileName = libraryFileName(library);
    if (hasPackageExtension(library)) {
        // The extra 1 is the dot: "Trip.korimbel" has 13 characters, and 13 - 8 - 1 leaves the 4
        // of "Trip". A file called just ".korimbel" leaves nothing, so its full name is shown.
        const QString base = fileName.left(fileName.size() - packageExtension.size() - 1);
        if (!base.isEmpty())
            return base;
    }
    return fileName;
}

bool LibraryStore::currentLibraryIsFile() const
{
    return m_currentLibrary && hasPackageExtension(*m_currentLibrary);
}
