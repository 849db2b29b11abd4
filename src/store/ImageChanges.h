#pragma once

#include "engine/models/ImagesResponse.h"
#include "store/PhotoIndex.h"
#include "store/PhotoList.h"

#include <QList>

#include <optional>
#include <utility>

// What an engine's answer of the photos changed since a mark (ImagesResponse with `changes`) makes
// of the photo list shown, which holds the first photos of the scope in the order. Every changed
// photo comes with the photo just before it in the order; a run of them is put after its first
// one's predecessor, and a run whose predecessor is not loaded lies past the loaded photos and is
// left to the pages still to come.
class ImageChanges {
public:
    // Whether the answer is whole: as many predecessors as photos.
    static bool wellFormed(const ImagesResponse &changes);

    // The rows that take the changed records in place when the answer moves, adds and removes no
    // loaded photo (the usual answer: a few photos scored or decided); none otherwise. `more`: the
    // scope holds photos past the loaded ones, so a photo added after the last loaded one is left
    // to the next page.
    static std::optional<QList<std::pair<qsizetype, const ImageItem *>>> inPlace(const PhotoList &shown, const PhotoIndex &index,
                                                                                  const ImagesResponse &changes, bool more);

    // The loaded photos as the answer leaves them: changed ones where the order has them now, the
    // ones that left the scope gone. Any thread.
    static QList<ImageItem> merged(const PhotoList &shown, const ImagesResponse &changes, bool more);
};
