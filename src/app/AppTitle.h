#pragma once

#include <QWidget>

// The application's symbol above its name, as the start-up screens show it.
class AppTitle : public QWidget {
    Q_OBJECT
public:
    explicit AppTitle(int spacing, QWidget *parent = nullptr);
};
