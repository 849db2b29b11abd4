#pragma once

#include "engine/models/Person.h"
#include "views/faces/TrainSheet.h"
#include "views/faces/FaceCompareSheet.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class CompletingTextField;
class FaceThumbnail;
class LibraryStore;
class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

// The top of an opened person's page: the face, the name and the photo count. The user names the
// person for the library or only for the selected collection, merges another person by typing
// their name (at once when the faces are very close, after the compare sheet otherwise), answers
// "This looks like <name>?" for an unnamed person, and opens training. Every change goes through
// the store; the header keeps only the typed text and a few flags.
class PersonHeader : public QWidget {
    Q_OBJECT
public:
    // Faces this close are the same person without asking.
    static constexpr double sameFaceDistance = 0.34;

    PersonHeader(LibraryStore *store, const Person &person, int photoCount, std::function<void()> onBack,
                 QWidget *parent = nullptr);

    // The person as the store now has them: a new id prepares the header again, the same id only
    // redraws it (the field keeps what the user typed).
    void setPerson(const Person &person);
    void setPhotoCount(int count);
    const Person &person() const { return m_person; }
    int photoCount() const { return m_photoCount; }

    QString name() const;
    void setName(const QString &name);
    bool saving() const { return m_saving; }
    std::optional<Person> mergeCandidate() const { return m_mergeCandidate; }
    std::optional<Person> looksLike() const { return m_looksLike; }
    bool setGlobally() const { return m_setGlobally; }
    void setSetGlobally(bool on);
    bool training() const { return m_training; }

    void commitName();
    void sameNameConfirmed(const Person &candidate);
    void sameNameRejected();
    void compareSheetDismissed();
    void acceptLookAlike(const Person &lookAlike);
    void rejectLookAlike(const Person &lookAlike);
    void openTraining();

    // The name field's completions: the store's names without this person's own.
    static QStringList completions(const QStringList &names, const QString &ownName);

    // Parts, for the window and tests.
    QPushButton *backButton() const { return m_back; }
    CompletingTextField *nameField() const { return m_field; }
    QPushButton *setButton() const { return m_set; }
    QCheckBox *globalBox() const { return m_global; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *countLabel() const { return m_count; }
    QPushButton *trainButton() const { return m_train; }
    QFrame *banner() const { return m_banner; }
    QPushButton *noButton() const { return m_no; }
    QPushButton *yesButton() const { return m_yes; }
    FaceCompareSheet *compareSheet() const { return m_compareSheet; }
    TrainSheet *trainSheet() const { return m_trainSheet; }

private:
    void prepareForPerson();
    void update();
    void openCompareSheet(const Person &candidate);

    static QCoro::Task<> lookAlikeTask(QPointer<PersonHeader> header, QPointer<LibraryStore> store, quint64 serial, qint64 id);
    static QCoro::Task<> renameTask(QPointer<PersonHeader> header, QPointer<LibraryStore> store, qint64 id, QString name);
    static QCoro::Task<> nameInCollectionTask(QPointer<PersonHeader> header, QPointer<LibraryStore> store, qint64 id,
                                              QString name);
    static QCoro::Task<> mergeIfCloseTask(QPointer<PersonHeader> header, QPointer<LibraryStore> store, qint64 id,
                                          Person other, QString name);
    static QCoro::Task<> acceptLookAlikeTask(QPointer<PersonHeader> header, QPointer<LibraryStore> store, qint64 id,
                                             qint64 into);

    LibraryStore *m_store;
    Person m_person;
    int m_photoCount;
    std::function<void()> m_onBack;
    bool m_saving = false;
    std::optional<Person> m_mergeCandidate;
    bool m_confirmedMerge = false;
    bool m_training = false;
    std::optional<Person> m_looksLike;
    bool m_setGlobally = true;
    quint64 m_prepareSerial = 0;

    QPushButton *m_back;
    FaceThumbnail *m_face;
    QLabel *m_badge;
    QLabel *m_nameLabel;
    CompletingTextField *m_field;
    QPushButton *m_set;
    QCheckBox *m_global;
    QLabel *m_count;
    QPushButton *m_train;
    QFrame *m_banner;
    FaceThumbnail *m_bannerFace;
    QLabel *m_bannerText;
    QPushButton *m_no;
    QPushButton *m_yes;
    QPointer<FaceCompareSheet> m_compareSheet;
    QPointer<TrainSheet> m_trainSheet;
};
