#pragma once

#include "app/LibraryConnection.h"

#include <QPointer>
#include <QString>

#include <functional>

class LibraryStore;
class QWidget;

// The three panels through which the user creates, opens and saves a copy of a library. Each shows
// its panel window-modally and returns at once; a confirmed panel starts the library work in a task
// of its own. Nothing after the panel depends on the object or the widget that asked for it, which
// may be gone by then (a status change replaces the welcome screen).
class LibraryPanels {
public:
    LibraryPanels(LibraryStore *store, LibraryConnection connection);

    void createLibraryPanel(QWidget *parent) const;
    void openLibraryPanel(QWidget *parent) const;
    void saveLibraryCopyPanel(QWidget *parent) const;

    // A library package is a folder whose name ends in ".korimbel" (any case).
    static bool isLibraryPackage(const QString &path);
    // The name or path with ".korimbel" added unless it already ends in it (any case): names with
    // dots of their own ("Trip v1.2") get the extension too.
    static QString withLibraryExtension(const QString &name);
    static constexpr const char *libraryExtension = "korimbel";

private:
    // Shows a save panel for a new package; `chosen` runs with its location once confirmed.
    // It opens where the folder dialogs opened last, and the folder of the chosen location is
    // remembered for the next one (so does the open panel).
    void showSavePanel(QWidget *parent, const QString &name, const QString &prompt, const QString &message,
                       std::function<void(const QUrl &)> chosen) const;

    QPointer<LibraryStore> m_store;
    LibraryConnection m_connection;
};
