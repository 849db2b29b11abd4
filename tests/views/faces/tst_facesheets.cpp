// The similar-faces bar, the compare sheet, the auto-name sheet and the train sheet.

#include "PeopleRig.h"

#include "engine/models/NameProposal.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"
#include "views/faces/AutoNameSheet.h"
#include "views/faces/FaceCellModel.h"
#include "views/faces/FaceCompareSheet.h"
#include "views/faces/PersonSuggestionsBar.h"
#include "views/faces/TrainSheet.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>

using namespace std::chrono_literals;
using people::person;

namespace {

// A proposal says that the unnamed person may be the named one. Only the two ids and the distance
// matter to these tests.
NameProposal proposal(qint64 unnamedID, qint64 namedID, double distance)
{
    NameProposal p;
    p.person = person(unnamedID);
    p.namedId = namedID;
    // A text no test expects to see. The sheet has to look the named person up by id, and this
    // word would stand out if it were shown instead.
    p.name = QStringLiteral("ignored");
    p.distance = distance;
    return p;
}

// Wraps the proposals in the object that the engine's proposals route answers with, in the order
// given.
FakeResponse proposalsReply(const QList<NameProposal> &proposals)
{
    QJsonArray list;
    for (const NameProposal &p : proposals)
        list.append(wire::encodeObject(p));
    return FakeResponse::json(QJsonObject{{QStringLiteral("proposals"), list}});
}

} // namespace

// Each test has its own rig with a fake engine and a store, and builds the widget under test
// directly on that store. Requests go out asynchronously, so they are polled for with the hang
// guard as the limit, while the state of a widget is mostly checked right after the call.
class FaceSheetsTest : public QObject {
    Q_OBJECT
private slots:
    // ---- The similar-faces bar ----

    void theBarsButtons()
    {
        // The bar swaps its buttons: "None" shows while nothing is selected, and "Clear" and
        // "Merge N" take its place as soon as something is.
        people::Rig rig;
        rig.store->setSuggestions({person(5, QStringLiteral("Eva")), person(6), person(7)});
        PersonSuggestionsBar bar(rig.store.get(), person(1, QStringLiteral("Ada")));
        bar.show();
        QVERIFY(bar.noneButton()->isVisible());
        QVERIFY(!bar.mergeButton()->isVisible());
        QCOMPARE(bar.noneButton()->toolTip(), QStringLiteral("None of these are Ada — dismiss them and show more"));
        bar.toggleSelected(person(5));
        bar.toggleSelected(person(6));
        QVERIFY(!bar.noneButton()->isVisible());
        QVERIFY(bar.clearButton()->isVisible());
        QCOMPARE(bar.mergeButton()->text(), QStringLiteral("Merge 2"));
        // Cell 0 is Eva, selected above. The cells have the same order as the suggestions in the
        // store.
        QVERIFY(bar.cells()->cell(0).marked);
        bar.dismissOne(person(6)); // a dismissed face leaves the bar and the count
        // Person 6 was selected when it was dismissed, so it has to leave the selection as well as
        // the list: "Merge 2" becomes "Merge 1" and two of three cells remain.
        QCOMPARE(bar.mergeButton()->text(), QStringLiteral("Merge 1"));
        QCOMPARE(bar.cells()->rowCount(), 2);
        bar.clearButton()->click();
        QVERIFY(bar.noneButton()->isVisible());
        QVERIFY(bar.selected().isEmpty());
        // The cells have changed already, but the request may still be under way, so it is polled
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(rig.sent().contains(QStringLiteral(R"(POST api/persons/1/dismiss {"other":6})")), testing::hangGuardMs);
    }

    // A name is shown in the primary style. Without one the caption falls back on the kind:
    // "Unnamed" for a human, "Unnamed pet" for a pet.
    void theBarsCaptions()
    {
        people::Rig rig;
        rig.store->setSuggestions({person(5, QStringLiteral("Eva")), person(6), person(7, {}, 1, QStringLiteral("pet"))});
        PersonSuggestionsBar bar(rig.store.get(), person(1));
        QCOMPARE(bar.cells()->cell(0).caption, QStringLiteral("Eva"));
        QVERIFY(bar.cells()->cell(0).captionPrimary);
        QCOMPARE(bar.cells()->cell(1).caption, QStringLiteral("Unnamed"));
        QVERIFY(!bar.cells()->cell(1).captionPrimary);
        QCOMPARE(bar.cells()->cell(2).caption, QStringLiteral("Unnamed pet"));
        // The bar's own person has no name here, so the same fallback goes into the tooltip.
        QCOMPARE(bar.noneButton()->toolTip(), QStringLiteral("None of these are Unnamed — dismiss them and show more"));
        // The bar follows the store: once the last suggestion has gone it hides itself.
        rig.store->setSuggestions({});
        QVERIFY(bar.isHidden());
    }

    // One merge request goes out for each selected person, always into the bar's person: 5 into 1
    // and 6 into 1. The checks don't depend on which of them is sent first.
    void mergeSelectedEmptiesTheSelection()
    {
        people::Rig rig;
        rig.store->setSuggestions({person(5), person(6)});
        PersonSuggestionsBar bar(rig.store.get(), person(1, QStringLiteral("Ada")));
        bar.toggleSelected(person(5));
        bar.toggleSelected(person(6));
        bar.mergeButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(bar.selected().isEmpty(), testing::hangGuardMs);
        QTRY_VERIFY_WITH_TIMEOUT(rig.sent().contains(QStringLiteral(R"(POST api/persons/1/merge {"from":5})")), testing::hangGuardMs);
        QTRY_VERIFY_WITH_TIMEOUT(rig.sent().contains(QStringLiteral(R"(POST api/persons/1/merge {"from":6})")), testing::hangGuardMs);
    }

    // Each row gives a button and the one write it may cause. An empty request means that nothing
    // at all may be written.
    void theBarsCompareSheet_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("request");
        QTest::newRow("Same person merges") << QStringLiteral("same") << QStringLiteral(R"(POST api/persons/1/merge {"from":5})");
        QTest::newRow("Different dismisses") << QStringLiteral("different") << QStringLiteral(R"(POST api/persons/1/dismiss {"other":5})");
        QTest::newRow("Cancel does nothing") << QStringLiteral("cancel") << QString();
    }
    void theBarsCompareSheet()
    {
        QFETCH(QString, answer);
        QFETCH(QString, request);
        people::Rig rig;
        rig.store->setSuggestions({person(5, {}, 1)});
        // The count is 2 here and 1 for the candidate, so the lines under the two faces cover the
        // plural and the singular.
        PersonSuggestionsBar bar(rig.store.get(), person(1, QStringLiteral("Ada"), 2));
        bar.show();
        bar.compare(person(5, {}, 1));
        FaceCompareSheet *sheet = bar.compareSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->countLines(), (QStringList{QStringLiteral("2 photos"), QStringLiteral("1 photo")}));
        if (answer == QLatin1String("same"))
            sheet->sameButton()->click();
        else if (answer == QLatin1String("different"))
            sheet->differentButton()->click();
        else
            sheet->cancelButton()->click();
        // The sheet may close a little after the click, so the test waits until the bar no longer
        // has one.
        QTRY_VERIFY_WITH_TIMEOUT(!bar.compareSheet(), testing::hangGuardMs);
        QVERIFY(!bar.comparing());
        if (!request.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(rig.sent().contains(request), testing::hangGuardMs);
        rig.fake.waitForQuiet(); // nothing more is written
        // Loading pictures or suggestions may cause other requests. Only writes to persons are
        // compared, as a whole list, so a doubled merge or an extra dismiss would fail too.
        const QStringList writes = rig.sent().filter(QRegularExpression(QStringLiteral("^POST api/persons")));
        QCOMPARE(writes, request.isEmpty() ? QStringList{} : QStringList{request});
    }

    // The first person alone decides the wording: a pet compared with a human asks about a pet, a
    // human compared with a pet asks about a person.
    void compareTitle_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("title");
        QTest::newRow("two pets") << QStringLiteral("pet") << QStringLiteral("pet") << QStringLiteral("Are these the same pet?");
        QTest::newRow("a pet first") << QStringLiteral("pet") << QStringLiteral("human") << QStringLiteral("Are these the same pet?");
        QTest::newRow("a person first") << QStringLiteral("human") << QStringLiteral("pet")
                                        << QStringLiteral("Are these the same person?");
    }
    void compareTitle()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, title);
        people::Rig rig;
        // The last two arguments are left empty because the test presses no button. The count of 0
        // checks that zero takes the plural, "0 photos".
        FaceCompareSheet sheet(rig.store.get(), person(1, {}, 0, first), person(2, {}, 1, second), {}, {});
        QCOMPARE(sheet.titleText(), title);
        QCOMPARE(sheet.countLines(), (QStringList{QStringLiteral("0 photos"), QStringLiteral("1 photo")}));
        QCOMPARE(sheet.width(), 480);
    }

    // ---- The auto-name sheet ----

    void groupsByNamedPerson()
    {
        const QList<Person> persons{person(4, QStringLiteral("Bo")), person(7, QStringLiteral("Eva"))};
        // Persons 11 and 13 both point to 7, person 12 to 4, and person 14 to 99, who is not among
        // the persons. That last proposal is dropped, although it has the smallest distance.
        const QList<NameProposal> proposals{proposal(11, 7, 0.2), proposal(12, 4, 0.3), proposal(13, 7, 0.25), proposal(14, 99, 0.1)};
        const QList<AutoNameSheet::Group> groups = AutoNameSheet::groups(proposals, persons);
        QCOMPARE(groups.size(), 2);
        // Eva comes first, as in the proposals, although Bo stands first among the persons. Within
        // a group the faces keep the order of the proposals: 11, then 13.
        QCOMPARE(groups[0].named.id, qint64(7));
        QCOMPARE(groups[0].items.size(), 2);
        QCOMPARE(groups[0].items[0].person.id, qint64(11));
        QCOMPARE(groups[0].items[1].person.id, qint64(13));
        QCOMPARE(groups[1].named.id, qint64(4));
    }

    // Two decimals, rounded and not cut off: 0.3456 becomes 0.35. The zero at the end stays, so
    // 0.1 reads 0.10.
    void score_data()
    {
        QTest::addColumn<double>("distance");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.3456") << 0.3456 << QStringLiteral("0.35");
        QTest::newRow("0.1") << 0.1 << QStringLiteral("0.10");
    }
    void score()
    {
        QFETCH(double, distance);
        QFETCH(QString, text);
        QCOMPARE(AutoNameSheet::score(distance), text);
    }

    // Goes through one full round: load, leave a face out and take it back, assign one group, and
    // load again.
    void theAutoNameSheet()
    {
        people::Rig rig;
        // The named persons have to be in the store, because the cards are built for the ids found
        // there.
        rig.store->setPersons({person(4, QStringLiteral("Bo")), person(7, QStringLiteral("Eva")), person(11), person(12), person(13)});
        rig.fake.on("GET", QStringLiteral("api/persons/proposals"),
                    proposalsReply({proposal(11, 7, 0.2), proposal(12, 4, 0.3456), proposal(13, 7, 0.25)}));
        AutoNameSheet sheet(rig.store.get());
        QCOMPARE(sheet.size(), QSize(660, 580));
        // The request goes out from the constructor, so the progress shows until the reply has
        // been handled.
        QCOMPARE(sheet.currentBody(), sheet.progressBody());
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.loading(), testing::hangGuardMs);
        // The sheet asks without any query, which leaves the choice of limits to the engine.
        QCOMPARE(rig.fake.requestsTo("GET", QStringLiteral("api/persons/proposals")).value(0).hasQuery, false);
        QCOMPARE(sheet.currentBody(), sheet.listBody());
        QCOMPARE(sheet.cards().size(), 2);
        QCOMPARE(sheet.cards()[0].namedID, qint64(7));
        QCOMPARE(sheet.cards()[0].countLine->text(), QStringLiteral("2 faces to add"));
        QCOMPARE(sheet.cards()[1].countLine->text(), QStringLiteral("1 face to add"));
        QCOMPARE(sheet.cards()[1].faces->cell(0).caption, QStringLiteral("0.35"));
        QCOMPARE(sheet.cards()[1].assign->text(), QStringLiteral("Assign 1"));

        // Leaving a face out keeps it in the card, where its tooltip says how to take it back.
        // Only the count and the button change, and with nothing left to add the button is
        // disabled.
        sheet.toggle(12); // the only face of the group left out
        QCOMPARE(sheet.cards()[1].countLine->text(), QStringLiteral("0 faces to add"));
        QVERIFY(!sheet.cards()[1].assign->isEnabled());
        QCOMPARE(sheet.cards()[1].faces->cell(0).tooltip, QStringLiteral("Left out — tap to include"));
        sheet.toggle(12);
        QCOMPARE(sheet.cards()[1].countLine->text(), QStringLiteral("1 face to add"));
        QVERIFY(sheet.cards()[1].assign->isEnabled());

        // Leaves 13 out of Eva's group, so that assigning it sends 11 alone.
        sheet.toggle(13);
        sheet.cards()[0].assign->click();
        // The sheet has to be marked as working as soon as the click returns. If it were not, this
        // wait would pass at once and the checks below would come too early.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.working(), testing::hangGuardMs);
        QVERIFY(rig.sent().contains(QStringLiteral(R"(POST api/persons/7/merge {"from":11})")));
        QVERIFY(!rig.sent().contains(QStringLiteral(R"(POST api/persons/7/merge {"from":13})")));
        // The second request is the reload after the merge; the first came from opening the sheet.
        QCOMPARE(rig.fake.requestsTo("GET", QStringLiteral("api/persons/proposals")).size(), 2);
        QVERIFY(sheet.excluded().isEmpty()); // the reload clears the left-out marks
    }

    // The reply does hold a proposal, but its named person, 99, is not in the store. No group
    // comes out of it, so the sheet has to show its empty body and not a list without cards.
    void noConfidentMatches()
    {
        people::Rig rig;
        rig.store->setPersons({person(4, QStringLiteral("Bo"))});
        rig.fake.on("GET", QStringLiteral("api/persons/proposals"), proposalsReply({proposal(11, 99, 0.2)}));
        AutoNameSheet sheet(rig.store.get());
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.loading(), testing::hangGuardMs);
        QCOMPARE(sheet.currentBody(), sheet.emptyBody());
    }

    // ---- The train sheet ----

    void trainTitle_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("named") << QStringLiteral("Ada") << QStringLiteral("human") << QStringLiteral("Train “Ada”");
        QTest::newRow("unnamed pet") << QString() << QStringLiteral("pet") << QStringLiteral("Train “Unnamed pet”");
        QTest::newRow("unnamed") << QString() << QStringLiteral("human") << QStringLiteral("Train “Unnamed”");
    }
    // Checks that the title and the tooltips of the candidates use the same display name.
    void trainTitle()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        people::Rig rig;
        rig.fake.on("GET", QStringLiteral("api/persons/1/suggestions"), people::suggestionsReply({person(5)}));
        TrainSheet sheet(rig.store.get(), person(1, name, 1, kind), {});
        QCOMPARE(sheet.titleText(), title);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.loading(), testing::hangGuardMs);
        // Cuts the name out of the expected title: 7 characters of "Train “" go in front and one
        // closing quote behind. For “Ada” the title has 11 characters, so mid(7, 3) gives "Ada".
        QCOMPARE(sheet.cells()->cell(0).tooltip, QStringLiteral("Tap if this is %1").arg(title.mid(7, title.size() - 8)));
    }

    // Being busy wins over the count: with two selected the button reads "Working…" and not "Add
    // 2". With nothing selected it becomes "Done", since there is nothing to add.
    void footerTitle_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("title");
        QTest::newRow("working") << true << 2 << QStringLiteral("Working…");
        QTest::newRow("add") << false << 2 << QStringLiteral("Add 2");
        QTest::newRow("done") << false << 0 << QStringLiteral("Done");
    }
    void footerTitle()
    {
        QFETCH(bool, busy);
        QFETCH(int, selected);
        QFETCH(QString, title);
        QCOMPARE(TrainSheet::footerTitle(busy, selected), title);
    }

    // Rejecting a candidate takes it off the sheet and out of the selection, so the label and the
    // footer button both count down.
    void notThemLowersTheCount()
    {
        people::Rig rig;
        rig.fake.on("GET", QStringLiteral("api/persons/1/suggestions"), people::suggestionsReply({person(5), person(6)}));
        TrainSheet sheet(rig.store.get(), person(1, QStringLiteral("Ada")), {});
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.loading(), testing::hangGuardMs);
        // Training asks for the strict form of the suggestions.
        QVERIFY(rig.fake.requestsTo("GET", QStringLiteral("api/persons/1/suggestions")).value(0).rawQuery.contains(QLatin1String("strict")));
        sheet.toggle(5);
        sheet.toggle(6);
        QCOMPARE(sheet.selectedLabel()->text(), QStringLiteral("2 selected"));
        QCOMPARE(sheet.footerButton()->text(), QStringLiteral("Add 2"));
        sheet.rejectCandidate(6);
        QCOMPARE(sheet.selectedLabel()->text(), QStringLiteral("1 selected"));
        QCOMPARE(sheet.footerButton()->text(), QStringLiteral("Add 1"));
        // This was the last candidate, so the sheet changes to its empty body and the footer to
        // "Done" without another load.
        sheet.rejectCandidate(5);
        QCOMPARE(sheet.currentBody(), sheet.emptyBody());
        QCOMPARE(sheet.footerButton()->text(), QStringLiteral("Done"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.sent().contains(QStringLiteral(R"(POST api/persons/1/dismiss {"other":6})")), testing::hangGuardMs);
    }

    // Pressing the button with nothing selected still runs the commit: no merge is sent, the
    // persons are loaded again, and the callback is called once at the end.
    void returnWithNothingSelectedRunsTheEmptyCommit()
    {
        people::Rig rig;
        rig.fake.on("GET", QStringLiteral("api/persons/1/suggestions"), people::suggestionsReply({person(5)}));
        // The commit reloads the persons even if nothing was merged, so the fake needs a proper
        // answer for that route.
        rig.fake.on("GET", QStringLiteral("api/persons"), people::personsReply({person(1, QStringLiteral("Ada"))}));
        int done = 0;
        TrainSheet sheet(rig.store.get(), person(1, QStringLiteral("Ada")), [&done] { ++done; });
        sheet.show();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.loading(), testing::hangGuardMs);
        QTest::keyClick(&sheet, Qt::Key_Escape); // no way out but the button
        QVERIFY(sheet.isVisible());
        // Drops the requests from opening the sheet, so that the "GET api/persons" found below can
        // only come from the commit.
        rig.fake.clearRequests();
        QTest::keyClick(&sheet, Qt::Key_Return);
        // Checked without a wait: the busy state has to be set before the key press returns, so
        // that a second press can't start another commit.
        QCOMPARE(sheet.footerButton()->text(), QStringLiteral("Working…"));
        QVERIFY(!sheet.footerButton()->isEnabled());
        // The callback is the end of the commit, so by then the requests checked below have been
        // recorded.
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, testing::hangGuardMs);
        QVERIFY(rig.sent().filter(QStringLiteral("/merge")).isEmpty());
        QVERIFY(rig.sent().contains(QStringLiteral("GET api/persons")));
    }
};

// As the class with Q_OBJECT is defined in this .cpp file, its moc output is included right after
// it.
KORIMBEL_TEST_MAIN(FaceSheetsTest)
#include "tst_facesheets.moc"
