#pragma once

#include <QtGlobal>

// The reads of one list the store replaces whole (the collections, the albums, the smart
// collections). A reply is as old as its request: one sent before the reply shown now (the reload
// that follows a rename, say) is older than what is shown and is dropped, whatever order the
// replies land in. Main thread only.
class ListReads {
public:
    using Read = quint64;

    // A read is sent.
    Read sent() { return ++m_sent; }
    // Its reply came: whether it is newer than the one shown, and so the one to show now.
    bool answered(Read read)
    {
        if (read < m_shown)
            return false;
        m_shown = read;
        return true;
    }

private:
    Read m_sent = 0;
    Read m_shown = 0;
};
