// Store operations whose features are still to come. Each body here is replaced by the feature's
// own source when that feature lands; until then they keep the store consistent and do nothing.
#include "store/LibraryStore.h"

// Photo list: reloading the list and the bookmarks when the selected collection changes.
void LibraryStore::selectedCollectionIDDidChange(std::optional<qint64>) {}
