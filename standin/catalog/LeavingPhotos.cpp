/*
 * Copies the photos' data away while their rows can still be read, then deletes the marks and the
 * files rows; duplicate groups come last because they are judged by the members left.
 */
#include "catalog/LeavingPhotos.h"

#include "catalog/Catalog.h"
#include "catalog/DuplicateGroups.h"
#include "catalog/IdList.h"
#include "catalog/PhotoMarks.h"
#include "catalog/RemovedPhotos.h"

bool LeavingPhotos::forget(Catalog &catalog, const QString &idList)
{
    if (!RemovedPhotos::keep(catalog, idList))
        return false;
    PhotoMarks::forget(catalog, PhotoMarks::listed(idList));
    catalog.run(QStringLiteral("DELETE FROM files WHERE id IN ") + IdList::sql(), {idList});
    DuplicateGroups::dropGroupsOfOne(catalog);
    return catalog.ok();
}
