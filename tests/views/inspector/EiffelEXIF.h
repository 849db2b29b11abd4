#pragma once

// The EXIF values the editor's tests start from: a camera, an exposure of 0.7 s, a capture time at
// +02:00 and a position, all nine filled.

#include "engine/models/ImageItem.h"

namespace testing {

inline ImageItem withEiffelEXIF(ImageItem item)
{
    item.make = QStringLiteral("Canon");
    item.model = QStringLiteral("EOS R5");
    item.iso = 400;
    item.fnumber = 2.8;
    item.exposureTime = 0.7;
    item.focalLength = 35;
    item.datetimeOriginal = QStringLiteral("2024-05-17T14:30:05+02:00");
    item.latitude = 48.8583701;
    item.longitude = 2.2944813;
    return item;
}

} // namespace testing
