/*
 * Reduces a photo to clamped numbers and flags, and a status id to an enum value, so that matching
 * the two compares no strings.
 */
#include "store/PhotoFacts.h"

#include <algorithm>
#include <limits>

namespace {

// Clamps because a bare cast would wrap: 4294967297 would become 1 and pass for a real rating.
qint32 held(qint64 value)
{
    // Far beyond any rating, and far beyond any threshold the filters compare with.
    return qint32(std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

} // namespace

PhotoFacts PhotoFacts::of(const ImageItem &photo)
{
    PhotoFacts facts;
    facts.id = photo.id;
    facts.shownStars = held(photo.shownStars());
    facts.userStars = held(photo.userStars);
    // Any other decision text leaves both flags false, and the two are never true together.
    facts.kept = photo.userDecision == u"keep";
    facts.deleted = photo.userDecision == u"delete";
    facts.hardReject = photo.hardReject;
    facts.editsApplied = photo.editsApplied.value_or(false);
    facts.duplicate = photo.isDuplicateByReasons();
    return facts;
}

PhotoFacts::Status PhotoFacts::status(QStringView statusID)
{
    if (statusID == u"survivors")
        return Status::survivors;
    if (statusID == u"kept")
        return Status::kept;
    if (statusID == u"rejects")
        return Status::rejects;
    if (statusID == u"aiRejects")
        return Status::aiRejects;
    if (statusID == u"toDelete")
        return Status::toDelete;
    return Status::all;
}

bool PhotoFacts::matches(Status status) const
{
    switch (status) {
    case Status::survivors:
        // Zero stars fail here even when the photo is neither rejected nor deleted.
        return !hardReject && shownStars >= 1 && !deleted;
    case Status::kept:
        return kept;
    case Status::rejects:
        return deleted;
    case Status::aiRejects:
        return hardReject && !kept && !deleted;
    case Status::toDelete:
        // A keep decision overrides a hard reject: such a photo matches only kept and all, while
        // an undecided one matches both aiRejects and toDelete.
        return deleted || (hardReject && !kept);
    case Status::all:
        break;
    }
    return true;
}
