#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QCoroTask>

#include <functional>
#include <optional>

class LibraryStore;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// What the user chose to run after a folder's photos are imported.
struct ImportChoices {
    bool detectFaces = false;
    std::optional<QString> model; // none: no AI pass
    QString theme;                // as typed, untrimmed
    bool applyEdits = false;      // only with sidecars in the folder
    bool runDedup = false;
    friend bool operator==(const ImportChoices &, const ImportChoices &) = default;
};

// "Analyse & Tag": names the chosen folder and lets the user pick the passes that follow its
// import. The choices live in the user defaults, so the sheet opens as it was left. It imports
// nothing itself: "Import & Analyse" hands the choices to its caller, "Cancel" hands nothing, and
// the caller closes it.
class ImportSheet : public QDialog {
    Q_OBJECT
public:
    ImportSheet(LibraryStore *store, QString folder, std::function<void(const ImportChoices &)> onImport,
                std::function<void()> onCancel, QWidget *parent = nullptr);

    // "Found 1 XMP sidecar", "Found 2 XMP sidecars", with the rest of the row's subtitle.
    static QString sidecarSubtitle(qint64 count);
    static QString describeSubtitle(const QString &modelName);

    qint64 sidecarCount() const { return m_sidecarCount; }
    void setSidecarCount(qint64 count);
    // "Import & Analyse": the choices as stored now.
    void confirmImport();
    ImportChoices currentChoices() const;

    QCheckBox *facesSwitch() const { return m_faces; }
    QCheckBox *describeSwitch() const { return m_describe; }
    QCheckBox *dedupSwitch() const { return m_dedup; }
    QCheckBox *applyEditsSwitch() const { return m_applyEdits; }
    QLineEdit *themeField() const { return m_themeField; }
    QWidget *themeRow() const { return m_themeRow; }
    QWidget *lightroomRow() const { return m_lightroomRow; }
    QWidget *warning() const { return m_warning; }
    QLabel *folderLabel() const { return m_folderLabel; }
    QLabel *describeSubtitleLabel() const { return m_describeSubtitle; }
    QLabel *lightroomSubtitleLabel() const { return m_lightroomSubtitle; }
    QPushButton *importButton() const { return m_import; }
    QPushButton *cancelButton() const { return m_cancel; }

signals:
    // The engine's sidecar count arrived (tests wait for it).
    void sidecarCountLoaded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    static QCoro::Task<> loadSidecarCount(QPointer<ImportSheet> self);
    QWidget *header();
    QWidget *optionsList();
    QWidget *externalAIWarning();
    QWidget *buttons();
    // Shows the rows, the warning and the texts that follow the settings and the store.
    void refresh();
    void settingChanged(const QString &key);
    QCheckBox *boundSwitch(const QString &key);

    QPointer<LibraryStore> m_store;
    QString m_folder;
    std::function<void(const ImportChoices &)> m_onImport;
    std::function<void()> m_onCancel;
    qint64 m_sidecarCount = 0;

    QLabel *m_folderLabel = nullptr;
    QCheckBox *m_faces = nullptr;
    QCheckBox *m_describe = nullptr;
    QCheckBox *m_dedup = nullptr;
    QCheckBox *m_applyEdits = nullptr;
    QLabel *m_describeSubtitle = nullptr;
    QLabel *m_lightroomSubtitle = nullptr;
    QWidget *m_themeRow = nullptr;
    QWidget *m_themeDivider = nullptr;
    QLineEdit *m_themeField = nullptr;
    QWidget *m_lightroomRow = nullptr;
    QWidget *m_lightroomDivider = nullptr;
    QWidget *m_warning = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_import = nullptr;
};
