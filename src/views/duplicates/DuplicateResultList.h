#pragma once

#include "views/duplicates/DuplicateGroupCard.h"

#include <QAbstractScrollArea>
#include <QHash>

#include <optional>

class DuplicateResultModel;
class DuplicateSectionHeader;
class LibraryStore;
class QLabel;

// The scrolling list of the duplicate review: the heading, the section headers and one card per
// group, from a DuplicateResultModel. Only the rows in and near the viewport have widgets; cards
// that scroll away are handed the next group that comes into view, so the number of cards stays
// that of a screenful however many groups there are. Each card's height comes from the group
// alone (DuplicateGroupCard::heightFor), so the scroll range is known without building cards.
class DuplicateResultList : public QAbstractScrollArea {
    Q_OBJECT
public:
    DuplicateResultList(LibraryStore *store, DuplicateResultModel *model, QWidget *parent = nullptr);

    void setTileSize(double points);
    double tileSize() const { return m_tileSize; }
    void setSelectedID(std::optional<qint64> fileID);
    void setOnSelect(DuplicateGroupCard::Select select) { m_onSelect = std::move(select); }
    void setOnToggle(DuplicateGroupCard::Toggle toggle) { m_onToggle = std::move(toggle); }
    void setOnKeepOnly(DuplicateGroupCard::MemberAction keepOnly) { m_onKeepOnly = std::move(keepOnly); }
    void setOnEnlarge(DuplicateGroupCard::MemberAction enlarge) { m_onEnlarge = std::move(enlarge); }

    DuplicateResultModel *model() const { return m_model; }
    // The cards that exist now, by row; every other row has none.
    const QHash<int, DuplicateGroupCard *> &shownCards() const { return m_cards; }
    // The card showing the group, made (and scrolled to) when needed; none when it is not listed.
    DuplicateGroupCard *cardForGroup(qint64 groupID);
    qsizetype cardWidgetCount() const { return m_cards.size() + m_spare.size(); }
    QLabel *headingLabel() const { return m_headingTitle; }
    QLabel *headingCountLabel() const { return m_headingCount; }
    DuplicateSectionHeader *exactHeader() const { return m_exactHeader; }
    DuplicateSectionHeader *likelyHeader() const { return m_likelyHeader; }

    // Row geometry in content coordinates.
    int rowTop(int row) const { return m_tops.at(row); }
    int rowHeight(int row) const { return m_heights.at(row); }
    int contentHeight() const;
    void scrollToRow(int row);

    static constexpr int padding = 16;
    static constexpr int rowSpacing = 16;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int measure(int row) const;
    void measureAll();
    void restack(int fromRow);
    void rowsChanged(int first, int last);
    void updateScrollRange();
    void placeRows();
    DuplicateGroupCard *takeCard(qint64 groupID);
    DuplicateGroupCard *makeCard();
    void bindHeaders();

    LibraryStore *m_store;
    DuplicateResultModel *m_model;
    double m_tileSize = 200;
    std::optional<qint64> m_selectedID;
    QList<int> m_heights;
    QList<int> m_tops;
    QHash<int, DuplicateGroupCard *> m_cards; // by row
    QList<DuplicateGroupCard *> m_spare;
    QWidget *m_heading;
    QLabel *m_headingTitle;
    QLabel *m_headingCount;
    DuplicateSectionHeader *m_exactHeader;
    DuplicateSectionHeader *m_likelyHeader;
    DuplicateGroupCard::Select m_onSelect;
    DuplicateGroupCard::Toggle m_onToggle;
    DuplicateGroupCard::MemberAction m_onKeepOnly;
    DuplicateGroupCard::MemberAction m_onEnlarge;
};
