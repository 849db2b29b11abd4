#pragma once

#include "engine/models/DupGroup.h"
#include "store/TrashBatch.h"
#include "views/duplicates/DuplicateFigures.h"

#include <QCoroTask>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class CloudCullSheet;
class DuplicateProgressPane;
class DuplicateResultList;
class DuplicateResultModel;
class DuplicateSummaryPanel;
class EmptyStateView;
class EnlargedMemberOverlay;
class LibraryStore;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;

// The screen on which the user finds and decides duplicate photos: the title with the scope menu,
// the summary of the current scope with its actions, the outcome of the last move to the Trash,
// and below either the progress of a running scan, the exact and likely groups as cards, or the
// empty state. One copy can be shown enlarged over it, stepped through with the arrow keys.
//
// It keeps no duplicates of its own: it draws from the store and starts every action as a task
// that awaits one store method. Only presentation state lives here (selection, enlarged copy, the
// trash batch and its questions, the note).
class DuplicateReviewView : public QWidget {
    Q_OBJECT
public:
    enum class Content { progress, results, empty };

    explicit DuplicateReviewView(LibraryStore *store, QWidget *parent = nullptr);
    ~DuplicateReviewView() override;

    static const QString tileSizeKey;
    static constexpr double defaultTileSize = 200;

    double tileSize() const { return m_tileSize; }
    const std::optional<qint64> &selectedMemberID() const { return m_selectedMemberID; }
    void setSelectedMemberID(std::optional<qint64> fileID);
    const std::optional<DupMember> &enlarged() const { return m_enlarged; }
    void setEnlarged(const std::optional<DupMember> &member);
    bool trashing() const { return m_trashing; }
    bool showCloudSheet() const { return m_showCloudSheet; }
    const std::optional<QString> &note() const { return m_note; }
    // The files of the last batch that stayed where they were, with the reason.
    const QList<Trasher::Failure> &failures() const { return m_failures; }
    const QList<Trasher::PendingVolume> &fallbackQueue() const { return m_fallbackQueue; }
    const QList<Trasher::PendingVolume> &approved() const { return m_approved; }
    const std::optional<Trasher::PendingVolume> &fallbackPrompt() const { return m_fallbackPrompt; }
    Content content() const;

    // The controls' actions.
    void startScan(std::optional<qint64> collection);
    void clearResults();
    void stopScan();
    void acceptSuggestions();
    void keepAll();
    void restore();
    void recheckApplePhotos();
    void openCloudSheet();
    void startTrash();
    void advanceFallbackQueue();
    void answerFallback(const Trasher::PendingVolume &volume, bool approve);
    void toggleEnlarged();
    void stepSelection(int step);

    // The title of the scope with " · Exact" or " · Likely" for a kind of one collection.
    QString scopeHeading() const;
    static QString etaText(double seconds);
    // The outcome line of a batch: "<m> moved to the Trash", "<f> to a Korimbel Trash folder",
    // "<x> couldn't be removed" and "<o> photo library original(s) left in place", each when above
    // 0, joined with " · "; appended to `current` when asked. None when nothing is left to say.
    static std::optional<QString> composeTrashNote(qsizetype moved, qsizetype fallback, qsizetype failed, bool append,
                                                   const std::optional<QString> &current, qsizetype originalsLeft = 0);
    // The reason shown for a candidate left because it is an original of the photo library.
    static QString originalLeftReason();
    static QString fallbackTitle();
    static QString fallbackMessage(const Trasher::PendingVolume &volume);
    // "<name> (<reason>)" of each file, joined with ", ".
    static QString failureText(const QList<Trasher::Failure> &failures);

    // The parts, for the eye and for tests.
    QLabel *titleLabel() const { return m_title; }
    QToolButton *scopeButton() const { return m_scopeButton; }
    QMenu *scopeMenu() const { return m_scopeMenu; }
    DuplicateSummaryPanel *summaryPanel() const { return m_summary; }
    QLabel *noteLabel() const { return m_noteLabel; }
    QLabel *failuresLabel() const { return m_failuresLabel; }
    DuplicateProgressPane *progressPane() const { return m_progress; }
    DuplicateResultList *resultList() const { return m_list; }
    DuplicateResultModel *resultModel() const { return m_model; }
    EmptyStateView *emptyState() const { return m_empty; }
    EnlargedMemberOverlay *overlay() const { return m_overlay; }
    QMessageBox *fallbackAlert() const { return m_alert; }
    CloudCullSheet *cloudSheet() const;

signals:
    void selectedMemberIDChanged();
    void enlargedChanged();
    void trashingChanged();
    void noteChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static QCoro::Task<void> trashTask(QPointer<DuplicateReviewView> view, LibraryStore *store);
    static QCoro::Task<void> fallbackTask(QPointer<DuplicateReviewView> view, LibraryStore *store, QSet<QString> roots,
                                          QStringList paths);
    void finishFirstBatch(const TrashOutcome &outcome);
    void finishFallbackBatch(const TrashOutcome &outcome);
    // Adds the batch's files that stayed where they were, with their reasons, to those listed.
    void recordLeftFiles(const TrashOutcome &outcome);
    // Another library, or another duplicate scope, since the batch was confirmed.
    bool trashSuperseded() const { return m_trashSuperseded && m_trashSuperseded(); }
    // Ends a batch whose library or scope has changed: nothing more is moved, asked or reported.
    void endTrashQuietly();
    void setTrashing(bool trashing);
    void setNote(const std::optional<QString> &note);
    void presentFallbackAlert();
    void rebuildScopeMenu();
    void refresh();
    void refreshSummary();
    void refreshContent();
    void scopeChanged();
    void clearInspectorLater();

    QPointer<LibraryStore> m_store;
    double m_tileSize = defaultTileSize;
    std::optional<qint64> m_selectedMemberID;
    std::optional<DupMember> m_enlarged;
    bool m_trashing = false;
    bool m_showCloudSheet = false;
    std::optional<QString> m_note;
    QList<Trasher::Failure> m_failures;
    QList<Trasher::PendingVolume> m_fallbackQueue;
    QList<Trasher::PendingVolume> m_approved;
    std::optional<Trasher::PendingVolume> m_fallbackPrompt;
    std::function<bool()> m_trashSuperseded;

    QLabel *m_title;
    QToolButton *m_scopeButton;
    QMenu *m_scopeMenu;
    DuplicateSummaryPanel *m_summary;
    QLabel *m_noteLabel;
    QLabel *m_failuresLabel;
    QStackedWidget *m_content;
    DuplicateProgressPane *m_progress;
    DuplicateResultModel *m_model;
    // The store's revision of the groups last drawn, and the scope's figures drawn with them.
    std::optional<quint64> m_drawnRevision;
    DuplicateFigures m_figures;
    // A change of more groups than this at once is drawn afresh rather than card by card.
    static constexpr qsizetype largeDecision = 500;
    DuplicateResultList *m_list;
    EmptyStateView *m_empty;
    EnlargedMemberOverlay *m_overlay;
    QPointer<QMessageBox> m_alert;
    QPointer<QDialog> m_cloudSheet;
};
