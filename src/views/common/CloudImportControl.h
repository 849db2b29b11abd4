#pragma once

class LibraryStore;

// The Stop of an Apple Photos import (jobs panel and sidebar): asks the running import to cancel
// and returns at once; the import stops at its next check and clears its own progress. Nothing
// happens when no import runs.
void cancelApplePhotosImport(LibraryStore &store);
