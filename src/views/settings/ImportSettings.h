#pragma once

#include <QWidget>

class Defaults;

// The Import tab: which extra passes the import sheet pre-selects, and the photo subject it proposes
// for the AI description. The import sheet writes the same defaults, so each shows the other's change.
class ImportSettings : public QWidget {
    Q_OBJECT
public:
    explicit ImportSettings(Defaults &defaults, QWidget *parent = nullptr);
};
