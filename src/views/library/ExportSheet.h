#pragma once

#include "views/library/FolderChooser.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ElidedPathLabel;
class LibraryStore;
class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QWidget;

// Has the engine write the photos of one scope into a folder the user picks, as copies of the
// originals or rendered; follows the export job until the queue is idle, then closes.
class ExportSheet : public QDialog {
    Q_OBJECT
public:
    using FileIDResolver = std::function<QCoro::Task<QList<qint64>>()>;

    ExportSheet(LibraryStore &store, QString scopeName, FileIDResolver resolveFileIDs, std::function<void()> onDone,
                QWidget *parent = nullptr);
    ~ExportSheet() override;

    // The format values, in the picker's order.
    static const QStringList formats;
    static QString formatLabel(const QString &format);

    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    const QString &format() const { return m_format; }
    void setFormat(const QString &format);
    // 10 to 100 in steps of 5.
    double quality() const { return m_quality; }
    void setQuality(double quality);
    const std::optional<QString> &dest() const { return m_dest; }
    bool busy() const { return m_busy; }

    // "Choose Folder…": keeps the folder when the user cancels.
    void chooseFolder();
    // "Export": nothing without a folder.
    void startExport();
    // "Cancel" of the form or of the progress.
    void cancel();

    // What the progress shows now.
    QString progressText() const;
    bool qualityRowShown() const;
    bool pngNoteShown() const;
    QString formatNote() const;
    QString folderText() const;
    bool exportEnabled() const;

    // The window's close button and Escape: as "Cancel".
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // What the export task and a Cancel share: the task may outlive the sheet.
    struct Run {
        std::optional<qint64> jobID;
        bool cancelWanted = false;
        // Another library opened (or the store went) since the export was asked for: its photo
        // ids and job id name other things there, and nothing more is sent or reported.
        std::function<bool()> superseded;
    };
    static QCoro::Task<> exportTask(QPointer<ExportSheet> sheet, QPointer<LibraryStore> store, FileIDResolver resolve,
                                    QString dest, QString format, int quality, std::shared_ptr<Run> run);
    static QCoro::Task<> cancelJob(QPointer<LibraryStore> store, qint64 jobID);
    void setBusy(bool busy);
    void refresh();
    void refreshProgress();
    // Calls onDone the first time only: a later call must not close what the caller shows then.
    void finish();
    QWidget *buildForm();
    QWidget *buildProgress();

    LibraryStore &m_store;
    QString m_scopeName;
    FileIDResolver m_resolveFileIDs;
    std::function<void()> m_onDone;
    FolderChooser m_chooseFolder;
    QString m_format{QStringLiteral("original")};
    double m_quality{90};
    std::optional<QString> m_dest;
    bool m_busy{false};
    bool m_finished{false};
    std::shared_ptr<Run> m_run;

    QWidget *m_form{nullptr};
    QWidget *m_progress{nullptr};
    QButtonGroup *m_formatButtons{nullptr};
    QWidget *m_qualityRow{nullptr};
    QSlider *m_qualitySlider{nullptr};
    QLabel *m_qualityValue{nullptr};
    QLabel *m_pngNote{nullptr};
    QLabel *m_formatNote{nullptr};
    ElidedPathLabel *m_folderLabel{nullptr};
    QPushButton *m_exportButton{nullptr};
    QProgressBar *m_progressBar{nullptr};
    QLabel *m_progressLabel{nullptr};
};
