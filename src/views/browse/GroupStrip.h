#pragma once

#include "store/PhotoGroup.h"
#include "views/common/PlaceholderView.h"

#include <functional>
#include <optional>

class LibraryStore;
class QToolButton;

// The strip of all groups above an opened group, the opened one marked. A labelled stand-in for
// now: the opened group's place among the groups, with buttons to the previous and next group.
//
// Inputs: the store; the groups in the store's order; the opened group's id; onSelect (a group's
// cluster id).
class GroupStrip : public PlaceholderView {
    Q_OBJECT
public:
    explicit GroupStrip(LibraryStore *store, QWidget *parent = nullptr);

    void setGroups(const QList<PhotoGroup> &groups);
    void setCurrentID(const std::optional<QString> &groupID);
    void setOnSelect(std::function<void(const QString &)> onSelect) { m_onSelect = std::move(onSelect); }

    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }

private:
    void update();
    void step(int by);
    qsizetype currentIndex() const;

    LibraryStore *m_store;
    QStringList m_ids;
    std::optional<QString> m_currentID;
    std::function<void(const QString &)> m_onSelect;
    QToolButton *m_previous;
    QToolButton *m_next;
};
