#pragma once

#include "store/PhotoGroup.h"
#include "views/browse/ScrollBarAnimation.h"

#include <QAbstractScrollArea>

#include <functional>
#include <optional>

class AsyncImage;
class LibraryStore;

// The strip of all groups above an opened group: one small picture per group (its suggested
// frame, with the number of frames), the opened one outlined in its kind's colour and kept in the
// middle. A click asks to switch to that group; the strip changes nothing itself.
//
// Inputs: the store; the groups in the store's order; the opened group's id; onSelect (a group's
// cluster id).
class GroupStrip : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit GroupStrip(LibraryStore *store, QWidget *parent = nullptr);

    void setGroups(const QList<PhotoGroup> &groups);
    void setCurrentID(const std::optional<QString> &groupID);
    const std::optional<QString> &currentID() const { return m_currentID; }
    void setOnSelect(std::function<void(const QString &)> onSelect) { m_onSelect = std::move(onSelect); }

    const QList<PhotoGroup> &groups() const { return m_groups; }
    AsyncImage *previews() const { return m_previews; }
    // A group's cell, in the viewport's coordinates.
    QRect cellRect(qsizetype group) const;
    bool isScrolling() const;

    static constexpr int cellSize = 52;
    static constexpr int spacing = 6;
    static constexpr int sideInset = 8;
    static constexpr int verticalInset = 6;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    qsizetype currentIndex() const;
    qsizetype groupAt(const QPoint &point) const;
    void updateScrollRange();
    void centreCurrent(bool animated);

    LibraryStore *m_store;
    AsyncImage *m_previews;
    QList<PhotoGroup> m_groups;
    std::optional<QString> m_currentID;
    std::function<void(const QString &)> m_onSelect;
    ScrollBarAnimation m_scroll;
};
