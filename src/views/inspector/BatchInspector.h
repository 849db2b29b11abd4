#pragma once

#include "engine/models/ImageItem.h"
#include "store/TrashBatch.h"

#include <QCoroTask>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class LibraryStore;
class QLabel;

// The inspector for two or more selected photos: their decisions counted, one decision for all of
// them, or all of them moved to the Trash after a confirmation. Every finished action calls onDone.
class BatchInspector : public QWidget {
    Q_OBJECT
public:
    // What the window reports when some files did not move; empty when nothing needs saying.
    using TrashReport = std::function<QString(const TrashOutcome &outcome)>;

    BatchInspector(LibraryStore *store, std::function<void()> onDone, QWidget *parent = nullptr);

    void setItems(const QList<ImageItem> &items);
    const QList<ImageItem> &items() const { return m_items; }
    void setTrashReport(TrashReport report) { m_trashReport = std::move(report); }
    bool working() const { return m_working; }
    bool confirmTrash() const { return m_confirmTrash; }
    void setConfirmTrash(bool value);

    QLabel *heading() const { return m_heading; }
    QLabel *summary() const { return m_summary; }
    QPushButton *keepButton() const { return m_keep; }
    QPushButton *rejectButton() const { return m_reject; }
    QPushButton *clearButton() const { return m_clear; }
    QPushButton *trashButton() const { return m_trash; }
    QMessageBox *confirmation() const { return m_confirmation; }

    // The three status buttons and the confirmation's destructive action.
    QCoro::Task<> decide(QString decision);
    QCoro::Task<> moveToTrash();

    static QString confirmationTitle(qsizetype count);
    static QString trashButtonText(qsizetype count);
    static QString confirmationMessage();

private:
    void refresh();
    void setWorking(bool value);
    QPushButton *addStatusButton(class QVBoxLayout *column, const QString &title, const QString &symbol,
                                 const QColor &tint);

    QPointer<LibraryStore> m_store;
    std::function<void()> m_onDone;
    TrashReport m_trashReport;
    QList<ImageItem> m_items;
    bool m_working = false;
    bool m_confirmTrash = false;
    QLabel *m_heading;
    QLabel *m_summary;
    QPushButton *m_keep;
    QPushButton *m_reject;
    QPushButton *m_clear;
    QPushButton *m_trash;
    QPointer<QMessageBox> m_confirmation;
};
