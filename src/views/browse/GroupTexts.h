#pragma once

#include "store/PhotoRowList.h"
#include "engine/models/ImageItem.h"
#include "store/PhotoGroup.h"
#include "views/browse/Badge.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The groups views' texts and small rules, apart from the widgets.
namespace GroupTexts {

// "Burst", "Identical", "Near-identical" and their colours.
QString kindTitle(GroupKind kind);
QColor kindColor(GroupKind kind);
// "<n> groups of near-identical photos. Click a frame to select it (Ctrl/⇧ for several) …".
QString listHeader(qsizetype groupCount);
// The thumbnail's tooltip: the file name, " · the AI's suggested keeper", " · kept".
QString thumbTooltip(const QString &name, bool isKeeper, bool isKept);
// The frame's decision, shown at its top-trailing corner: "keep" in green, "delete" in red; none
// without a decision.
std::optional<Badge> decisionBadge(const ImageItem &member);
// The strip cell's tooltip: the kind's title, " · " and the count label.
QString stripTooltip(const PhotoGroup &group);

// The first group, in list order, holding the photo at the cursor; none outside the list.
std::optional<QString> focusedGroupID(const QList<PhotoGroup> &groups, const PhotoRowList &items, int cursor);
// Whether a frame at position `position` of the list is drawn selected: in the selection when there
// is one, else at the cursor. A frame without a position never is.
bool thumbSelected(std::optional<qsizetype> position, const PhotoRowList &items, int cursor,
                   const QSet<qint64> &selection);
// The bookmarked group when it is among the groups (the list's "Resume").
std::optional<PhotoGroup> resumeGroup(const QList<PhotoGroup> &groups, const std::optional<QString> &bookmarkedID);

} // namespace GroupTexts
