#pragma once

#include "disk/DecodeBudget.h"

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QString>

class QIODevice;

// The one way the engine turns a picture file into pixels. The file's own decoder reads its header
// (libjpeg, libpng, libtiff; Qt's reader for other formats), which says what the decode will hold:
// the picture made, a progressive JPEG's coefficients, 16-bit samples, the strips read at once. That
// cost is reserved from the engine's DecodeBudget before anything is decoded, waiting its turn when
// the budget is taken; a picture is refused only when its decode alone exceeds the whole budget. A
// reduced picture is made without the full one wherever the format allows (JPEG by eighths, rows of
// PNG and TIFF). A header the decoder cannot read, a picture it cannot decode, or coded data too
// short to hold the picture it declares (a decompression bomb) is damage; what the decoder reads with
// a warning (stray bytes, corrupt data) is read.
//
//     DecodeGate::Decoded decoded = DecodeGate::decode(file, {.longSide = 2048});
//     if (!decoded.ok()) ... decoded.reason ...
//
// The picture keeps its share of the budget (`lease`) until the Decoded is dropped: drop it before
// decoding again on the same thread.
namespace DecodeGate {

struct Wanted
{
    int longSide = 0;         // the picture's long side at most this (never enlarged); 0: full size
    bool upright = true;      // turned as the file's orientation says; else as stored
    double workingCopies = 0; // pictures of the decoded size the caller makes while it holds this one
};

enum class Refusal {
    none,
    tooLarge,   // its smallest decode alone exceeds the whole budget
    damaged,    // the decoder cannot read its header or its picture
    unreadable, // the file cannot be opened or read
};

struct Decoded
{
    QImage picture; // null when refused
    Refusal refusal = Refusal::none;
    // Why there is no picture, to follow a name: "too large to decode (8000×6000 pixels would take
    // about 1400 MB, at most 1024 MB)", "damaged (…)".
    QString reason;
    QSize storedSize; // the full picture as stored, once its header was read
    QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone;
    bool cutShort = false; // a JPEG whose file ends before its picture: still being written, perhaps
    QByteArray exif;       // a JPEG's EXIF block ("Exif\0\0" and its TIFF data), when it has one
    DecodeBudget::Lease lease; // what the picture and the caller's working copies hold

    bool ok() const { return !picture.isNull(); }
    // The full size as a viewer shows it.
    QSize uprightSize() const;
};

// `source` open for reading, at the picture's first byte; its bytes count as held while they are
// decoded when it is a buffer in memory.
Decoded decode(QIODevice &source, const Wanted &wanted, DecodeBudget &budget = DecodeBudget::shared());
Decoded decode(const QByteArray &bytes, const Wanted &wanted, DecodeBudget &budget = DecodeBudget::shared());
Decoded decode(const QString &path, const Wanted &wanted, DecodeBudget &budget = DecodeBudget::shared());

// How a job counts a picture refused so: "too large to read", "damaged", "unreadable"; empty for none.
QString countedAs(Refusal refusal);

// The size a picture of `stored` size is decoded to for a long side of at most `longSide`.
QSize targetFor(QSize stored, int longSide);
// The stored pixels turned as a viewer shows them.
QImage upright(QImage picture, QImageIOHandler::Transformations transformation);

} // namespace DecodeGate
