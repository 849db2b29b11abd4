#pragma once

#include <QWidget>
#include <QCoroTask>

class EngineSettingsEditor;
class LibraryStore;
class QCheckBox;
class QPushButton;
class VisionModelPicker;

// The AI tab: the local vision model, a description pass over the whole library, and the external
// AI part of the engine's settings, written back with Apply.
class AISettings : public QWidget {
    Q_OBJECT
public:
    explicit AISettings(LibraryStore *store, QWidget *parent = nullptr);

    EngineSettingsEditor *editor() const { return m_editor; }
    VisionModelPicker *picker() const { return m_picker; }
    // The "visionModel" default, "qwen2.5vl:7b" while it is unset.
    QString visionModel() const;
    bool describeAll() const;

    // Starts the store's description pass with the chosen model, the document's photo subject and
    // "All photos".
    QCoro::Task<> analyse();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redraw();

    LibraryStore *m_store;
    EngineSettingsEditor *m_editor;
    VisionModelPicker *m_picker;
    QCheckBox *m_all;
    QPushButton *m_analyse;
};
