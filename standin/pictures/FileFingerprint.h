#pragma once

#include <QString>

#include <optional>

// What tells one photo file from another: its size and change time, the SHA-256 of its bytes and a
// perceptual hash of its picture. The bytes are hashed and the picture decoded (through the decode
// gate, reduced) as the file is read, never held whole. Safe to compute on many threads at once.
struct FileFingerprint
{
    QString error; // empty when the file was read
    // Why its picture could not be read ("too large to read", "damaged"), and the decoder's reason;
    // empty when it was, or when the file itself could not be read.
    QString refusal;
    QString refusalReason;
    qint64 size = 0;
    qint64 modTimeNs = 0;
    QString contentHash;
    QString phash; // empty when the picture could not be decoded
    int width = 0;
    int height = 0;

    static FileFingerprint of(const QString &path);

    // The perceptual hash as 64 bits; none when the text is not one.
    static std::optional<quint64> phashBits(const QString &phash);

    // The picture is decoded this small: enough for a 32 x 32 hash, and quick.
    static constexpr int decodeEdge = 256;
};
