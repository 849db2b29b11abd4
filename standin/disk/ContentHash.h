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

    // The piece read at a time: below the megabyte from which every buffer is mapped afresh (and
    // faulted in page by page), so that the heap gives the same memory to the next piece.
    static constexpr qint64 pieceBytes = qint64(512) << 10;
};
