/*
 * Flattens the groups into one list of rows: a heading, then each non-empty section's header
 * followed by its cards. Card rows hold an index into m_groups, so rows, groups, the exact count
 * and the id lookup have to change together. setGroups resets the model when the row layout or the
 * order of ids differs, and otherwise reports just the changed cards; updateGroups replaces single
 * groups by id.
 */
#include "views/duplicates/DuplicateResultModel.h"

DuplicateResultModel::DuplicateResultModel(QObject *parent) : QAbstractListModel(parent)
{
    // The heading row exists from the start, so index(0) is valid for setHeading before any groups
    // arrive.
    m_rows.append(Row{Kind::heading, -1});
}

void DuplicateResultModel::setGroups(const QList<DupGroup> &groups)
{
    QList<DupGroup> ordered;
    ordered.reserve(groups.size());
    // Two passes keep the incoming order within each section: likely A, exact B, likely C, exact D
    // becomes B, D, A, C.
    for (const DupGroup &group : groups) {
        if (isExact(group))
            ordered.append(group);
    }
    const qsizetype exact = ordered.size();
    for (const DupGroup &group : groups) {
        if (!isExact(group))
            ordered.append(group);
    }

    QList<Row> rows;
    // Room for the heading and up to two section headers besides the cards.
    rows.reserve(ordered.size() + 3);
    rows.append(Row{Kind::heading, -1});
    if (exact > 0)
        rows.append(Row{Kind::exactSection, -1});
    for (qsizetype i = 0; i < exact; ++i)
        rows.append(Row{Kind::card, i});
    if (ordered.size() > exact)
        rows.append(Row{Kind::likelySection, -1});
    for (qsizetype i = exact; i < ordered.size(); ++i)
        rows.append(Row{Kind::card, i});

    // Equal rows mean equally many cards in each section, so m_groups.at(i) stays in range here,
    // and m_exact and the id lookup remain valid when no reset follows.
    bool sameRows = rows == m_rows;
    for (qsizetype i = 0; sameRows && i < ordered.size(); ++i)
        sameRows = ordered.at(i).id == m_groups.at(i).id;
    if (!sameRows) {
        beginResetModel();
        m_groups = ordered;
        m_exact = exact;
        m_rows = std::move(rows);
        indexRows();
        endResetModel();
        return;
    }
    // The new groups are in place before any notice goes out, because receivers read them back
    // while handling the signal.
    const QList<DupGroup> previous = std::exchange(m_groups, ordered);
    // Neighbouring changed rows go out as one notice.
    int first = -1;
    // Runs one step past the last row, where changed is false, so that a run reaching the end is
    // still reported. If rows 2 and 3 changed and 4 did not, the notice for 2 to 3 goes out at r =
    // 4.
    for (int r = 0; r <= int(m_rows.size()); ++r) {
        const bool changed = r < m_rows.size() && m_rows.at(r).kind == Kind::card
                             && !(previous.at(m_rows.at(r).group) == m_groups.at(m_rows.at(r).group));
        if (changed && first < 0)
            first = r;
        if (!changed && first >= 0) {
            emit dataChanged(index(first), index(r - 1));
            first = -1;
        }
    }
    // The counts in the section headers follow the groups, and so does the heading's.
    emit dataChanged(index(0), index(0));
}

void DuplicateResultModel::indexRows()
{
    m_rowOfGroup.clear();
    m_rowOfGroup.reserve(m_groups.size());
    for (int r = 0; r < m_rows.size(); ++r) {
        if (m_rows.at(r).kind == Kind::card)
            if (const qint64 id = m_groups.at(m_rows.at(r).group).id; !m_rowOfGroup.contains(id))
                m_rowOfGroup.insert(id, r); // a repeated id: its first row
    }
}

void DuplicateResultModel::updateGroups(const QList<DupGroup> &groups)
{
    for (const DupGroup &group : groups) {
        const int r = rowOfGroup(group.id);
        if (r < 0)
            continue;
        // A reference into m_groups, so the assignment below updates the listed group before its
        // row is reported.
        DupGroup &listed = m_groups[m_rows.at(r).group];
        if (listed == group)
            continue;
        listed = group;
        emit dataChanged(index(r), index(r));
    }
}

void DuplicateResultModel::setHeading(const QString &heading)
{
    if (m_heading == heading)
        return;
    m_heading = heading;
    emit dataChanged(index(0), index(0));
}

int DuplicateResultModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DuplicateResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return int(r.kind);
    case GroupIDRole:
        return r.kind == Kind::card ? QVariant(m_groups.at(r.group).id) : QVariant();
    case Qt::DisplayRole:
        switch (r.kind) {
        case Kind::heading:
            return m_heading + u' ' + countText();
        case Kind::exactSection:
            return QStringLiteral("Exact duplicates");
        case Kind::likelySection:
            return QStringLiteral("Likely duplicates");
        case Kind::card:
            return QStringLiteral("%1 copies").arg(m_groups.at(r.group).members.size());
        }
        break;
    default:
        break;
    }
    return {};
}

int DuplicateResultModel::rowOfGroup(qint64 groupID) const
{
    return m_rowOfGroup.value(groupID, -1);
}

QString DuplicateResultModel::countText() const
{
    return countText(m_groups.size());
}

QString DuplicateResultModel::countText(qsizetype groups)
{
    // Zero takes the plural too: "· 0 groups", "· 1 group", "· 2 groups".
    return QStringLiteral("\u00B7 %1 group%2").arg(groups).arg(groups == 1 ? QString() : QStringLiteral("s"));
}

#include "moc_DuplicateResultModel.cpp"
