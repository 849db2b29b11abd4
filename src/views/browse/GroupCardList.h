#pragma once

#include "store/PhotoRowList.h"
#include "engine/models/ImageItem.h"
#include "store/PhotoGroup.h"
#include "views/browse/CullBindings.h"
#include "views/browse/ScrollBarAnimation.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>

#include <functional>
#include <optional>

class AsyncImage;
class LibraryStore;
class QPushButton;

// The cards of the groups list, painted: a header line with "Resume", then one card per group
// with its kind, size, bookmark mark, "Review" and a row of its frames. Cards share one height, so
// only the cards on screen are looked at, however many groups there are; each card's row of frames
// scrolls sideways on its own. Keys go to the culling key map with one column.
class GroupCardList : public QAbstractScrollArea {
    Q_OBJECT
public:
    GroupCardList(LibraryStore *store, CullBindings bindings, QWidget *parent = nullptr);
    ~GroupCardList() override;

    // The groups, the photo list the cursor indexes (their members, group after group) and each
    // photo's position in it.
    void setContent(const QList<PhotoGroup> &groups, const QHash<qint64, qint64> &indexByID, const PhotoRowList &items);
    void setTileSize(double points);
    double tileSize() const { return m_tile; }
    void setOnPreview(std::function<void()> onPreview) { m_onPreview = std::move(onPreview); }
    void setOnOpen(std::function<void(const PhotoGroup &)> onOpen) { m_onOpen = std::move(onOpen); }
    // The group to centre when the list comes on screen (else the focused one).
    void setScrollTo(const std::optional<QString> &groupID);

    const QList<PhotoGroup> &groups() const { return m_groups; }
    const PhotoRowList &items() const { return m_items; }
    AsyncImage *previews() const { return m_previews; }
    QPushButton *resumeButton() const { return m_resume; }
    QString headerText() const;

    // Geometry, in the viewport's coordinates at the present scroll position.
    QRect cardRect(qsizetype group) const;
    QRect thumbRect(qsizetype group, qsizetype member) const;
    QRect reviewRect(qsizetype group) const;
    // The group the position of the list belongs to; -1 outside.
    qsizetype groupAtPosition(qsizetype position) const;
    // The groups whose cards are on screen now: first and one past the last.
    std::pair<qsizetype, qsizetype> visibleGroups() const;
    // Scrolls the group into view: to the centre, or just far enough; eased over 150 ms if animated.
    void scrollToGroup(qsizetype group, bool centre, bool animated);
    // The frame's sideways scroll within its card, so that it shows.
    void revealMember(qsizetype group, qsizetype member);
    bool isScrolling() const;

    static constexpr int inset = 16;
    static constexpr int rowSpacing = 12;
    static constexpr int cardPadding = 10;
    static constexpr int cardHeaderHeight = 24;
    static constexpr int thumbSpacing = 8;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Hit {
        qsizetype group = -1;
        qsizetype member = -1; // -1: not on a frame
        bool review = false;
        bool bookmark = false;
    };
    Hit hitTest(const QPoint &point) const;
    std::optional<qsizetype> positionOf(const ImageItem &member) const;
    int cardHeight() const;
    int headerHeight() const;
    int contentHeight() const;
    int cardTop(qsizetype group) const; // in content coordinates
    int rowWidth() const;               // the width a card's frames may use
    int memberOffset(qsizetype group) const;
    void setMemberOffset(qsizetype group, int offset);
    void updateScrollRange();
    void placeResume();
    void cursorDidChange();
    void paintCard(QPainter &painter, qsizetype group, QSet<QUrl> &shown);

    LibraryStore *m_store;
    CullBindings m_bindings;
    AsyncImage *m_previews;
    QList<PhotoGroup> m_groups;
    QHash<qint64, qint64> m_index;
    PhotoRowList m_items;
    QList<qsizetype> m_starts; // the first position of each group, in the flattened list
    QHash<QString, int> m_memberOffsets; // sideways scroll of a card's frames, by group id
    double m_tile = 240;
    std::optional<QString> m_scrollTo;
    bool m_placed = false; // the first scroll after coming on screen is done
    std::function<void()> m_onPreview;
    std::function<void(const PhotoGroup &)> m_onOpen;
    QPushButton *m_resume;
    ScrollBarAnimation m_scroll;
};
