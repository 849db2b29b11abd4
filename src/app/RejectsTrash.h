#pragma once

#include "store/TrashBatch.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

class ContentView;
class LibraryStore;

// Moves every photo of the open scope marked "delete" to the Trash in one run and reports the
// outcome in the window's notice. Files are only ever moved. One run at a time: a second run over
// the same files would count the first run's moves as its failures.
class RejectsTrash : public QObject {
    Q_OBJECT
public:
    RejectsTrash(LibraryStore *store, ContentView *content, QObject *parent = nullptr);

    bool running() const { return m_running; }
    // Loads the rest of the scope, moves the marked photos, reloads the counts, puts the cursor on
    // the first photo and writes the notice. Does nothing while a run is under way.
    QCoro::Task<> run();

    // "Moved 3 to Trash." and what stayed behind: held back per volume, the photo library's
    // originals, failures by file name.
    static QString noticeText(const TrashOutcome &outcome, bool everyPageLoaded);

    // The confirmation's texts; the message is shared with the batch inspector's confirmation.
    static QString confirmationMessage();
    static QString confirmationTitle(qint64 rejects);
    static QString confirmationButton(qint64 rejects);
    static QString deleteButtonText(qint64 rejects);

signals:
    void runningChanged();

private:
    void setRunning(bool value);
    // Puts the run's outcome up; it is about the scope the run acted on, so it goes when the user
    // looks at something else.
    void showOutcome(const QString &notice);

    LibraryStore *m_store;
    ContentView *m_content;
    bool m_running = false;
    QMetaObject::Connection m_outcomeWatch;
};
