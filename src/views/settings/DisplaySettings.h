#pragma once

#include <QWidget>

class Defaults;
class QGroupBox;

// The Display tab: whether the photo views draw the EXIF overlay, and which fields it shows.
class DisplaySettings : public QWidget {
    Q_OBJECT
public:
    explicit DisplaySettings(Defaults &defaults, QWidget *parent = nullptr);

private:
    void redraw();

    Defaults &m_defaults;
    QGroupBox *m_fields;
};
