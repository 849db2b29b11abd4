#pragma once

#include "Reply.h"

#include <QList>
#include <QStringList>

struct EngineContext;

// The previews and renderings of photos that left the catalog go before the answer is sent, so that
// a caller that has a file indexed again next finds nothing stale. Many photos are done on the render
// pool: the HTTP thread answers other requests meanwhile.
namespace CacheRemoval {

// Up to this many photos are done on the HTTP thread: about a thousand file names, a millisecond.
constexpr qsizetype onHttpThreadAtMost = 16;

// Removes the files of the photos (previewNames in the order of ids), then answers `done`.
Reply removeThenAnswer(EngineContext &context, QList<qint64> ids, QStringList previewNames, Reply done);

} // namespace CacheRemoval
