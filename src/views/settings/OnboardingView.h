#pragma once

#include <QWidget>

#include <functional>

class LibraryStore;

// The first-run onboarding. For now a labelled placeholder with its two final actions, which open
// or create a library through the panels the window hands in.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    OnboardingView(LibraryStore *store, std::function<void()> openLibraryPanel, std::function<void()> createLibraryPanel,
                   QWidget *parent = nullptr);

private:
    void finish(const std::function<void()> &panel);

    LibraryStore *m_store;
    std::function<void()> m_openLibraryPanel;
    std::function<void()> m_createLibraryPanel;
};
