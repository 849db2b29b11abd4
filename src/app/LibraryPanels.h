#pragma once

#include "app/LibraryConnection.h"

#include <QPointer>
#include <QString>

class LibraryStore;
class QWidget;

// The three modal panels through which the user creates, opens and saves a copy of a library. Each
// runs its panel and returns; the library work after a confirmed panel runs in a task of its own.
class LibraryPanels {
public:
    LibraryPanels(LibraryStore *store, LibraryConnection connection);

    void createLibraryPanel(QWidget *parent) const;
    void openLibraryPanel(QWidget *parent) const;
    void saveLibraryCopyPanel(QWidget *parent) const;

    // A library package is a folder whose name ends in ".korimbel" (any case).
    static bool isLibraryPackage(const QString &path);
    static constexpr const char *libraryExtension = "korimbel";

private:
    QPointer<LibraryStore> m_store;
    LibraryConnection m_connection;
};
