#pragma once

#include "engine/models/DupGroup.h"

#include <QList>

#include <utility>
#include <vector>

// Where each file sits among the duplicate groups: a decision finds the copies it changes without
// walking every group. Sorted by file id; a file may be a member of several groups.
class DupMemberIndex {
public:
    void build(const QList<DupGroup> &groups);
    void clear();
    bool isBuilt() const { return m_built; }
    // (group position, member position) of every place the file is a member, in list order.
    QList<std::pair<qsizetype, qsizetype>> places(qint64 fileId) const;

private:
    struct Place {
        qint64 fileId = 0;
        qint32 group = 0;
        qint32 member = 0;
    };
    std::vector<Place> m_places;
    bool m_built = false;
};
