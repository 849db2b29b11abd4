#pragma once

#include "store/PhotoGroup.h"

#include <QList>
#include <QStringView>

#include <optional>

// Turns loaded photos into groups of frames of one engine cluster and tells how the frames of a
// group relate. Pure functions of their arguments; the store caches what they return.
class PhotoGrouper {
public:
    // Groups of at least two loaded frames, each at the place of its earliest loaded frame.
    static QList<PhotoGroup> build(const QList<ImageItem> &photos);

    // The suggested frame first, then by rank in the cluster; otherwise list order.
    static void orderMembers(QList<ImageItem> &members);
    // burst, else identical, else nearIdentical.
    static GroupKind kindOf(const QList<ImageItem> &members);

    // The upper median gap between the readable capture times is at most one second.
    static bool isBurst(const QList<ImageItem> &photos);
    // Every two perceptual hashes differ in at most two bits; an unreadable hash matches nothing.
    static bool isPHashIdentical(const QList<ImageItem> &photos);

    // The capture date (ImageItem::captureDate) as seconds since 1970.
    static std::optional<qint64> captureSeconds(const ImageItem &photo);

    // A 64-bit hash in hexadecimal: an optional "+", one or more hex digits, nothing else ("-" only
    // in front of a zero value).
    static std::optional<quint64> parsePHash(QStringView text);

    // Hashes further apart than this are not the same picture.
    static constexpr int identicalBitDistance = 2;
    static constexpr qint64 burstGapSeconds = 1;
};
