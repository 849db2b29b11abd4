#pragma once

#include "engine/models/DupGroup.h"

#include <QList>

#include <utility>
#include <vector>

// Where each file sits among the duplicate groups: a decision finds the copies it changes without
// walking every group. Taken from the groups in one pass, then sorted by file id (the longer part,
// which may run on any thread); a file may be a member of several groups.
class DupMemberIndex {
public:
    // The places of every member, in list order, not sorted yet.
    static DupMemberIndex unsorted(const QList<DupGroup> &groups);
    // Sorts the places; those of one file keep their list order.
    void sort();
    // Taken and sorted: a default index is neither.
    bool isReady() const { return m_ready; }
    // (group position, member position) of every place the file is a member, in list order; the
    // index must be ready.
    QList<std::pair<qsizetype, qsizetype>> places(qint64 fileId) const;

private:
    struct Place {
        qint64 fileId = 0;
        qint32 group = 0;
        qint32 member = 0;
    };
    std::vector<Place> m_places;
    bool m_ready = false;
};
