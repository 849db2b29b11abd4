/*
 * Adds up all groups in one pass: a group with two copies suggested for deletion, 3 MB each, adds
 * 2 copies and 6 MB, whatever its kind.
 */
#include "views/duplicates/DuplicateFigures.h"

DuplicateFigures DuplicateFigures::of(const QList<DupGroup> &groups)
{
    DuplicateFigures figures;
    figures.groups = groups.size();
    for (const DupGroup &group : groups) {
        if (group.kind == u"exact")
            ++figures.exactGroups;
        for (const DupMember &member : group.members) {
            if (member.suggested == u"delete") {
                ++figures.suggestedCopies;
                figures.reclaimableBytes += member.size;
            }
        }
    }
    return figures;
}
