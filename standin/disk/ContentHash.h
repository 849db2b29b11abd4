#pragma once

#include <QString>

#include <optional>

class QIODevice;

// The SHA-256 of a file's bytes, read a piece at a time: a file of any size is hashed without being
// held whole.
struct ContentHash
{
    QString hex;      // the digest in lower-case hex
    qint64 bytes = 0; // how many bytes it covers

    // What the device holds from where it is to its end; none when a read fails.
    static std::optional<ContentHash> of(QIODevice &device);

    // The piece read at a time, on the stack: a buffer of its own would be mapped afresh for every
    // file and faulted in page by page.
    static constexpr qint64 pieceBytes = qint64(64) << 10;
};
