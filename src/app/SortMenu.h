#pragma once

#include <QToolButton>

class LibraryStore;
class QActionGroup;

// "Sort": a menu whose "Sort by" choice reads the store's sort order and writes it through the
// store, which keeps it per scope and reloads the photos in the new order.
class SortMenu : public QToolButton {
    Q_OBJECT
public:
    explicit SortMenu(LibraryStore *store, QWidget *parent = nullptr);

    struct Option {
        const char *title;
        const char *key;
    };
    // In the menu's order.
    static const QList<Option> &options();

    QActionGroup *choices() const { return m_choices; }

private:
    void showOrder();

    LibraryStore *m_store;
    QActionGroup *m_choices;
};
