#pragma once

#include "views/sidebar/DialogSlot.h"

#include <QObject>
#include <QString>

#include <optional>

class QDialog;
class SidebarView;
class TextPromptDialog;

// Opens the sidebar's prompts, confirmations and sheets from its triggers: each trigger set opens
// its dialog (window-modal, with open()), a value of another identity replaces it, clearing the
// trigger closes it and the dialog closing clears the trigger. The dialogs never talk to the
// engine: each confirm starts one store operation and returns.
class SidebarDialogs : public QObject {
    Q_OBJECT
public:
    explicit SidebarDialogs(SidebarView *view);

    // The delete button of a collection's confirmation: "Delete 1 photo", "Delete 0 photos"; with
    // no count (a locked collection in the tree, whose photos the engine does not count for us)
    // "Delete collection".
    static QString deletePhotosTitle(std::optional<qint64> count);
    // What the confirmation adds when a locked collection's photos could not be counted.
    static QString uncountedPhotosNote();

    // The open dialog of each trigger; none while it is closed.
    QDialog *renameCollectionDialog() const { return m_renameCollection.dialog(); }
    QDialog *newCollectionDialog() const { return m_newCollection.dialog(); }
    QDialog *deleteCollectionDialog() const { return m_deleteCollection.dialog(); }
    QDialog *newAlbumDialog() const { return m_newAlbum.dialog(); }
    QDialog *renameAlbumDialog() const { return m_renameAlbum.dialog(); }
    QDialog *deleteAlbumDialog() const { return m_deleteAlbum.dialog(); }
    QDialog *renameSmartDialog() const { return m_renameSmart.dialog(); }
    QDialog *publishAlbumSheet() const { return m_publishAlbum.dialog(); }
    QDialog *exportSmartSheet() const { return m_exportSmart.dialog(); }
    QDialog *publishSmartSheet() const { return m_publishSmart.dialog(); }
    QDialog *lockSheet() const { return m_lock.dialog(); }
    QDialog *backupSheet() const { return m_backup.dialog(); }
    QDialog *aiThemeSheet() const { return m_aiTheme.dialog(); }
    QDialog *importSheet() const { return m_import.dialog(); }
    QDialog *applePhotosExplanation() const { return m_appleExport.dialog(); }

private:
    TextPromptDialog *namePrompt(const QString &title, const QString &message, const QString &confirm, const QString &text,
                                 void (SidebarView::*setDraft)(const QString &));

    void renameCollectionChanged();
    void newCollectionChanged();
    void deleteCollectionChanged();
    void newAlbumChanged();
    void renameAlbumChanged();
    void deleteAlbumChanged();
    void renameSmartChanged();
    void publishAlbumChanged();
    void exportSmartChanged();
    void publishSmartChanged();
    void lockChanged();
    void backupChanged();
    void aiThemeChanged();
    void importChanged();
    void appleExportChanged();

    SidebarView *m_view;
    DialogSlot m_renameCollection{this};
    DialogSlot m_newCollection{this};
    DialogSlot m_deleteCollection{this};
    DialogSlot m_newAlbum{this};
    DialogSlot m_renameAlbum{this};
    DialogSlot m_deleteAlbum{this};
    DialogSlot m_renameSmart{this};
    DialogSlot m_publishAlbum{this};
    DialogSlot m_exportSmart{this};
    DialogSlot m_publishSmart{this};
    DialogSlot m_lock{this};
    DialogSlot m_backup{this};
    DialogSlot m_aiTheme{this};
    DialogSlot m_import{this};
    DialogSlot m_appleExport{this};
};
