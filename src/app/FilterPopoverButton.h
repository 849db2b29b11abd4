#pragma once

#include "app/FilterRowDelegate.h"

#include <QPointer>
#include <QToolButton>

class EmptyStateView;
class LibraryStore;
class Popover;
class QAbstractItemModel;
class QFrame;
class QListView;
class QPushButton;
class QVBoxLayout;

// A filter-bar button that shows how many entries are ticked and opens a popover with a list of
// them, a "Clear" button and an empty state. Subclasses fill the popover and keep it current.
class FilterPopoverButton : public QToolButton {
    Q_OBJECT
public:
    bool showing() const;
    void setShowing(bool showing);
    Popover *popover() const;
    QPushButton *clearButton() const { return m_clear; }
    QListView *list() const { return m_list; }
    EmptyStateView *emptyState() const { return m_empty; }

protected:
    FilterPopoverButton(LibraryStore *store, const QString &popoverName, QWidget *parent);

    // Fills the popover's column once, when it is first opened.
    virtual void buildPopover(QWidget *content, QVBoxLayout *column) = 0;
    // Brings the open popover up to date with the store.
    virtual void showContent() = 0;
    // Called each time the popover opens, after its content is shown.
    virtual void popoverOpened() {}

    // The button's face: the filled symbol with the count while something is ticked.
    void showCount(const QString &symbol, const QString &filledSymbol, qsizetype count, const QString &help);

    QPushButton *makeClearButton(QWidget *parent);
    QListView *makeList(const QString &objectName, QAbstractItemModel *model, int leadingSize,
                        FilterRowDelegate::LeadingPainter leading, QWidget *parent);
    EmptyStateView *makeEmptyState(const QString &symbol, const QString &title, const QString &description,
                                   QWidget *parent);
    static QFrame *divider(QWidget *parent);
    // Shows at most maxHeight of the list's rows and lets the open popover follow its size.
    void fitList(int rows, int fallbackRowHeight, int maxHeight);

    LibraryStore *m_store;

private:
    Popover *makePopover();

    QString m_popoverName;
    QPointer<Popover> m_popover;
    QPushButton *m_clear = nullptr;
    QListView *m_list = nullptr;
    EmptyStateView *m_empty = nullptr;
};
