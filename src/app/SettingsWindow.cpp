/*
 * Wraps the settings view in a window of its own and adds shortcuts for closing it and for
 * quitting. The save-a-copy callback handed to the view carries its own LibraryPanels, built from
 * the store and the connection, so the window keeps neither as a member.
 */
#include "app/SettingsWindow.h"

#include "app/LibraryPanels.h"
#include "views/settings/SettingsView.h"

#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

SettingsWindow::SettingsWindow(LibraryStore *store, LibraryConnection connection, std::function<void()> quit,
                               QWidget *parent)
    : QWidget(parent, Qt::Window),
      m_view(new SettingsView(
          store, [panels = LibraryPanels(store, std::move(connection))](QWidget *tab) { panels.saveLibraryCopyPanel(tab); },
          this))
{
    setObjectName(QStringLiteral("SettingsWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // The window follows the layout's size hint and can't be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize); // a window of fixed size
    auto *close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    // The main windows' Quit: a quit typed here must not leave the application running.
    auto *quitting = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quitting->setObjectName(QStringLiteral("quitShortcut"));
    connect(quitting, &QShortcut::activated, this, [quit = std::move(quit)] {
        // The callback is empty by default, and calling an empty std::function would throw.
        if (quit)
            quit();
    });
}

#include "moc_SettingsWindow.cpp"
