#pragma once

#include "views/duplicates/DuplicateFigures.h"

#include <QFrame>

class BusyIndicator;
class DuplicateStatBlock;
class QPushButton;

// The summary of the duplicate review: the scope's three figures, and the action row that
// accepts the suggestions, keeps everything, restores the last batch, hands copies back to the
// photo library and moves the chosen copies to the Trash. Once no group is left (the last batch
// took the last extras) it shows the restore alone, as long as there is a batch to put back.
class DuplicateSummaryPanel : public QFrame {
    Q_OBJECT
public:
    struct State {
        // The report counts groups; without them only the restore of the last batch shows.
        bool results = true;
        DuplicateFigures figures;
        qsizetype restorable = 0;  // files of the last batch that can go back
        qsizetype cloudCopies = 0; // copies marked "delete" that live in the photo library
        qsizetype trashCount = 0;  // copies marked "delete"
        qint64 trashBytes = 0;
        bool trashing = false;
        friend bool operator==(const State &, const State &) = default;
    };

    explicit DuplicateSummaryPanel(QWidget *parent = nullptr);

    void setState(const State &state);
    const State &state() const { return m_state; }

    DuplicateStatBlock *groupsFigure() const { return m_groups; }
    DuplicateStatBlock *copiesFigure() const { return m_copies; }
    DuplicateStatBlock *bytesFigure() const { return m_bytes; }
    QPushButton *acceptButton() const { return m_accept; }
    QPushButton *keepAllButton() const { return m_keepAll; }
    QPushButton *restoreButton() const { return m_restore; }
    QPushButton *cloudButton() const { return m_cloud; }
    QPushButton *recheckButton() const { return m_recheck; }
    QPushButton *trashButton() const { return m_trash; }
    BusyIndicator *trashProgress() const { return m_trashProgress; }

    // "Move <n> to Trash · <size>".
    static QString trashTitle(qsizetype count, qint64 bytes);

    static constexpr int padding = 14;
    static constexpr qreal cornerRadius = 12;

signals:
    void acceptRequested();
    void keepAllRequested();
    void restoreRequested();
    void cloudRequested();
    void recheckRequested();
    void trashRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    State m_state;
    bool m_bound = false;
    DuplicateStatBlock *m_groups;
    DuplicateStatBlock *m_copies;
    DuplicateStatBlock *m_bytes;
    QWidget *m_figures;
    QPushButton *m_accept;
    QPushButton *m_keepAll;
    QPushButton *m_restore;
    QPushButton *m_cloud;
    QPushButton *m_recheck;
    QPushButton *m_trash;
    BusyIndicator *m_trashProgress;
};
