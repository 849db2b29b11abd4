/*
 * Cancels the store's current import task, if it has one.
 */
#include "views/common/CloudImportControl.h"

#include "store/LibraryStore.h"

void cancelApplePhotosImport(LibraryStore &store)
{
    if (std::optional<TaskHandle> task = store.cloudImportTask())
        task->cancel();
}
