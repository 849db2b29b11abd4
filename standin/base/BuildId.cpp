/*
 * Streams the file through the hash and keeps 16 hex characters, the first 8 bytes of the digest;
 * a file that cannot be opened or read gives an empty string.
 */
#include "base/BuildId.h"

#include <QCryptographicHash>
#include <QFile>

QString buildIdOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex().left(16));
}
