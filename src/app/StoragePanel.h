#pragma once

#include "engine/models/UsageStats.h"
#include "store/LibraryStore.h"

#include <QPointer>
#include <QWidget>

class ContentView;
class Popover;
class QCheckBox;
class QLabel;
class QPushButton;
class RowButton;

// The toolbar's status after the jobs button: the disk space the open library takes, the engine's
// state and load (its popover keeps, stops or starts the engine) and the local AI's state and load
// (a click opens its setup guidance).
class StoragePanel : public QWidget {
    Q_OBJECT
public:
    StoragePanel(LibraryStore *store, ContentView *content, QWidget *parent = nullptr);

    // ---- Texts and colours ----
    // The help of the "Search" row; none when the row is not shown.
    static std::optional<QString> searchHelp(const UsageStats &usage);
    static QString photosHelp(const UsageStats &usage);
    // While connected, an engine that does not answer (LibraryStore::engineAnswering) is shown as
    // not connected: a red dot and that text, until a health check answers.
    static QString engineStatusText(const LibraryStore::Status &status, bool outdated,
                                    const std::optional<QString> &build, bool answering = true);
    static QColor engineColor(const LibraryStore::Status &status, bool outdated, bool answering = true);
    // "42%", or "—" while the load is unknown.
    static QString loadText(const std::optional<qint64> &load);
    static QColor aiColor(LibraryStore::AIStatus status);
    static QString aiHelp(LibraryStore::AIStatus status);
    // What pressing the AI button asks for; none while local AI is ready.
    static std::optional<OllamaSetupReason> aiSetupReason(LibraryStore::AIStatus status);

    // ---- Parts ----
    QWidget *usageRows() const { return m_usage; }
    QWidget *searchRow() const { return m_searchRow; }
    RowButton *engineButton() const { return m_engine; }
    RowButton *aiButton() const { return m_ai; }
    QLabel *engineLoadLabel() const { return m_engineLoad; }
    // The engine popover while it is open, else null.
    Popover *engineControls() const;
    QCheckBox *keepRunningSwitch() const;
    QPushButton *stopStartButton() const;
    QLabel *engineControlsText() const;

private:
    QWidget *makeUsageRow(const QString &symbol, const QString &label, QLabel **value);
    void showUsage();
    void showEngine();
    void showAI();
    void showEngineControlsDidChange();
    void stopOrStart();

    LibraryStore *m_store;
    ContentView *m_content;
    QWidget *m_usage;
    QWidget *m_photosRow;
    QWidget *m_cacheRow;
    QWidget *m_libraryRow;
    QWidget *m_searchRow;
    QLabel *m_photosValue = nullptr;
    QLabel *m_cacheValue = nullptr;
    QLabel *m_libraryValue = nullptr;
    QLabel *m_searchValue = nullptr;
    RowButton *m_engine;
    QLabel *m_engineDot;
    QLabel *m_engineLoad;
    RowButton *m_ai;
    QLabel *m_aiDot;
    QWidget *m_aiGauge;
    QLabel *m_aiLoad;
    QPointer<Popover> m_engineControls;
    QPointer<QLabel> m_controlsText;
    QPointer<QCheckBox> m_keepRunning;
    QPointer<QPushButton> m_stopStart;
};
