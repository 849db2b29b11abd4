/*
 * Shortens a library's path to a tag and reads such a tag back from a key.
 */
#include "core/LibraryTag.h"

#include <QCryptographicHash>
#include <QDir>

QByteArray LibraryTag::of(const QString &library)
{
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(library));
    return QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
}

QByteArray LibraryTag::inKey(const QString &key)
{
    const qsizetype at = key.lastIndexOf(QLatin1String(separator));
    // sizeof counts the terminating zero: 10 - 1 skips the separator's 9 characters.
    return at < 0 ? QByteArray() : key.mid(at + qsizetype(sizeof separator) - 1).toLatin1();
}
