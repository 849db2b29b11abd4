#pragma once

#include <QWidget>

class LibraryStore;
class SettingsView;

// The settings window, holding SettingsView.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(LibraryStore *store, QWidget *parent = nullptr);

    SettingsView *settingsView() const { return m_view; }

private:
    SettingsView *m_view;
};
