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
QUrl previewURL(const QUrl &baseURL, const ImageItem &item);

} // namespace CullTexts
