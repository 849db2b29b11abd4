#pragma once

#include "app/FilterPopoverButton.h"

#include <QCoroTask>

class PlaceListModel;

// The places filter of the filter bar: a button that shows how many places are ticked and opens a
// popover titled "Places" listing where the loaded photos were taken; ticking places keeps only
// their photos. The list is rebuilt from the loaded photos every time the popover opens; the ticks
// live in the store.
class LocationFilterButton : public FilterPopoverButton {
    Q_OBJECT
public:
    explicit LocationFilterButton(LibraryStore *store, QWidget *parent = nullptr);

    bool loading() const { return m_loading; }
    PlaceListModel *model() const { return m_model; }

    static QString helpText(qsizetype selected);

signals:
    // A rebuild of the list that the popover started has ended.
    void rebuilt();

protected:
    void buildPopover(QWidget *content, QVBoxLayout *column) override;
    void showContent() override;
    void popoverOpened() override { rebuild(); } // the list of the photos loaded now

private:
    void showLabel();
    QCoro::Task<> rebuild();

    bool m_loading = false;
    PlaceListModel *m_model = nullptr;
};
