/*
 * Shifts the deletion figures by one copy; subtract before its action changes, since unmarked
 * members count nothing.
 */
#include "store/DupScope.h"

#include "store/LibraryStore.h"

void DupScope::count(const DupMember &member, int sign)
{
    if (member.action != u"delete")
        return;
    deleteCount += sign;
    deleteBytes += sign * member.size;
    if (LibraryStore::applePhotosIdentifier(member))
        deleteCloudCount += sign;
}
