#pragma once

#include <QWidget>

class EngineSettingsEditor;
class QLabel;
class QPushButton;

// The row under an engine-settings tab: the last Apply's result, then "Apply" ("Saving…" while it
// runs), usable once the tab has loaded. Return and Enter anywhere in the tab press it, as the
// default button of a dialog would.
class ApplyRow : public QWidget {
    Q_OBJECT
public:
    // `tab` is the page whose keys press the button.
    ApplyRow(EngineSettingsEditor *editor, QWidget *tab, QWidget *parent = nullptr);

    QPushButton *button() const { return m_button; }

private:
    void redraw();
    void press();

    EngineSettingsEditor *m_editor;
    QLabel *m_status;
    QPushButton *m_button;
};
