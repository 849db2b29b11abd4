#pragma once

#include "engine/models/Person.h"
#include "views/faces/FaceCompareSheet.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

class FaceCellModel;
class FaceCellView;
class FaceImageLoader;
class LibraryStore;
class QLabel;
class QPushButton;

// The look-alikes the engine suggests for the opened person, as a strip of faces under the
// person's header. Each face can be merged at once, compared side by side or dismissed; several
// can be picked and merged together, or all dismissed to ask for more. Absent while there are no
// suggestions. It keeps only the picked faces and the one being compared.
class PersonSuggestionsBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int faceSize = 72;
    enum Action { mergeAction = 0, compareAction = 1, dismissAction = 2 };

    PersonSuggestionsBar(LibraryStore *store, const Person &person, QWidget *parent = nullptr);

    // The opened person as the store now has them; the picked faces stay.
    void setPerson(const Person &person);
    const Person &person() const { return m_person; }
    const QSet<qint64> &selected() const { return m_selected; }
    std::optional<Person> comparing() const { return m_comparing; }

    void toggleSelected(const Person &suggestion);
    void mergeSelected();
    void mergeOne(const Person &suggestion);
    void dismissOne(const Person &suggestion);
    void dismissAll();
    // Opens the compare sheet for the suggestion.
    void compare(const Person &suggestion);

    // Parts, for tests.
    QPushButton *clearButton() const { return m_clear; }
    QPushButton *mergeButton() const { return m_merge; }
    QPushButton *noneButton() const { return m_none; }
    FaceCellView *strip() const { return m_strip; }
    FaceCellModel *cells() const { return m_cells; }
    FaceCompareSheet *compareSheet() const { return m_compareSheet; }

private:
    void update();

    static QCoro::Task<> mergeSelectedTask(QPointer<PersonSuggestionsBar> bar, QPointer<LibraryStore> store,
                                           QSet<qint64> ids, qint64 personID);
    static QCoro::Task<> mergeTask(QPointer<LibraryStore> store, QSet<qint64> ids, qint64 personID);
    static QCoro::Task<> dismissAllTask(QPointer<LibraryStore> store, qint64 personID);

    LibraryStore *m_store;
    Person m_person;
    QSet<qint64> m_selected;
    std::optional<Person> m_comparing;

    QPushButton *m_clear;
    QPushButton *m_merge;
    QPushButton *m_none;
    FaceImageLoader *m_loader;
    FaceCellModel *m_cells;
    FaceCellView *m_strip;
    QPointer<FaceCompareSheet> m_compareSheet;
};
