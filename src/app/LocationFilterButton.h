#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QToolButton>

class EmptyStateView;
class LibraryStore;
class PlaceListModel;
class Popover;
class QLabel;
class QListView;
class QPushButton;

// The places filter of the filter bar: a button that shows how many places are ticked and opens a
// popover titled "Places" listing where the loaded photos were taken; ticking places keeps only
// their photos. The list is rebuilt from the loaded photos every time the popover opens; the ticks
// live in the store.
class LocationFilterButton : public QToolButton {
    Q_OBJECT
public:
    explicit LocationFilterButton(LibraryStore *store, QWidget *parent = nullptr);

    bool showing() const;
    void setShowing(bool showing);
    bool loading() const { return m_loading; }
    Popover *popover() const;
    QPushButton *clearButton() const { return m_clear; }
    QListView *list() const { return m_list; }
    PlaceListModel *model() const { return m_model; }
    EmptyStateView *emptyState() const { return m_empty; }

    static QString helpText(qsizetype selected);

signals:
    // A rebuild of the list that the popover started has ended.
    void rebuilt();

private:
    void showLabel();
    void showContent();
    Popover *makePopover();
    QCoro::Task<> rebuild();

    LibraryStore *m_store;
    bool m_loading = false;
    QPointer<Popover> m_popover;
    QPushButton *m_clear = nullptr;
    QListView *m_list = nullptr;
    PlaceListModel *m_model = nullptr;
    EmptyStateView *m_empty = nullptr;
};
