#pragma once

#include "store/LibraryStore.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QTimer;
class QToolButton;

// The Clouds section's progress of an Apple Photos import: a row for the download, a row for the
// engine's processing and "Cancel import". Shown only while a phase is set; redrawn every second
// while it shows and whenever the store's phases change.
class ApplePhotosProgress : public QWidget {
    Q_OBJECT
public:
    explicit ApplePhotosProgress(LibraryStore *store, QWidget *parent = nullptr);

    // "Preparing…" until the total is known, else "done/total".
    static QString phaseCounts(const LibraryStore::CloudPhase &phase);
    // 0 without a total, else done ÷ total capped at 1.
    static double progressValue(const LibraryStore::CloudPhase &phase);
    // Seconds left, known only while 0 < done < total and time has passed.
    static std::optional<double> remainingSeconds(const LibraryStore::CloudPhase &phase, const QDateTime &now);
    // The byte rate, the time left and the clock time of the end, joined by " · "; "Starting…" when
    // none of them is known.
    static QString downloadDetail(const LibraryStore::CloudPhase &phase, const QDateTime &now);
    // The bytes per second as a whole number; none when it is not positive, not finite or too large.
    static std::optional<qint64> byteRate(qint64 bytes, double elapsedSeconds);

    // Draws the phases as the store holds them at `now`.
    void redraw(const QDateTime &now);
    QTimer *timer() const { return m_timer; }
    QWidget *downloadRow() const { return m_downloadRow; }
    QWidget *processRow() const { return m_processRow; }
    QLabel *downloadCounts() const { return m_downloadCounts; }
    QLabel *processCounts() const { return m_processCounts; }
    QLabel *downloadDetailLabel() const { return m_downloadDetail; }
    QLabel *processRemaining() const { return m_processRemaining; }
    QProgressBar *downloadBar() const { return m_downloadBar; }
    QProgressBar *processBar() const { return m_processBar; }
    QToolButton *cancelButton() const { return m_cancel; }

private:
    void phasesChanged();

    LibraryStore *m_store;
    QTimer *m_timer;
    QWidget *m_downloadRow;
    QWidget *m_processRow;
    QLabel *m_downloadCounts;
    QLabel *m_processCounts;
    QLabel *m_downloadDetail;
    QLabel *m_processRemaining;
    QProgressBar *m_downloadBar;
    QProgressBar *m_processBar;
    QToolButton *m_cancel;
};
