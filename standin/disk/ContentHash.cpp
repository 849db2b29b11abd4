#include "disk/ContentHash.h"

#include "base/Sha256.h"

#include <QByteArray>
#include <QIODevice>

std::optional<ContentHash> ContentHash::of(QIODevice &device)
{
    Sha256 hash;
    QByteArray piece(pieceBytes, Qt::Uninitialized);
    ContentHash sum;
    for (;;) {
        const qint64 count = device.read(piece.data(), piece.size());
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        hash.addData(QByteArrayView(piece.constData(), count));
        sum.bytes += count;
    }
    sum.hex = QString::fromLatin1(hash.result().toHex());
    return sum;
}
