/*
 * Sorts paths into those the Trash may take and those the photo library keeps, and words the count
 * of the latter.
 */
#include "store/TrashBatch.h"

#include "platform/PhotoLibrary.h"

TrashBatch TrashBatch::split(const QStringList &paths, const PhotoLibrary *library)
{
    TrashBatch batch;
    for (const QString &path : paths) {
        if (library && library->isOriginal(path))
            batch.originalsLeft.append(path);
        else
            batch.movable.append(path);
    }
    return batch;
}

QString TrashBatch::originalsLeftText(qsizetype count)
{
    // A count of 0 takes the plural.
    return QStringLiteral("%1 photo library original%2 left in place").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}
