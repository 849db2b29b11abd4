#pragma once

#include "engine/models/Person.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QSet>

#include <functional>

class FaceCellModel;
class FaceCellView;
class FaceImageLoader;
class LibraryStore;
class QLabel;
class QPushButton;
class QStackedWidget;

// "Train “<name>”": the engine's strict candidates for one person. The user picks the ones that are
// the same person, which are merged in when the sheet is finished, and marks the others "Not them",
// which the engine hears at once. The only way out is the footer button; Escape does nothing.
class TrainSheet : public QDialog {
    Q_OBJECT
public:
    TrainSheet(LibraryStore *store, const Person &person, std::function<void()> onDone, QWidget *parent = nullptr);

    static QString title(const Person &person);
    // "Working…", "Add <n>" or "Done".
    static QString footerTitle(bool busy, qsizetype selected);

    QList<Person> visibleCandidates() const;
    const QList<Person> &candidates() const { return m_candidates; }
    const QSet<qint64> &confirmed() const { return m_confirmed; }
    const QSet<qint64> &rejected() const { return m_rejected; }
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }

    void toggle(qint64 candidateID);
    void rejectCandidate(qint64 candidateID);
    void commit();

    // Parts, for tests.
    QString titleText() const;
    QPushButton *footerButton() const { return m_footer; }
    QLabel *selectedLabel() const { return m_count; }
    QWidget *currentBody() const;
    QWidget *progressBody() const { return m_progress; }
    QWidget *emptyBody() const { return m_empty; }
    FaceCellView *grid() const { return m_grid; }
    FaceCellModel *cells() const { return m_cells; }

    // No way out but the footer button.
    void reject() override {}

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void update();

    static QCoro::Task<> loadTask(QPointer<TrainSheet> sheet, QPointer<LibraryStore> store, qint64 personID);
    static QCoro::Task<> dismissTask(QPointer<LibraryStore> store, qint64 personID, qint64 other);
    static QCoro::Task<> commitTask(QPointer<TrainSheet> sheet, QPointer<LibraryStore> store, QSet<qint64> ids, qint64 personID);

    LibraryStore *m_store;
    Person m_person;
    std::function<void()> m_onDone;
    QList<Person> m_candidates;
    QSet<qint64> m_confirmed;
    QSet<qint64> m_rejected;
    bool m_loading = true;
    bool m_busy = false;

    QLabel *m_title;
    QStackedWidget *m_body;
    QWidget *m_progress;
    QWidget *m_empty;
    FaceImageLoader *m_loader;
    FaceCellModel *m_cells;
    FaceCellView *m_grid;
    QLabel *m_count;
    QPushButton *m_footer;
};
