#pragma once

// An engine's answer of the photos changed since its mark, applied to the loaded photos as the
// store applies it: written in place when the answer allows, else laid out again.

#include "store/ImageChanges.h"

namespace testing {

inline QList<ImageItem> appliedChanges(const QList<ImageItem> &loaded, const ImagesResponse &answer, bool more)
{
    const PhotoList shown(loaded);
    const PhotoIndex index(shown);
    if (const auto rows = ImageChanges::inPlace(shown, index, answer, more)) {
        QList<ImageItem> list = loaded;
        for (const auto &[row, item] : *rows)
            list[row] = *item;
        return list;
    }
    return ImageChanges::merged(shown, answer, more);
}

} // namespace testing
