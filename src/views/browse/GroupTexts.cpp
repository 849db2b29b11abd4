/*
 * Derives the labels, colours, badges and lookups of the group widgets from a group, a frame, or
 * the cursor, selection and bookmark. These are free functions that keep nothing between calls, so
 * a caller must ask again once the groups, the list or the selection change. The lookups walk
 * their list in order and hand back a copy or nothing.
 */
#include "views/browse/GroupTexts.h"

#include "views/common/SystemColor.h"

namespace GroupTexts {

QString kindTitle(GroupKind kind)
{
    // nearIdentical breaks out to the final return, which also catches a value outside the enum.
    // Without a default label, a compiler can warn when a new kind is added.
    switch (kind) {
    case GroupKind::burst:
        return QStringLiteral("Burst");
    case GroupKind::identical:
        return QStringLiteral("Identical");
    case GroupKind::nearIdentical:
        break;
    }
    return QStringLiteral("Near-identical");
}

QColor kindColor(GroupKind kind)
{
    switch (kind) {
    case GroupKind::burst:
        return SystemColor::blue();
    case GroupKind::identical:
        return SystemColor::red();
    case GroupKind::nearIdentical:
        break;
    }
    return SystemColor::orange();
}

QString listHeader(qsizetype groupCount)
{
    return QString::number(groupCount)
           + QStringLiteral(" groups of near-identical photos. Click a frame to select it (Ctrl/⇧ for several) and use "
                            "Enter/X to cull, or open a group.");
}

QString thumbTooltip(const QString &name, bool isKeeper, bool isKept)
{
    QString text = name;
    if (isKeeper)
        text += QStringLiteral(" · the AI's suggested keeper");
    if (isKept)
        text += QStringLiteral(" · kept");
    return text;
}

std::optional<Badge> decisionBadge(const ImageItem &member)
{
    // A rejected frame is marked as plainly as a kept one: the list is where a burst is culled.
    if (member.userDecision == u"keep")
        return Badge{QStringLiteral("keep"), SystemColor::green(), {}};
    // The match is exact, so "Delete" or an empty text falls through to no badge.
    if (member.userDecision == u"delete")
        return Badge{QStringLiteral("delete"), SystemColor::red(), {}};
    return std::nullopt;
}

QString stripTooltip(const PhotoGroup &group)
{
    return kindTitle(group.kind) + QStringLiteral(" · ") + group.countLabel();
}

std::optional<QString> focusedGroupID(const QList<PhotoGroup> &groups, const PhotoRowList &items, int cursor)
{
    // The cursor is not clamped: with 3 items, both -1 and 3 give no group.
    if (cursor < 0 || cursor >= items.size())
        return std::nullopt;
    const qint64 id = items.at(cursor).id;
    for (const PhotoGroup &group : groups) {
        for (const ImageItem &member : group.members) {
            if (member.id == id)
                return group.id;
        }
    }
    return std::nullopt;
}

bool thumbSelected(std::optional<qsizetype> position, const PhotoRowList &items, int cursor,
                   const QSet<qint64> &selection)
{
    if (!position || *position < 0 || *position >= items.size())
        return false;
    // A selection overrides the cursor: with the cursor at 2 and only the photo at 5 selected,
    // position 2 is drawn plain.
    if (!selection.isEmpty())
        return selection.contains(items.at(*position).id);
    return cursor == *position;
}

std::optional<PhotoGroup> resumeGroup(const QList<PhotoGroup> &groups, const std::optional<QString> &bookmarkedID)
{
    if (!bookmarkedID)
        return std::nullopt;
    for (const PhotoGroup &group : groups) {
        if (group.id == *bookmarkedID)
            return group;
    }
    return std::nullopt;
}

} // namespace GroupTexts
