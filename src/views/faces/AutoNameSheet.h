#pragma once

#include "engine/models/NameProposal.h"
#include "engine/models/Person.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QSet>

class FaceCellModel;
class FaceImageLoader;
class LibraryStore;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// "Auto-name from known people": the engine's proposals that unnamed persons are someone already
// named, grouped by the named person; each group is merged into that person with one button,
// after leaving out the faces that don't belong. Closes only through "Done" (or Escape); work still
// running goes on after it closed.
class AutoNameSheet : public QDialog {
    Q_OBJECT
public:
    struct Group {
        Person named;
        QList<NameProposal> items;
    };

    explicit AutoNameSheet(LibraryStore *store, QWidget *parent = nullptr);
    ~AutoNameSheet() override;

    // The proposals grouped by named person in order of first appearance; groups whose named
    // person is not listed are left out.
    static QList<Group> groups(const QList<NameProposal> &proposals, const QList<Person> &persons);
    // "%.2f" of the distance.
    static QString score(double distance);
    // "<k> face to add" / "<k> faces to add".
    static QString facesToAdd(qsizetype k);

    QList<Group> groups() const;
    const QList<NameProposal> &proposals() const { return m_proposals; }
    const QSet<qint64> &excluded() const { return m_excluded; }
    bool loading() const { return m_loading; }
    bool working() const { return m_working; }

    // A tap on a face: leaves it out, or takes it in again.
    void toggle(qint64 personID);
    // Merges the group's included faces into its named person, then reloads the proposals.
    void assign(const Group &group);
    void loadProposals();

    // Parts, for tests.
    QPushButton *doneButton() const { return m_done; }
    QWidget *currentBody() const;
    QWidget *progressBody() const { return m_progress; }
    QWidget *emptyBody() const { return m_empty; }
    QWidget *listBody() const { return m_list; }
    // Per card, in order: the named person's id, the count line, the assign button, the faces.
    struct Card {
        qint64 namedID = 0;
        QLabel *countLine = nullptr;
        QPushButton *assign = nullptr;
        FaceCellModel *faces = nullptr;
    };
    const QList<Card> &cards() const { return m_cards; }

private:
    void rebuild();
    void updateCards();

    static QCoro::Task<> loadTask(QPointer<AutoNameSheet> sheet, QPointer<LibraryStore> store);
    static QCoro::Task<> assignTask(QPointer<AutoNameSheet> sheet, QPointer<LibraryStore> store, QList<qint64> ids,
                                    qint64 into);

    LibraryStore *m_store;
    QList<NameProposal> m_proposals;
    bool m_loading = true;
    bool m_working = false;
    QSet<qint64> m_excluded;
    quint64 m_loadSerial = 0;

    QPushButton *m_done;
    QStackedWidget *m_body;
    QWidget *m_progress;
    QWidget *m_empty;
    QWidget *m_list;
    QVBoxLayout *m_cardColumn;
    QList<Card> m_cards;
    QList<QWidget *> m_cardWidgets;
};
