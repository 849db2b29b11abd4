#pragma once

#include "engine/models/ImageItem.h"

#include <QStringView>

// What the window's filters test of a photo, worked out once when the photo enters a list
// (PhotoList keeps one beside each photo): a filter over a large list then reads a few bytes per
// photo instead of the whole record and its texts. Each test gives what the photo-status rules of
// ImageItem give for the same photo.
struct PhotoFacts {
    // The status filters of ImageItem::matchesStatusFilter.
    enum class Status { survivors, kept, rejects, aiRejects, toDelete, all };

    qint64 id = 0;
    qint32 shownStars = 0; // ImageItem::shownStars, held to 32 bits
    qint32 userStars = 0;  // held to 32 bits
    bool kept = false;      // decided "keep"
    bool deleted = false;   // decided "delete"
    bool hardReject = false;
    bool editsApplied = false; // the edit render is on
    bool duplicate = false;    // ImageItem::isDuplicateByReasons

    static PhotoFacts of(const ImageItem &photo);
    // The filter of a status id; every id that is none of them lets all photos through.
    static Status status(QStringView statusID);

    bool matches(Status status) const;
    // The AI stars a minimum is compared with: none for a hard-rejected photo.
    qint64 aiStars() const { return hardReject ? 0 : shownStars; }

    friend bool operator==(const PhotoFacts &, const PhotoFacts &) = default;
};
