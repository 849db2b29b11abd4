/*
 * Picks the badge colour by the first rule that matches, so a hard reject outranks issues and
 * stars.
 */
#include "views/browse/RatingColor.h"

#include "views/common/SystemColor.h"

QColor ratingColor(const ImageItem &item)
{
    if (item.hardReject)
        return SystemColor::red();
    // Below 3 stars the default is already orange.
    if (item.stars >= 3 && item.hasSevereIssue())
        return SystemColor::orange();
    switch (item.stars) {
    case 3:
        return SystemColor::yellow();
    case 4:
        return QColor::fromRgbF(0.45f, 0.78f, 0.35f, 1.0f);
    case 5:
        return SystemColor::green();
    default:
        return SystemColor::orange();
    }
}
