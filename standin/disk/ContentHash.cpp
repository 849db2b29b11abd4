/*
 * Feeds a device to SHA-256 through one fixed buffer: 100000 bytes can arrive as 65536 and then
 * 34464.
 */
#include "disk/ContentHash.h"

#include "base/Sha256.h"

#include <QByteArray>
#include <QIODevice>

#include <array>

std::optional<ContentHash> ContentHash::of(QIODevice &device)
{
    Sha256 hash;
    std::array<char, size_t(pieceBytes)> piece;
    ContentHash sum;
    for (;;) {
        const qint64 count = device.read(piece.data(), qint64(piece.size()));
        if (count < 0)
            return std::nullopt;
        // A short read is hashed for what it gave; only a read of nothing ends the loop.
        if (count == 0)
            break;
        hash.addData(QByteArrayView(piece.data(), count));
        sum.bytes += count;
    }
    sum.hex = QString::fromLatin1(hash.result().toHex());
    return sum;
}
