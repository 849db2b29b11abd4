// The lock sheet in its three modes and the locked-collection prompt: enabling, Return, the
// inline error, "Working…" and closing.

#include "store/JobQueueScript.h"
#include "store/LibraryLists.h"

#include "views/library/CollectionLockSheet.h"
#include "views/library/LockedCollectionView.h"
#include "support/TestMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using testing::eventually;
using Mode = CollectionLockSheet::Mode;

namespace {

// The 4 in both routes is the id of protectedCollection; the two have to change together.
const QString unlockRoute = QStringLiteral("api/collections/4/unlock");
const QString lockRoute = QStringLiteral("api/collections/4/lock");

// A locked collection with id 4. Its name appears in curly quotes in the headings the tests
// compare.
PhotoCollection protectedCollection()
{
    PhotoCollection c = testing::collection(4);
    c.name = QStringLiteral("Family");
    c.locked = true;
    return c;
}

// Extends the queue fixture with the two widgets that can ask for a password. A test first
// registers the engine's answers with answerUnlock or lockJob, then opens a sheet or the prompt,
// finds the controls by object name and watches closed, the store and the recorded requests.
struct LockRig : testing::QueueFixture {
    // Counts calls of the sheet's closing callback. The prompt has no such callback and does not
    // touch it.
    int closed = 0;
    std::unique_ptr<CollectionLockSheet> sheet;
    std::unique_ptr<LockedCollectionView> prompt;

    // Answers for the collection list and the images, should the store ask for them. The list
    // reports the collection as locked throughout, so tests look at unlockedCollections to see
    // whether it is open.
    LockRig()
    {
        fake.on("GET", QStringLiteral("api/collections"),
                FakeResponse::json(testing::collectionsReply({protectedCollection()})));
        fake.on("GET", QStringLiteral("api/images"),
                FakeResponse::json(QJsonObject{{QStringLiteral("count"), 0}, {QStringLiteral("images"), QJsonArray()}}));
    }
    // Both widgets hold a pointer to the store, which belongs to the base class. They go here,
    // while the store still exists.
    ~LockRig()
    {
        sheet.reset();
        prompt.reset();
    }

    // Opening again destroys the previous sheet, so a reference returned earlier is no longer
    // valid.
    CollectionLockSheet &open(Mode mode)
    {
        sheet = std::make_unique<CollectionLockSheet>(store.get(), protectedCollection(), mode, [this] { ++closed; });
        sheet->show();
        return *sheet;
    }
    LockedCollectionView &showPrompt()
    {
        prompt = std::make_unique<LockedCollectionView>(store.get(), protectedCollection());
        prompt->resize(800, 600);
        prompt->show();
        return *prompt;
    }
    // Gives null when there is no child of that name and type. layoutByMode relies on this to show
    // that a field is absent; the other callers use the result directly and need the child to
    // exist.
    template <class T = QWidget>
    T *in(QWidget *root, const char *name) const
    {
        return root->findChild<T *>(QString::fromLatin1(name));
    }
    QPushButton *submit() const { return in<QPushButton>(sheet.get(), "submit"); }
    // Replaces the whole text at once and sends no key events, so Return has to be pressed
    // separately.
    void type(const char *field, const QString &text) const { in<QLineEdit>(sheet.get(), field)->setText(text); }
    // Gives the answers in turn and then repeats the last one: with a refusal and a 204, the first
    // attempt fails and every later one succeeds. The list must not be empty, since the handler
    // takes its first element without asking.
    void answerUnlock(QList<FakeResponse> answers)
    {
        // The handler outlives this call and may be copied; the shared pointer lets all copies use
        // up the same list.
        auto remaining = std::make_shared<QList<FakeResponse>>(std::move(answers));
        fake.on("POST", unlockRoute, [remaining](const RecordedRequest &) {
            return remaining->size() > 1 ? remaining->takeFirst() : remaining->first();
        });
    }
    // Prepares a lock job that succeeds: the route answers with job 9 as queued and the queue then
    // reports it as done. The method is "POST" for locking, while removing the protection uses
    // "DELETE" on the same route. The delay holds back only the route's answer.
    void lockJob(const QByteArray &method, std::chrono::milliseconds delay = {})
    {
        fake.on(method, lockRoute,
                FakeResponse::json(wire::encodeObject(testing::job(9, QStringLiteral("queued"), QStringLiteral("lock"))))
                    .after(delay));
        queue.replies = {testing::queueReply({testing::job(9, QStringLiteral("done"), QStringLiteral("lock"))})};
    }
    int sentTo(const QByteArray &method, const QString &route) const { return fake.count(method, route); }
};

// The refusal for a wrong password. Its text is what the sheet and the prompt show, so the tests
// compare it word for word.
FakeResponse wrong()
{
    return FakeResponse::error(QStringLiteral("Wrong password."), 403);
}

} // namespace

class LockSheetsTest : public QObject {
    Q_OBJECT
private slots:
    void layoutByMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("confirm");
        // The mode travels through the table as an int and is cast back in the test. Only locking
        // has a second field, because only there is a new password set.
        QTest::newRow("lock") << int(Mode::lock) << u"Lock \u201CFamily\u201D"_qs << u"Lock"_qs << true;
        QTest::newRow("unlock") << int(Mode::unlock) << u"Unlock \u201CFamily\u201D"_qs << u"Unlock"_qs << false;
        QTest::newRow("remove") << int(Mode::remove) << u"Remove protection from \u201CFamily\u201D"_qs
                                << u"Remove Protection"_qs << false;
    }
    void layoutByMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, heading);
        QFETCH(QString, button);
        QFETCH(bool, confirm);
        LockRig rig;
        CollectionLockSheet &sheet = rig.open(Mode(mode));
        QCOMPARE(rig.in<QLabel>(&sheet, "heading")->text(), heading);
        QCOMPARE(rig.submit()->text(), button);
        QCOMPARE(rig.in(&sheet, "confirm") != nullptr, confirm);
        QCOMPARE(rig.in<QLineEdit>(&sheet, "password")->echoMode(), QLineEdit::Password);
        if (confirm)
            QCOMPARE(rig.in<QLineEdit>(&sheet, "confirm")->echoMode(), QLineEdit::Password);
        // With nothing typed yet, the button is disabled in all three modes.
        QVERIFY(!rig.submit()->isEnabled());
    }

    void canSubmit_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("enabled");
        // One character is enough: there is no minimum length.
        QTest::newRow("lock, one character each") << int(Mode::lock) << u"a"_qs << u"a"_qs << true;
        QTest::newRow("lock, one character differs") << int(Mode::lock) << u"abcd"_qs << u"abce"_qs << false;
        // The same word in two spellings: é as one code point, and as e followed by the combining
        // accent U+0301. The strings differ in length (4 and 5 units) but must count as equal, so
        // a plain comparison would not do.
        QTest::newRow("lock, NFC and NFD") << int(Mode::lock) << u"caf\u00e9"_qs << u"cafe\u0301"_qs << true;
        QTest::newRow("lock, no confirmation") << int(Mode::lock) << u"a"_qs << QString() << false;
        QTest::newRow("lock, empty") << int(Mode::lock) << QString() << QString() << false;
        // Outside the lock mode any password that is not empty will do, as there is nothing to
        // compare it with.
        QTest::newRow("unlock") << int(Mode::unlock) << u"x"_qs << QString() << true;
        QTest::newRow("unlock, empty") << int(Mode::unlock) << QString() << QString() << false;
        QTest::newRow("remove") << int(Mode::remove) << u"x"_qs << QString() << true;
    }
    void canSubmit()
    {
        QFETCH(int, mode);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(bool, enabled);
        LockRig rig;
        CollectionLockSheet &sheet = rig.open(Mode(mode));
        rig.type("password", password);
        // The other modes have no confirm field, and type would then use a null pointer.
        if (Mode(mode) == Mode::lock)
            rig.type("confirm", confirm);
        // The rule and the button are checked separately, since the button has to be updated with
        // each change of the text.
        QCOMPARE(sheet.canSubmit(), enabled);
        QCOMPARE(rig.submit()->isEnabled(), enabled);
    }

    void returnWithMismatchDoesNothing()
    {
        LockRig rig;
        // The engine would accept this lock, so a count of 0 below is due to the sheet and not to
        // a missing answer.
        rig.lockJob("POST");
        CollectionLockSheet &sheet = rig.open(Mode::lock);
        rig.type("password", u"abcd"_qs);
        rig.type("confirm", u"abce"_qs);
        QTest::keyClick(rig.in<QLineEdit>(&sheet, "password"), Qt::Key_Return);
        QTest::keyClick(rig.in<QLineEdit>(&sheet, "confirm"), Qt::Key_Return);
        // A request might be sent with a delay; counting right after the key press could miss it.
        rig.fake.waitForQuiet();
        QCOMPARE(rig.sentTo("POST", lockRoute), 0);
        QVERIFY(!sheet.busy());
    }

    void lockShowsWorkingThenCloses()
    {
        LockRig rig;
        // Long enough for the "Working…" state to be seen before the answer arrives.
        rig.lockJob("POST", std::chrono::milliseconds(400));
        CollectionLockSheet &sheet = rig.open(Mode::lock);
        rig.type("password", u"p"_qs);
        rig.type("confirm", u"p"_qs);
        QTest::keyClick(rig.in<QLineEdit>(&sheet, "confirm"), Qt::Key_Return);
        QCOMPARE(rig.submit()->text(), u"Working\u2026"_qs);
        QVERIFY(!rig.submit()->isEnabled());
        QVERIFY(eventually([&] { return rig.closed == 1; }));
        // A collection that has just been locked stays open for this session: the user knows the
        // password and is not asked for it at once.
        QCOMPARE(rig.store->unlockedCollections(), QSet<qint64>{4});
        // The confirmation is never sent.
        QCOMPARE(rig.fake.requestsTo("POST", lockRoute).first().json().keys(), QStringList{u"password"_qs});
    }

    void unlockRefusedThenAccepted()
    {
        LockRig rig;
        // The first attempt is refused, the second accepted with an empty reply.
        rig.answerUnlock({wrong(), FakeResponse::empty(204)});
        CollectionLockSheet &sheet = rig.open(Mode::unlock);
        rig.type("password", u"nope"_qs);
        rig.submit()->click();
        QVERIFY(eventually([&] { return !sheet.busy(); }));
        // The sheet shows the engine's text alone; the store's message, checked below, puts
        // "Couldn't unlock: " in front of it.
        QCOMPARE(sheet.error(), std::optional(u"Wrong password."_qs));
        QVERIFY(rig.in<QLabel>(&sheet, "error")->isVisible());
        QCOMPARE(rig.in<QLabel>(&sheet, "error")->text(), u"Wrong password."_qs);
        // The button has left "Working…" and the sheet is still open, so the user can try again.
        QCOMPARE(rig.submit()->text(), u"Unlock"_qs);
        QCOMPARE(rig.closed, 0);
        QCOMPARE(rig.store->lastMessage(), std::optional(u"Couldn't unlock: Wrong password."_qs));
        rig.type("password", u"right"_qs);
        rig.submit()->click();
        QVERIFY(!sheet.error()); // cleared as the next attempt starts
        QVERIFY(eventually([&] { return rig.closed == 1; }));
        QCOMPARE(rig.store->unlockedCollections(), QSet<qint64>{4});
    }

    void unlockWithoutAnswerShowsTheMessageLine()
    {
        LockRig rig;
        // The connection ends without a reply, so there is no text from the engine to show beside
        // the field.
        rig.answerUnlock({FakeResponse::dropped()});
        CollectionLockSheet &sheet = rig.open(Mode::unlock);
        rig.type("password", u"x"_qs);
        rig.submit()->click();
        QVERIFY(eventually([&] { return !sheet.busy(); }));
        // Checked first, as otherwise two empty values would pass the comparison below.
        QVERIFY(rig.store->lastMessage().has_value());
        // Here the sheet takes over the whole message of the store, prefix included, unlike after
        // a refusal.
        QCOMPARE(sheet.error(), rig.store->lastMessage());
        QVERIFY(sheet.error()->startsWith(u"Couldn't unlock: "_qs));
    }

    void removeRefusedCloses()
    {
        LockRig rig;
        rig.fake.on("DELETE", lockRoute, wrong());
        rig.open(Mode::remove);
        rig.type("password", u"x"_qs);
        rig.submit()->click();
        // Unlike unlocking, a refused removal closes the sheet, so the reason is found only in the
        // store's message.
        QVERIFY(eventually([&] { return rig.closed == 1; }));
        QCOMPARE(rig.store->lastMessage(), std::optional(u"Couldn't remove protection: Wrong password."_qs));
    }

    void cancelCloses()
    {
        LockRig rig;
        rig.open(Mode::lock);
        rig.in<QPushButton>(rig.sheet.get(), "cancel")->click();
        QCOMPARE(rig.closed, 1);
        // The button and reject both end in the closing callback. The sheet does not limit itself
        // to one call, so the count goes to 2.
        rig.sheet->reject();
        QCOMPARE(rig.closed, 2);
        QCOMPARE(rig.fake.count("POST", lockRoute), 0);
    }

    // ---- The prompt ----

    void promptTexts()
    {
        LockRig rig;
        LockedCollectionView &prompt = rig.showPrompt();
        QCOMPARE(rig.in<QLabel>(&prompt, "title")->text(), u"\u201CFamily\u201D is locked"_qs);
        QCOMPARE(rig.in<QLabel>(&prompt, "explanation")->text(),
                 u"Its previews are encrypted. Enter the password to view it this session."_qs);
        QCOMPARE(rig.in<QLineEdit>(&prompt, "password")->echoMode(), QLineEdit::Password);
        // The field starts empty, and the prompt's button follows the same rule as the sheet's.
        QVERIFY(!rig.in<QPushButton>(&prompt, "unlock")->isEnabled());
    }

    void promptReturnRules()
    {
        LockRig rig;
        // Used up in order by the two real attempts below. The Returns that must do nothing would
        // take an answer too early and upset the sequence.
        rig.answerUnlock({wrong(), FakeResponse::empty(204)});
        LockedCollectionView &prompt = rig.showPrompt();
        auto *field = rig.in<QLineEdit>(&prompt, "password");
        auto *button = rig.in<QPushButton>(&prompt, "unlock");
        QTest::keyClick(field, Qt::Key_Return); // empty: nothing
        rig.fake.waitForQuiet();
        QCOMPARE(rig.sentTo("POST", unlockRoute), 0);

        field->setText(u"nope"_qs);
        QTest::keyClick(field, Qt::Key_Return);
        // The narrow button of the prompt shows just an ellipsis while an attempt runs, where the
        // sheet says "Working…".
        QCOMPARE(button->text(), u"\u2026"_qs);
        QVERIFY(!button->isEnabled());
        QTest::keyClick(field, Qt::Key_Return); // while the attempt runs: nothing
        QVERIFY(eventually([&] { return !prompt.busy(); }));
        // Two Returns were pressed but one request was sent: the second fell into the running
        // attempt.
        QCOMPARE(rig.sentTo("POST", unlockRoute), 1);
        QCOMPARE(prompt.error(), std::optional(u"Wrong password."_qs));
        QVERIFY(rig.in<QLabel>(&prompt, "error")->isVisible());
        QCOMPARE(button->text(), u"Unlock"_qs);

        field->setText(u"right"_qs);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(eventually([&] { return !prompt.busy(); }));
        // The password does not stay in the field once it has been accepted, and the earlier error
        // is gone as well.
        QCOMPARE(field->text(), QString());
        QVERIFY(!prompt.error());
        QCOMPARE(rig.store->unlockedCollections(), QSet<qint64>{4});
    }
};

KORIMBEL_TEST_MAIN(LockSheetsTest)
#include "tst_locksheets.moc"
