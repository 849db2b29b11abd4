#pragma once

#include <QString>

class Catalog;

// Photos leaving the catalog (their files went to the Trash, or they are links to a protected
// tree's files): what the user made of them waits for their files' return (RemovedPhotos), and
// their rows go with every mark that hangs on them (PhotoMarks). Inside the caller's write.
namespace LeavingPhotos {

// The photos of one bound id list (IdList::json). Their previews and renderings are the caller's
// to remove once the write is done.
bool forget(Catalog &catalog, const QString &idList);

} // namespace LeavingPhotos
