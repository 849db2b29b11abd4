#pragma once

#include <QWidget>

class ContentView;
class LibraryStore;
class QLabel;

// The counts row: how many photos the window shows, then the engine's total, suggested and kept
// counts of the current scope.
class CountsBar : public QWidget {
    Q_OBJECT
public:
    CountsBar(LibraryStore *store, ContentView *content, QWidget *parent = nullptr);

    QLabel *shownLabel() const { return m_shown; }
    QLabel *totalLabel() const { return m_total; }
    QLabel *suggestedLabel() const { return m_suggested; }
    QLabel *keptLabel() const { return m_kept; }

private:
    void updateShown();
    void updateStats();

    LibraryStore *m_store;
    ContentView *m_content;
    QLabel *m_shown;
    QLabel *m_total;
    QLabel *m_suggested;
    QLabel *m_kept;
};
