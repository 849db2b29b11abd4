#pragma once

#include <QWidget>

class Defaults;
class QCheckBox;

// The Photo Library tab: where the photo-library messages send the user to allow or refuse
// Korimbel's access to the desktop's photo library folder. The answer is the same user default the
// photo library reads; a library that was never asked about shows the switch off and writes nothing.
class PhotoLibrarySettings : public QWidget {
    Q_OBJECT
public:
    // `root` is the photo library's folder.
    PhotoLibrarySettings(Defaults &defaults, const QString &root, QWidget *parent = nullptr);

private:
    void redraw();

    Defaults &m_defaults;
    QCheckBox *m_access;
};
