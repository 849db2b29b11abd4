#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QToolButton>

class EmptyStateView;
class LibraryStore;
class PeopleFilterModel;
class Popover;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

// The people filter of the filter bar: a button that shows how many persons are chosen and opens
// a popover listing the persons and pets, searchable by name, where rows choose persons and a
// match picker says whether a photo must show any or all of them. The choice lives in the store.
class PeopleFilterButton : public QToolButton {
    Q_OBJECT
public:
    explicit PeopleFilterButton(LibraryStore *store, QWidget *parent = nullptr);

    bool showing() const;
    void setShowing(bool showing);
    Popover *popover() const;
    QLineEdit *queryField() const { return m_query; }
    QPushButton *clearButton() const { return m_clear; }
    QWidget *matchSection() const { return m_matchSection; }
    QLabel *matchCaption() const { return m_matchCaption; }
    QListView *list() const { return m_list; }
    PeopleFilterModel *model() const { return m_model; }
    EmptyStateView *emptyState() const { return m_empty; }
    QLabel *noMatch() const { return m_noMatch; }

    static QString helpText(qsizetype selected);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showLabel();
    void showContent();
    Popover *makePopover();
    QCoro::Task<> loadPersons();

    LibraryStore *m_store;
    bool m_loadedOnScreen = false;
    QPointer<Popover> m_popover;
    QLineEdit *m_query = nullptr;
    QPushButton *m_clear = nullptr;
    QWidget *m_matchSection = nullptr;
    QButtonGroup *m_matchGroup = nullptr;
    QLabel *m_matchCaption = nullptr;
    QListView *m_list = nullptr;
    PeopleFilterModel *m_model = nullptr;
    EmptyStateView *m_empty = nullptr;
    QLabel *m_noMatch = nullptr;
};
