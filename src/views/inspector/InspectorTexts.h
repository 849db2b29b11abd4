#pragma once

#include "engine/models/ImageItem.h"
#include "engine/models/LightroomInfo.h"
#include "engine/models/Person.h"
#include "store/PhotoGroup.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// The texts and small rules of the inspector column, apart from its widgets so that they can be
// checked on their own.
namespace InspectorTexts {

// The AI rating: "rejected", "2★ (capped from 4★)" with a severe flag, else the stars and "★".
QString ratingText(const ImageItem &item);
// The header badge: "kept", "kept 3★" (green) or "delete" (red); none without a decision.
struct DecisionBadge {
    QString text;
    QColor color;
    friend bool operator==(const DecisionBadge &, const DecisionBadge &) = default;
};
std::optional<DecisionBadge> headerBadge(const ImageItem &item);
// The banner over a photo the engine rejected and the user has not decided.
bool showsRejectedBanner(const ImageItem &item);
// Why the relevance stars and the reject can both stand; none unless the photo is hard-rejected
// and has a relevance rating.
std::optional<QString> conflictNote(const ImageItem &item);
// "2 of 5 · keeper"; none for a photo outside a burst of two or more.
std::optional<QString> burstText(const ImageItem &item);
// "Reasons": the engine's reasons with a blank after each comma.
QString reasonsText(const ImageItem &item);
// The siblings' title for a group kind: "Burst mates", "Duplicate of", "Similar to".
QString siblingsTitle(std::optional<GroupKind> kind);

// Lightroom: "★" once per star, at most five; none for 0 or less.
std::optional<QString> lightroomStars(const std::optional<qint64> &rating);
// The colour named by a label ("red" … "purple", any case); none for any other text.
std::optional<QColor> lightroomLabelColor(const QString &label);
// The note shown when the sidecar records nothing to show.
bool showsSidecarNote(const LightroomInfo &info);
// A RAW file, by its extension in any case.
bool isRawPath(const QString &path);

// A person's display name: the name, else "Unnamed pet" or "Unnamed".
QString personName(const Person &person);
// "Double-click to open <name>’s page".
QString personTooltip(const Person &person);

// The batch summary: "1 kept · 1 your reject · 2 AI rejects"; empty when all counts are 0.
QString batchSummary(const QList<ImageItem> &items);

// A score bar's value, kept to 0…1 (the bar ignores values outside its range), and its "%.2f" text.
double clampedScore(double value);
QString scoreText(double value);

} // namespace InspectorTexts
