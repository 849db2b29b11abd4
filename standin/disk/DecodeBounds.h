#pragma once

#include <QString>
#include <QtGlobal>

class QIODevice;
class QImageReader;

// What one decode may cost, judged from the file's header before anything is decoded: a picture
// over it is refused with the reason, so that the engine's memory during an import stays within
// its analysis threads times `analysisBudget`, whatever the files. The decoder's own buffers count
// too: a progressive JPEG (or one whose colours come in separate scans) keeps every coefficient of
// the whole picture while it decodes, even when asked for a reduced size, and Qt's allocation limit
// never sees them.
namespace DecodeBounds {

// One analysis decode (a preview and its scores): the file's bytes, the decoder's buffers and the
// pictures it makes.
constexpr qint64 analysisBudget = qint64(128) << 20;
// One full-size rendering of an export, which runs one photo at a time: the picture, its turned
// copy and the file made of it.
constexpr qint64 renderBudget = qint64(1536) << 20;
// The most pixels a picture may declare (the largest cameras make about 150 million).
constexpr qint64 maxPixels = qint64(200) * 1000 * 1000;

// Empty when a picture of `fileBytes` read from `device` fits `budget` decoded with its long side
// at most `target` (a scaled decode; 0: full size); else why it is refused. Reads only the header
// and leaves the device where it was.
QString refusal(QIODevice &device, qint64 fileBytes, int target, qint64 budget);

// Qt's own limit on the pictures an analysis reader makes, as a second guard.
void limitAnalysis(QImageReader &reader);

} // namespace DecodeBounds
