#pragma once

#include "http/Reply.h"
#include "http/WriteKey.h"

#include <QList>
#include <QStringList>

struct EngineContext;

// Photos whose files left their place leave the catalog, and their preview and renderings leave the
// cache, before the answer is sent (so that a caller that has a file indexed again next finds
// nothing stale). Many photos are handled on a worker, with a catalog connection of its own: the
// HTTP thread answers other requests meanwhile.
namespace PhotoRemoval {

// Up to this many photos are handled on the HTTP thread: a few hundred file names, a millisecond.
constexpr qsizetype onHttpThreadAtMost = 16;

// Removes the photos the ids name (an id that names none counts as nothing removed) with all the
// catalog keeps of them, their data kept for their files' return (RemovedPhotos); answers
// {"deleted": n}, kept under `key` with the removal.
Reply forget(EngineContext &context, QList<qint64> ids, const WriteKeyPtr &key);
// Removes the cache files of photos that already left the catalog (previewNames in the order of
// ids), then answers `done`.
Reply removeFilesThenAnswer(EngineContext &context, QList<qint64> ids, QStringList previewNames, Reply done);

} // namespace PhotoRemoval
