#pragma once

#include "engine/models/ImageItem.h"
#include "views/browse/Badge.h"

#include <QColor>
#include <QString>

#include <optional>

// The texts the loupe and the reviewer show about the photo at the cursor.
namespace CullTexts {

// "AI: " and the hard-reject reasons joined by " · " ("rejected" without reasons), or the shown
// AI stars and "★"; drawn in the photo's rating colour.
QString aiVerdict(const ImageItem &item);
// The user's decision: "keep", "keep 3★", or "delete" for any other decision; none without one.
std::optional<QString> decisionText(const ImageItem &item);
// The loupe's decision badge: green for "keep", red otherwise.
std::optional<Badge> decisionBadge(const ImageItem &item);
// The reviewer's "You: …" line and its colour: green for "keep", red for "delete", `primary` for
// anything else.
std::optional<std::pair<QString, QColor>> reviewerDecision(const ImageItem &item, const QColor &primary);
// The engine's full preview of the photo (its cache version, else its rotation), without a size.
// Its fragment, which is never sent, names the photo's file: every picture cache keys by the
// address, so a picture is reused only for the same photo id, version and file, even with an engine
// that gives an id again.
QUrl previewURL(const QUrl &baseURL, const ImageItem &item);
QUrl previewURL(const QUrl &baseURL, qint64 id, qint64 version, const QString &path, const QString &cachePath);
// The photo a preview address (or a cache key made of one) names; -1 for any other text.
qint64 previewPhotoID(const QString &address);

} // namespace CullTexts
