#pragma once

#include <QList>
#include <QWidget>

class ApplyRow;
class EngineSettingsEditor;
class LibraryStore;
class QCheckBox;

// The Culling tab: which of the engine's automatic checks feed the 0–5 star rating.
class CullingSettings : public QWidget {
    Q_OBJECT
public:
    explicit CullingSettings(LibraryStore *store, QWidget *parent = nullptr);

    EngineSettingsEditor *editor() const { return m_editor; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redraw();

    EngineSettingsEditor *m_editor;
    QList<QCheckBox *> m_checks;
};
