#pragma once

#include "engine/models/DupGroup.h"

#include <QAbstractListModel>
#include <QHash>

// The rows of the duplicate result list over the scope's groups: the heading, then the exact
// groups under their section header, then the likely ones under theirs. A change that keeps every
// row in place (a decision on a copy) only reports the rows whose group changed, so the list keeps
// its place and redraws just those cards.
class DuplicateResultModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { heading, exactSection, likelySection, card };
    enum Role { KindRole = Qt::UserRole + 1, GroupIDRole };

    struct Row {
        Kind kind = Kind::heading;
        qsizetype group = -1; // index into groups() for a card
        friend bool operator==(const Row &, const Row &) = default;
    };

    explicit DuplicateResultModel(QObject *parent = nullptr);

    // The scope's groups in the store's order, and the scope's heading.
    void setGroups(const QList<DupGroup> &groups);
    // Puts these groups in place of the listed ones with their ids (a decision on a copy): only
    // their rows are reported. Groups not listed are left out.
    void updateGroups(const QList<DupGroup> &groups);
    void setHeading(const QString &heading);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const Row &row(int row) const { return m_rows.at(row); }
    const DupGroup &group(int row) const { return m_groups.at(m_rows.at(row).group); }
    // The groups in the list's order: exact ones first.
    const QList<DupGroup> &groups() const { return m_groups; }
    qsizetype exactCount() const { return m_exact; }
    qsizetype likelyCount() const { return m_groups.size() - m_exact; }
    // The card row of the group, -1 when it is not listed.
    int rowOfGroup(qint64 groupID) const;

    QString heading() const { return m_heading; }
    // "· <n> group" with "s" unless n is 1.
    QString countText() const;
    static QString countText(qsizetype groups);

    static bool isExact(const DupGroup &group) { return group.kind == u"exact"; }

private:
    void indexRows();

    QList<DupGroup> m_groups;
    QHash<qint64, int> m_rowOfGroup;
    qsizetype m_exact = 0;
    QList<Row> m_rows;
    QString m_heading;
};
