// Store operations whose features are still to come. Each body here is replaced by the feature's
// own source when that feature lands; until then they keep the store consistent and do nothing.
#include "store/LibraryStore.h"
