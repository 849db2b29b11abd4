/*
 * Lays the model's rows out as a vertical stack and gives widgets only to those near the viewport.
 * Heights are measured first, restack turns them into tops, and the tops set the scroll range;
 * placeRows then reads the scroll position and binds cards to rows. Model signals, resizing,
 * scrolling and tile size changes all end in placeRows, which relies on m_heights and m_tops
 * matching the model's rows. Cards move between m_cards, keyed by row, and m_spare, and are hidden
 * rather than deleted.
 */
#include "views/duplicates/DuplicateResultList.h"

#include "views/common/TextStyle.h"
#include "views/duplicates/DuplicateResultModel.h"
#include "views/duplicates/DuplicateSectionHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>

#include <algorithm>

namespace {

// Title and count share one line, so the taller of the two fonts decides the height.
int headingHeight()
{
    return std::max(QFontMetrics(TextStyle::font(TextStyle::Font::headline)).height(),
                    QFontMetrics(TextStyle::font(TextStyle::Font::subheadline)).height());
}

} // namespace

DuplicateResultList::DuplicateResultList(LibraryStore *store, DuplicateResultModel *model, QWidget *parent)
    : QAbstractScrollArea(parent), m_store(store), m_model(model), m_heading(new QWidget(viewport())),
      m_headingTitle(new QLabel(m_heading)), m_headingCount(new QLabel(m_heading)),
      m_exactHeader(new DuplicateSectionHeader(viewport())), m_likelyHeader(new DuplicateSectionHeader(viewport()))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);

    auto *heading = new QHBoxLayout(m_heading);
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(6);
    TextStyle::apply(m_headingTitle, TextStyle::Font::headline);
    TextStyle::apply(m_headingCount, TextStyle::Font::subheadline);
    TextStyle::makeSecondary(m_headingCount);
    heading->addWidget(m_headingTitle);
    heading->addWidget(m_headingCount);
    heading->addStretch(1);

    // After a reset the row keys in m_cards mean nothing, so the cards go to the spares first.
    // Measuring has to come before placing, which indexes the heights and tops by the new rows.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        for (DuplicateGroupCard *card : std::as_const(m_cards)) {
            card->hide();
            m_spare.append(card);
        }
        m_cards.clear();
        measureAll();
        bindHeaders();
        placeRows();
    });
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &first, const QModelIndex &last) { rowsChanged(first.row(), last.row()); });
    measureAll();
    bindHeaders();
}

int DuplicateResultList::measure(int row) const
{
    switch (m_model->row(row).kind) {
    case DuplicateResultModel::Kind::heading:
        return headingHeight();
    case DuplicateResultModel::Kind::exactSection:
    case DuplicateResultModel::Kind::likelySection:
        return DuplicateSectionHeader::heightHint();
    case DuplicateResultModel::Kind::card:
        return DuplicateGroupCard::heightFor(m_model->group(row), m_tileSize);
    }
    return 0;
}

void DuplicateResultList::measureAll()
{
    const int rows = m_model->rowCount();
    m_heights.resize(rows);
    m_tops.resize(rows);
    for (int r = 0; r < rows; ++r)
        m_heights[r] = measure(r);
    restack(0);
}

// Recomputes the tops from fromRow down; the rows above must already be right, since each top
// builds on the previous one. With heights 20 and 30 the tops are 16, 16 + 20 + 16 = 52, and 52 +
// 30 + 16 = 98 for a third row.
void DuplicateResultList::restack(int fromRow)
{
    for (int r = std::max(0, fromRow); r < m_tops.size(); ++r)
        m_tops[r] = r == 0 ? padding : m_tops.at(r - 1) + m_heights.at(r - 1) + rowSpacing;
    updateScrollRange();
}

int DuplicateResultList::contentHeight() const
{
    return m_tops.isEmpty() ? 2 * padding : m_tops.last() + m_heights.last() + padding;
}

void DuplicateResultList::updateScrollRange()
{
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    // A smaller range can pull the scroll value back, which runs scrollContentsBy and so
    // placeRows. The heights and tops must therefore be complete before this call.
    verticalScrollBar()->setRange(0, std::max(0, contentHeight() - page));
}

// Measures the reported rows again and restacks from the first one whose height changed. When no
// height changed, the tops and scroll range are left alone and only the cards are bound again.
void DuplicateResultList::rowsChanged(int first, int last)
{
    last = std::min(last, int(m_heights.size()) - 1);
    int moved = -1;
    for (int r = std::max(0, first); r <= last; ++r) {
        const int height = measure(r);
        if (height != m_heights.at(r)) {
            m_heights[r] = height;
            if (moved < 0)
                moved = r;
        }
    }
    if (moved >= 0)
        restack(moved);
    // The model reports row 0 when the heading or the counts may have changed, so that row also
    // stands for the section headers' counts.
    if (first <= 0)
        bindHeaders();
    placeRows();
}

void DuplicateResultList::bindHeaders()
{
    m_headingTitle->setText(m_model->heading());
    m_headingCount->setText(m_model->countText());
    m_exactHeader->setContent(QStringLiteral("doc.on.doc.fill"), QStringLiteral("Exact duplicates"),
                              m_model->exactCount(), QStringLiteral("byte-for-byte identical files"));
    m_likelyHeader->setContent(QStringLiteral("photo.on.rectangle"), QStringLiteral("Likely duplicates"),
                               m_model->likelyCount(), QStringLiteral("same image at a different resolution or encoding"));
}

void DuplicateResultList::setTileSize(double points)
{
    if (m_tileSize == points)
        return;
    m_tileSize = points;
    measureAll();
    placeRows();
}

void DuplicateResultList::setSelectedID(std::optional<qint64> fileID)
{
    if (m_selectedID == fileID)
        return;
    m_selectedID = fileID;
    for (DuplicateGroupCard *card : std::as_const(m_cards))
        card->setSelectedID(fileID);
}

DuplicateGroupCard *DuplicateResultList::makeCard()
{
    auto *card = new DuplicateGroupCard(m_store, viewport());
    // The card's callbacks look up the list's handlers at the time of the call, so a handler set
    // after the card was made still reaches it, and an unset one is skipped.
    card->setOnSelect([this](qint64 id) {
        if (m_onSelect)
            m_onSelect(id);
    });
    card->setOnToggle([this](qint64 id, const QString &action) {
        if (m_onToggle)
            m_onToggle(id, action);
    });
    card->setOnKeepOnly([this](const DupMember &member) {
        if (m_onKeepOnly)
            m_onKeepOnly(member);
    });
    card->setOnEnlarge([this](const DupMember &member) {
        if (m_onEnlarge)
            m_onEnlarge(member);
    });
    return card;
}

DuplicateGroupCard *DuplicateResultList::takeCard(qint64 groupID)
{
    // A card that showed this group before has nothing to redo.
    for (qsizetype i = 0; i < m_spare.size(); ++i) {
        if (m_spare.at(i)->group().id == groupID)
            return m_spare.takeAt(i);
    }
    // Any spare will do otherwise, because placeRows gives it the new group.
    return m_spare.isEmpty() ? makeCard() : m_spare.takeLast();
}

void DuplicateResultList::placeRows()
{
    const int rows = int(m_tops.size());
    const int y = verticalScrollBar()->value();
    const int height = viewport()->height();
    // A half screen above and below is ready before it scrolls in.
    const int low = y - height / 2;
    const int high = y + height + height / 2;
    // Finds the first top beyond low and steps back one, to the last row that starts at or above
    // it. With tops 16, 52, 98 and low 60 that is row 1. If even row 0 starts below low the result
    // is -1, hence the clamp to 0.
    const auto firstBelow = std::upper_bound(m_tops.cbegin(), m_tops.cend(), low);
    int first = int(firstBelow - m_tops.cbegin()) - 1;
    first = std::max(0, first);
    // The row found may end before low, with low falling in the gap under it; such a row is
    // skipped.
    while (first < rows && m_tops.at(first) + m_heights.at(first) < low)
        ++first;
    int last = first;
    while (last < rows && m_tops.at(last) <= high)
        ++last;
    // [first, last) are placed.

    for (auto it = m_cards.begin(); it != m_cards.end();) {
        // Cards leaving the range are released before new rows are filled, so the loop below can
        // reuse them instead of making more.
        if (it.key() < first || it.key() >= last || m_model->row(it.key()).kind != DuplicateResultModel::Kind::card) {
            it.value()->hide();
            m_spare.append(it.value());
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }

    const int width = std::max(0, viewport()->width() - 2 * padding);
    bool headingShown = false;
    bool exactShown = false;
    bool likelyShown = false;
    for (int r = first; r < last; ++r) {
        // Tops are in content coordinates; subtracting the scroll value gives the place in the
        // viewport, negative for rows above its edge.
        const QRect place(padding, m_tops.at(r) - y, width, m_heights.at(r));
        switch (m_model->row(r).kind) {
        case DuplicateResultModel::Kind::heading:
            m_heading->setGeometry(place);
            headingShown = true;
            break;
        case DuplicateResultModel::Kind::exactSection:
            m_exactHeader->setGeometry(place);
            exactShown = true;
            break;
        case DuplicateResultModel::Kind::likelySection:
            m_likelyHeader->setGeometry(place);
            likelyShown = true;
            break;
        case DuplicateResultModel::Kind::card: {
            const DupGroup &group = m_model->group(r);
            DuplicateGroupCard *card = m_cards.value(r);
            if (!card) {
                card = takeCard(group.id);
                m_cards.insert(r, card);
            }
            // Compares the whole group, not just the id: a spare that showed this group earlier
            // may hold an older state of it.
            if (!(card->group() == group))
                card->setGroup(group);
            card->setTileSize(m_tileSize);
            card->setSelectedID(m_selectedID);
            card->setGeometry(place);
            card->show();
            break;
        }
        }
    }
    // The heading and the section headers are single widgets that are not recycled, so each is
    // hidden while its row is out of range.
    m_heading->setVisible(headingShown);
    m_exactHeader->setVisible(exactShown);
    m_likelyHeader->setVisible(likelyShown);
}

DuplicateGroupCard *DuplicateResultList::cardForGroup(qint64 groupID)
{
    const int row = m_model->rowOfGroup(groupID);
    if (row < 0)
        return nullptr;
    if (!m_cards.contains(row))
        scrollToRow(row);
    // Needed even after scrollToRow, because setting the bar to the value it already has causes no
    // scroll and so places nothing.
    placeRows();
    return m_cards.value(row);
}

void DuplicateResultList::scrollToRow(int row)
{
    if (row < 0 || row >= m_tops.size())
        return;
    // Leaves the usual padding above the row, so row 0 maps to 0. The scroll bar limits the value
    // for rows near the end.
    verticalScrollBar()->setValue(m_tops.at(row) - padding);
}

void DuplicateResultList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    placeRows();
}

void DuplicateResultList::scrollContentsBy(int, int dy)
{
    // Moves the existing child widgets along with the content; placeRows then sets their exact
    // places and fills the rows that came into range.
    viewport()->scroll(0, dy);
    placeRows();
}

#include "moc_DuplicateResultList.cpp"
