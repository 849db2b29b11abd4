#pragma once

#include "store/PhotoRowList.h"

#include <optional>

// The focused photo is a photo, not a place in the list: when the list the window shows changes
// under it (a reload, a page, the engine sorting its photos anew while a pass runs), the focus
// stays on the same photo. A photo that left the list hands the focus to the photo that takes its
// place: the first one after it that is still shown (what the focused position shows once it is
// gone), else the nearest one before it.
class FocusedPhoto {
public:
    // The row of `now` the focus goes to, from row `row` of `before` holding photo `focused`; none
    // when `now` is empty.
    static std::optional<qsizetype> follow(qint64 focused, qsizetype row, const PhotoRowList &before, const PhotoRowList &now);
};
