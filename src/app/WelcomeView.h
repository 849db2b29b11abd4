#pragma once

#include "app/LibraryPanels.h"

#include <QWidget>

class LibraryStore;
class QVBoxLayout;

// The screen shown when no library is open: open or create a library, or pick a recent one.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    WelcomeView(LibraryStore *store, LibraryConnection connection, QWidget *parent = nullptr);

private:
    void openRecent(const QUrl &library);

    LibraryStore *m_store;
    LibraryConnection m_connection;
    LibraryPanels m_panels;
};
