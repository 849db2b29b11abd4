#pragma once

#include <QWidget>

// Fills the main window while the engine connection is being made.
class ConnectingView : public QWidget {
    Q_OBJECT
public:
    explicit ConnectingView(QWidget *parent = nullptr);
};
