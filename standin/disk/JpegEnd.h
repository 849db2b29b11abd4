#pragma once

#include <QByteArray>

// Whether the bytes of a JPEG reach its end marker. A file still being copied, or cut short, ends
// inside its picture: the decoder fills the rest with grey and says nothing. Walks the segments
// (so an embedded thumbnail's end marker does not count) and the coded data after each scan.
// Bytes that are no JPEG, or a JPEG too damaged to follow, are left to the decoder to judge.
namespace JpegEnd {

bool reached(const QByteArray &bytes);

} // namespace JpegEnd
