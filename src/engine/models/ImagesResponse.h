#pragma once

#include "engine/models/ImageItem.h"

#include <optional>

// A page of photos, in the engine's order.
//
// An engine that keeps a mark of its catalog sends it (`mark`, opaque); asked for the changes
// since a mark ("changed_since"), it may answer with only the photos of the scope changed since
// (`changes` true): those photos in the order, each with the id of the photo just before it in
// the order (`after`, 0 for the first), and the ids changed since that are no longer in the scope
// (`removed`). Any other answer is a first page as usual. `count` is then the scope's size.
struct ImagesResponse {
    qint64 count = 0;
    QList<ImageItem> images;
    std::optional<QString> mark;
    std::optional<bool> changes;
    std::optional<QList<qint64>> after;
    std::optional<QList<qint64>> removed;

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(ImagesResponse, count), WIRE_FIELD(ImagesResponse, images),
                          WIRE_FIELD(ImagesResponse, mark),  WIRE_FIELD(ImagesResponse, changes),
                          WIRE_FIELD(ImagesResponse, after), WIRE_FIELD(ImagesResponse, removed)};
    }
};
