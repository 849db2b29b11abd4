// A person's header: naming for the library or one collection, merging a same-named person at
// once or after the compare sheet, the look-alike banner and the name completions.

#include "PeopleRig.h"

#include "support/HangGuard.h"
#include "support/TestMain.h"
#include "views/common/CompletingTextField.h"
#include "views/faces/FaceCompareSheet.h"
#include "views/faces/PersonHeader.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

using namespace std::chrono_literals;
using people::person;

namespace {

struct Page {
    people::Rig rig;
    std::unique_ptr<PersonHeader> header;
    int closed = 0;

    Page(const Person &me, const QList<Person> &others, const QList<Person> &near = {})
    {
        QList<Person> all{me};
        all += others;
        rig.fake.on("GET", QStringLiteral("api/persons"), people::personsReply(all));
        rig.fake.on("GET", QStringLiteral("api/persons/%1/suggestions").arg(me.id), people::suggestionsReply(near));
        rig.store->setPersons(all);
        header = std::make_unique<PersonHeader>(rig.store.get(), me, 3, [this] { ++closed; });
        header->show();
        rig.fake.waitForQuiet();
        rig.fake.clearRequests();
    }

    void type(const QString &text)
    {
        header->nameField()->setText(text);
        header->commitName();
    }
    // The requests that change something.
    QStringList writes() const
    {
        QStringList lines;
        for (const QString &line : rig.sent()) {
            if (!line.startsWith(QLatin1String("GET")))
                lines.append(line);
        }
        return lines;
    }
};

Person at(Person p, double distance)
{
    p.distance = distance;
    return p;
}

} // namespace

class PersonHeaderTest : public QObject {
    Q_OBJECT
private slots:
    void commitName_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<Person>>("near");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<bool>("compareSheet");
        const Person eva = person(2, QStringLiteral("Eva"), 4);
        QTest::newRow("the same name does nothing") << QStringLiteral("Ada") << QStringLiteral("Ada") << QList<Person>{}
                                                    << QStringList{} << false;
        QTest::newRow("a change of case renames") << QStringLiteral("Ada") << QStringLiteral("ada") << QList<Person>{}
                                                  << QStringList{QStringLiteral(R"(PUT api/persons/1 {"name":"ada"})")} << false;
        QTest::newRow("a new name renames") << QStringLiteral("Ada") << QStringLiteral(" Zoe ") << QList<Person>{}
                                            << QStringList{QStringLiteral(R"(PUT api/persons/1 {"name":"Zoe"})")} << false;
        QTest::newRow("an empty name unnames") << QStringLiteral("Ada") << QString() << QList<Person>{}
                                               << QStringList{QStringLiteral(R"(PUT api/persons/1 {"name":""})")} << false;
        // The store's rename merges the same-named person first.
        QTest::newRow("another's name at 0.34 merges at once")
            << QString() << QStringLiteral("eva") << QList<Person>{at(eva, 0.34)}
            << QStringList{QStringLiteral(R"(POST api/persons/1/merge {"from":2})"), QStringLiteral(R"(PUT api/persons/1 {"name":"eva"})")}
            << false;
        QTest::newRow("at 0.35 asks first") << QString() << QStringLiteral("Eva") << QList<Person>{at(eva, 0.35)} << QStringList{}
                                            << true;
        QTest::newRow("unknown distance asks first") << QString() << QStringLiteral("Eva") << QList<Person>{} << QStringList{} << true;
    }
    void commitName()
    {
        QFETCH(QString, current);
        QFETCH(QString, typed);
        QFETCH(QList<Person>, near);
        QFETCH(QStringList, writes);
        QFETCH(bool, compareSheet);
        Page page(person(1, current, 3), {person(2, QStringLiteral("Eva"), 4)}, near);
        QCOMPARE(page.header->setButton()->isEnabled(), false); // the field holds the current name
        page.type(typed);
        // Saving ends once the writes are answered, or as the compare sheet opens.
        QTRY_VERIFY_WITH_TIMEOUT(!page.header->saving(), testing::hangGuardMs);
        if (compareSheet) {
            QTRY_VERIFY_WITH_TIMEOUT(page.header->compareSheet(), testing::hangGuardMs);
            QCOMPARE(page.header->mergeCandidate().value_or(Person{}).id, qint64(2));
        }
        page.rig.fake.waitForQuiet(150); // nothing more is written
        QCOMPARE(page.writes(), writes);
        QCOMPARE(bool(page.header->compareSheet()), compareSheet);
        QVERIFY(!page.header->saving());
    }

    void theCompareSheetsAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QString>("field");
        QTest::newRow("Cancel") << QStringLiteral("cancel") << QStringList{} << QString();
        QTest::newRow("Different") << QStringLiteral("different") << QStringList{} << QString();
        QTest::newRow("Same person") << QStringLiteral("same")
                                     << QStringList{QStringLiteral(R"(POST api/persons/1/merge {"from":2})"),
                                                    QStringLiteral(R"(PUT api/persons/1 {"name":"Eva"})")}
                                     << QStringLiteral("eva");
    }
    void theCompareSheetsAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, writes);
        QFETCH(QString, field);
        Page page(person(1, {}, 3), {person(2, QStringLiteral("Eva"), 4)});
        page.type(QStringLiteral("eva"));
        QTRY_VERIFY_WITH_TIMEOUT(page.header->compareSheet(), testing::hangGuardMs);
        FaceCompareSheet *sheet = page.header->compareSheet();
        QCOMPARE(sheet->titleText(), QStringLiteral("Are these the same person?"));
        if (answer == QLatin1String("cancel"))
            sheet->cancelButton()->click();
        else if (answer == QLatin1String("different"))
            sheet->differentButton()->click();
        else
            sheet->sameButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page.header->compareSheet(), testing::hangGuardMs);
        QVERIFY(!page.header->mergeCandidate());
        QTRY_VERIFY_WITH_TIMEOUT(!page.header->saving(), testing::hangGuardMs);
        page.rig.fake.waitForQuiet(150); // nothing more is written
        // The candidate's own spelling is what "Same person" saves.
        QCOMPARE(page.writes(), writes);
        // "Cancel" and "Different" put the person's name back; "Same person" leaves the typing.
        QCOMPARE(page.header->name(), field);
    }

    void namingInTheCollectionOnly_data()
    {
        QTest::addColumn<bool>("collection");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<int>("closed");
        QTest::newRow("splits and closes the page")
            << true << QStringLiteral("Ada") << QStringList{QStringLiteral(R"(POST api/persons/1/split {"collection":3,"name":"Ada"})")} << 1;
        QTest::newRow("an empty name goes the global way")
            << true << QString() << QStringList{} << 0;
        QTest::newRow("without a collection: the global way")
            << false << QStringLiteral("Ada") << QStringList{QStringLiteral(R"(PUT api/persons/1 {"name":"Ada"})")} << 0;
    }
    void namingInTheCollectionOnly()
    {
        QFETCH(bool, collection);
        QFETCH(QString, typed);
        QFETCH(QStringList, writes);
        QFETCH(int, closed);
        Page page(person(1, {}, 3), {});
        page.rig.fake.on("POST", QStringLiteral("api/persons/1/split"), FakeResponse::json(QJsonObject{{QStringLiteral("person"), 9}}));
        if (collection)
            testing::selectCollectionAndSettle(*page.rig.store, page.rig.fake, 3);
        page.rig.fake.waitForQuiet();
        page.rig.fake.clearRequests();
        QCOMPARE(page.header->globalBox()->isVisible(), collection);
        page.header->globalBox()->setChecked(false);
        page.type(typed);
        QTRY_VERIFY_WITH_TIMEOUT(!page.header->saving(), testing::hangGuardMs);
        page.rig.fake.waitForQuiet(150); // nothing more is written
        QCOMPARE(page.writes(), writes);
        QCOMPARE(page.closed, closed);
    }

    void aFailedSplitKeepsThePage()
    {
        Page page(person(1, {}, 3), {});
        page.rig.fake.on("POST", QStringLiteral("api/persons/1/split"), FakeResponse::error(QStringLiteral("no faces here"), 400));
        page.rig.store->setSelectedCollectionID(3);
        page.header->globalBox()->setChecked(false);
        page.type(QStringLiteral("Ada"));
        QTRY_VERIFY_WITH_TIMEOUT(page.rig.store->lastMessage().has_value(), testing::hangGuardMs);
        QCOMPARE(page.closed, 0);
        QVERIFY(!page.header->saving());
    }

    void theBanner_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<Person>>("near");
        QTest::addColumn<bool>("banner");
        QTest::newRow("unnamed with a named match") << QString() << QList<Person>{at(person(2, QStringLiteral("Eva")), 0.3)} << true;
        QTest::newRow("unnamed without one") << QString() << QList<Person>{} << false;
        QTest::newRow("named") << QStringLiteral("Ada") << QList<Person>{at(person(2, QStringLiteral("Eva")), 0.3)} << false;
    }
    void theBanner()
    {
        QFETCH(QString, name);
        QFETCH(QList<Person>, near);
        QFETCH(bool, banner);
        people::Rig rig;
        rig.fake.on("GET", QStringLiteral("api/persons/1/suggestions"), people::suggestionsReply(near));
        rig.store->setPersons({person(1, name), person(2, QStringLiteral("Eva"))});
        PersonHeader header(rig.store.get(), person(1, name), 1, [] {});
        header.show();
        // Only an unnamed person asks for a look-alike; the banner shows once the answer is in.
        QTRY_COMPARE_WITH_TIMEOUT(header.banner()->isVisible(), banner, testing::hangGuardMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.fake.count("GET", QStringLiteral("api/persons/1/suggestions")), name.isEmpty() ? 1 : 0,
                                  testing::hangGuardMs);
        rig.fake.waitForQuiet();
        QCOMPARE(header.banner()->isVisible(), banner);
        const QList<RecordedRequest> asked = rig.fake.requestsTo("GET", QStringLiteral("api/persons/1/suggestions"));
        QCOMPARE(asked.size(), name.isEmpty() ? 1 : 0);
        if (!asked.isEmpty())
            QVERIFY(asked.first().rawQuery.contains(QLatin1String("max=0.46")));
        if (banner)
            QCOMPARE(header.yesButton()->text(), QStringLiteral("Yes, it's Eva"));
    }

    void theBannersAnswers()
    {
        Page page(person(1, {}, 3), {person(2, QStringLiteral("Eva"))}, {at(person(2, QStringLiteral("Eva")), 0.3)});
        QTRY_VERIFY_WITH_TIMEOUT(page.header->looksLike(), testing::hangGuardMs);
        page.header->noButton()->click();
        QVERIFY(!page.header->banner()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(page.writes().contains(QStringLiteral(R"(POST api/persons/1/dismiss {"other":2})")), testing::hangGuardMs);

        // "Yes" closes the page even when the merge fails.
        Page failing(person(1, {}, 3), {person(2, QStringLiteral("Eva"))}, {at(person(2, QStringLiteral("Eva")), 0.3)});
        failing.rig.fake.on("POST", QStringLiteral("api/persons/2/merge"), FakeResponse::error(QStringLiteral("no"), 500));
        QTRY_VERIFY_WITH_TIMEOUT(failing.header->looksLike(), testing::hangGuardMs);
        failing.header->yesButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(failing.closed, 1, testing::hangGuardMs);
    }

    void completionsLeaveOutTheOwnName()
    {
        QCOMPARE(PersonHeader::completions({QStringLiteral("ADA"), QStringLiteral("Bo"), QStringLiteral("ada"), QStringLiteral("Eva")},
                                           QStringLiteral("Ada")),
                 (QStringList{QStringLiteral("Bo"), QStringLiteral("Eva")}));
        Page page(person(1, QStringLiteral("Ada")), {person(2, QStringLiteral("Eva")), person(3, QStringLiteral("Bo"))});
        QCOMPARE(page.header->nameField()->candidates(), (QStringList{QStringLiteral("Bo"), QStringLiteral("Eva")}));
    }

    void anotherPersonResetsTheField()
    {
        Page page(person(1, QStringLiteral("Ada")), {person(2, QStringLiteral("Eva"))});
        page.rig.store->setSelectedCollectionID(3);
        page.header->globalBox()->setChecked(false);
        page.header->nameField()->setText(QStringLiteral("typing"));
        page.header->setPerson(person(1, QStringLiteral("Ada!"))); // the same person renamed: the typing stays
        QCOMPARE(page.header->name(), QStringLiteral("typing"));
        QCOMPARE(page.header->nameLabel()->text(), QStringLiteral("Ada!"));
        page.header->setPerson(person(2, QStringLiteral("Eva")));
        QCOMPARE(page.header->name(), QStringLiteral("Eva"));
        QVERIFY(page.header->setGlobally());
        QVERIFY(page.header->globalBox()->isChecked());
    }

    void texts()
    {
        Page page(person(1, {}, 3, QStringLiteral("pet")), {});
        QCOMPARE(page.header->nameField()->placeholderText(), QStringLiteral("Pet name"));
        QCOMPARE(page.header->countLabel()->text(), QStringLiteral("3 photos"));
        page.header->setPhotoCount(1);
        QCOMPARE(page.header->countLabel()->text(), QStringLiteral("1 photo"));
        QVERIFY(!page.header->nameLabel()->isVisible());
        QCOMPARE(page.header->trainButton()->toolTip(), QStringLiteral("Find more photos of this person and confirm them"));
    }
};

KORIMBEL_TEST_MAIN(PersonHeaderTest)
#include "tst_personheader.moc"
