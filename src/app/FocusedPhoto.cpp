#include "app/FocusedPhoto.h"

#include <algorithm>

std::optional<qsizetype> FocusedPhoto::follow(qint64 focused, qsizetype row, const PhotoRowList &before,
                                              const PhotoRowList &now)
{
    if (now.isEmpty())
        return std::nullopt;
    // As a rule it is where it was.
    if (row >= 0 && row < now.size() && now.factsAt(row).id == focused)
        return row;
    if (const qsizetype moved = now.indexOf(focused); moved >= 0)
        return moved;
    // It left: the one after it that is still shown takes its place, else the one before it.
    for (qsizetype next = std::max<qsizetype>(row + 1, 0); next < before.size(); ++next) {
        if (const qsizetype at = now.indexOf(before.factsAt(next).id); at >= 0)
            return at;
    }
    for (qsizetype previous = std::min(row, before.size()) - 1; previous >= 0; --previous) {
        if (const qsizetype at = now.indexOf(before.factsAt(previous).id); at >= 0)
            return at;
    }
    return std::clamp<qsizetype>(row, 0, now.size() - 1);
}
