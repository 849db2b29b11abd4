#pragma once

#include "engine/models/ImageItem.h"

// A page of photos, in the engine's order.
struct ImagesResponse {
    qint64 count = 0;
    QList<ImageItem> images;

    static constexpr auto wireFields()
    {
        return std::tuple{WIRE_FIELD(ImagesResponse, count), WIRE_FIELD(ImagesResponse, images)};
    }
};
