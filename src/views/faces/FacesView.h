#pragma once

#include "engine/models/Person.h"
#include "views/faces/AutoNameSheet.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QMessageBox>
#include <QWidget>

#include <functional>
#include <optional>

class EmptyStateView;
class FaceImageLoader;
class FaceScanPanel;
class LibraryStore;
class PeopleGridDelegate;
class PeopleGridModel;
class PeopleGridView;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QStackedWidget;

// The people and pets found in the photos of the selected collection (or the library): a grid of
// faces with names and photo counts, sorted, renamed in place, picked to be merged or deleted,
// merged with their look-alikes, auto-named, and scanned for. While a face scan runs its progress
// takes the grid's place; without persons an empty state offers the first scan.
//
// The screen keeps only view state; every change goes through the store. Tasks started by its
// buttons run to their end even when the screen has gone.
class FacesView : public QWidget {
    Q_OBJECT
public:
    enum class SortMode { photos, name };
    static QString title(SortMode mode);

    FacesView(LibraryStore *store, std::function<void(const Person &)> onOpen, QWidget *parent = nullptr);
    // The main window's form: the open callback handed in afterwards.
    explicit FacesView(LibraryStore *store, QWidget *parent = nullptr) : FacesView(store, {}, parent) {}

    void setOnOpen(std::function<void(const Person &)> onOpen) { m_onOpen = std::move(onOpen); }

    // The display order: named persons first; then by name (locale order, case ignored) in mode
    // name, else by more photos; ties keep their order in the list.
    static bool sortsBefore(const Person &a, const Person &b, SortMode mode);
    static QList<Person> displayOrder(const QList<Person> &persons, SortMode mode);
    // The person a merge of the picked ones keeps: the store's choice (named before unnamed, then
    // more photos, then the earlier one).
    static std::optional<Person> mergeTarget(const QList<Person> &persons, const QSet<qint64> &selected);
    // Its display name, or "one person" without one.
    static QString mergeTargetName(const QList<Person> &persons, const QSet<qint64> &selected);

    SortMode sortMode() const { return m_sortMode; }
    void setSortMode(SortMode mode);
    bool selecting() const { return m_selecting; }
    const QSet<qint64> &selected() const { return m_selected; }
    std::optional<qint64> editing() const { return m_editing; }
    bool merging() const { return m_merging; }
    bool hasNamedPerson() const;

    // A click on a face: opens the person, or in selection mode toggles it.
    void tapFace(const Person &person);
    // A double click on a name: opens the editor for that person (not in selection mode).
    void startRename(const Person &person);
    // The editor's commit: once per opened editor; sends the name when it changed.
    void commitRename(qint64 personID, const QString &text);
    // Loads the persons of the selected collection; a newer load drops an older reply.
    void loadPersons();

    // Parts, for the window and tests.
    QLabel *countLabel() const { return m_count; }
    QComboBox *sortPicker() const { return m_sort; }
    QToolButton *autoNameButton() const { return m_autoName; }
    QToolButton *mergeLookAlikesButton() const { return m_mergeLookAlikes; }
    QToolButton *selectButton() const { return m_select; }
    QToolButton *samePersonButton() const { return m_samePerson; }
    QToolButton *deleteButton() const { return m_delete; }
    QToolButton *doneButton() const { return m_done; }
    QToolButton *scanButton() const { return m_scan; }
    QPushButton *emptyScanButton() const { return m_emptyScan; }
    PeopleGridView *grid() const { return m_grid; }
    PeopleGridModel *gridModel() const { return m_model; }
    PeopleGridDelegate *gridDelegate() const { return m_delegate; }
    FaceImageLoader *faceLoader() const { return m_loader; }
    FaceScanPanel *scanPanel() const { return m_scanPanel; }
    QWidget *emptyState() const { return m_empty; }
    QWidget *currentContent() const;
    QMessageBox *mergeConfirmation() const { return m_confirmMerge; }
    QMessageBox *deleteConfirmation() const { return m_confirmDelete; }
    AutoNameSheet *autoNameSheet() const { return m_autoNaming; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildHeader(QWidget *header);
    void update();
    void updateContent();
    void updateHeader();
    void updateGridState();
    void setSelecting(bool on);
    void askMerge();
    void askDelete();
    void openAutoName();
    void mergeLookAlikes();
    void endSelection();

    static QCoro::Task<> loadPersonsTask(QPointer<FacesView> view, QPointer<LibraryStore> store, quint64 serial,
                                         std::optional<qint64> collection);
    static QCoro::Task<> renameTask(QPointer<LibraryStore> store, qint64 id, QString name);
    static QCoro::Task<> mergeTask(QPointer<FacesView> view, QPointer<LibraryStore> store, QSet<qint64> ids);
    static QCoro::Task<> deleteTask(QPointer<FacesView> view, QPointer<LibraryStore> store, QSet<qint64> ids);
    static QCoro::Task<> mergeLookAlikesTask(QPointer<FacesView> view, QPointer<LibraryStore> store);
    static QCoro::Task<> scanTask(QPointer<LibraryStore> store);

    LibraryStore *m_store;
    std::function<void(const Person &)> m_onOpen;
    SortMode m_sortMode = SortMode::photos;
    bool m_selecting = false;
    QSet<qint64> m_selected;
    std::optional<qint64> m_editing;
    bool m_merging = false;
    quint64 m_loadSerial = 0;

    QLabel *m_count = nullptr;
    QComboBox *m_sort = nullptr;
    QToolButton *m_autoName = nullptr;
    QToolButton *m_mergeLookAlikes = nullptr;
    QToolButton *m_select = nullptr;
    QToolButton *m_samePerson = nullptr;
    QToolButton *m_delete = nullptr;
    QToolButton *m_done = nullptr;
    QToolButton *m_scan = nullptr;
    QPushButton *m_emptyScan = nullptr;
    QStackedWidget *m_stack = nullptr;
    FaceScanPanel *m_scanPanel = nullptr;
    FaceImageLoader *m_loader = nullptr;
    PeopleGridModel *m_model = nullptr;
    PeopleGridDelegate *m_delegate = nullptr;
    PeopleGridView *m_grid = nullptr;
    QWidget *m_empty = nullptr;
    QPointer<QMessageBox> m_confirmMerge;
    QPointer<QMessageBox> m_confirmDelete;
    QPointer<AutoNameSheet> m_autoNaming;
};
