/*
 * Takes the listed files out of the catalog, stopping before any deletion if RemovedPhotos cannot
 * keep them.
 */
#include "LeavingPhotos.h"

#include "Catalog.h"
#include "DuplicateGroups.h"
#include "IdList.h"
#include "PhotoMarks.h"
#include "RemovedPhotos.h"

bool LeavingPhotos::forget(Catalog &catalog, const QString &idList)
{
    if (!RemovedPhotos::keep(catalog, idList))
        return false;
    PhotoMarks::forget(catalog, PhotoMarks::listed(idList));
    catalog.run(QStringLiteral("DELETE FROM files WHERE id IN ") + IdList::sql(), {idList});
    // Comes after the delete, which is what can leave a group with one member.
    DuplicateGroups::dropGroupsOfOne(catalog);
    return catalog.ok();
}
