// The people and places filters of the filter bar: their buttons, popovers, lists and what each
// control writes to the store.

#include "ShellFixture.h"
#include "store/PhotoCatalog.h"
#include "support/TestMain.h"

#include "app/FilterRowDelegate.h"
#include "app/LocationFilterButton.h"
#include "app/PeopleFilterButton.h"
#include "app/PeopleFilterModel.h"
#include "app/PlaceListModel.h"
#include "store/LibraryStore.h"
#include "views/common/EmptyStateView.h"
#include "views/common/Popover.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

using namespace testing;

namespace {

// Builds people and places by hand, checks with them the order and the texts of the filter lists,
// then drives the two filter buttons through their widgets. A click on a list row or on the clear
// button changes the store, and the tests read the outcome from the store as well as from the
// button's text, tool tip and list. Test and button share one store, so some steps change it
// directly and expect the button to follow. The photos of a person are answered by a fake engine
// and have to be waited for, while a place carries its own photo IDs.
Person someone(qint64 id, const QString &name, qint64 count, const QString &kind = QStringLiteral("human"))
{
    Person person;
    person.id = id;
    person.name = name;
    person.count = count;
    person.kind = kind;
    return person;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the members.
QList<qint64> personIDs(const QList<Person> &people)
{
    QList<qint64> ids;
    for (const Person &p : people)
        ids.append(p.id);
    return ids;
}

FakeResponse photosOf(const QList<qint64> &ids)
{
    QList<ImageItem> photos;
    for (const qint64 id : ids)
        photos.append(photo(id));
    return FakeResponse::json(imagesReply(photos));
}

// The count is taken from the set, so the two can't disagree; an ID given twice counts once.
LibraryStore::Place place(const QString &id, const QString &name, const QSet<qint64> &files)
{
    LibraryStore::Place p;
    p.id = id;
    p.name = name;
    p.count = files.size();
    p.fileIDs = files;
    return p;
}

} // namespace

// QObject has to be the first base, as moc requires.
class PeoplePlacesTest : public QObject, private ShellFixture {
    Q_OBJECT
private slots:
    // Qt Test calls init before and cleanup after each test function and each data row, so each of
    // them starts with a shell just opened.
    void init() { openShell(); }
    void cleanup() { closeShell(); }

    void filteredPeople_data()
    {
        QTest::addColumn<QList<Person>>("persons");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QSet<qint64>>("selected");
        QTest::addColumn<QList<qint64>>("expected");
        // Person 3 has no name but the most photos, 300, and is still expected behind Bob with 3.
        // That tells "named first" from sorting by count alone.
        const QList<Person> crowd{someone(1, QStringLiteral("Anna"), 5), someone(2, QStringLiteral("Joanne"), 50),
                                  someone(3, QString(), 300), someone(4, QStringLiteral("Bob"), 3),
                                  someone(5, QString(), 12, QStringLiteral("pet"))};
        QTest::newRow("named first, most photos first") << crowd << "" << QSet<qint64>{} << QList<qint64>{2, 1, 4, 3, 5};
        QTest::newRow("blanks list everyone") << crowd << " \t " << QSet<qint64>{} << QList<qint64>{2, 1, 4, 3, 5};
        // "ANN" is found inside Joanne as well as at the start of Anna. The start gets no
        // preference: Joanne leads with 50 photos against 5.
        QTest::newRow("anywhere, any case") << crowd << "ANN" << QSet<qint64>{} << QList<qint64>{2, 1};
        // Neither 3 nor 5 has a name to search, so the query has to meet the text shown instead of
        // one, which rowTexts checks.
        QTest::newRow("unnamed finds the nameless") << crowd << "unnamed" << QSet<qint64>{} << QList<qint64>{3, 5};
        QTest::newRow("pet finds the nameless pets") << crowd << "pet" << QSet<qint64>{} << QList<qint64>{5};
        // A set has no order, so 4 before 3 comes from the sorting: among the chosen, too, the
        // named go before the nameless, whatever their counts.
        QTest::newRow("chosen first") << crowd << "" << QSet<qint64>{4, 3} << QList<qint64>{4, 3, 2, 1, 5};
        QTest::newRow("nobody matches") << crowd << "zed" << QSet<qint64>{} << QList<qint64>{};
    }
    void filteredPeople()
    {
        QFETCH(QList<Person>, persons);
        QFETCH(QString, query);
        QFETCH(QSet<qint64>, selected);
        QFETCH(QList<qint64>, expected);
        QCOMPARE(personIDs(PeopleFilterModel::filteredPeople(persons, query, selected)), expected);
    }

    void rowTexts_data()
    {
        QTest::addColumn<Person>("person");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        QTest::newRow("one photo") << someone(1, QStringLiteral("Ann"), 1) << "Ann" << "1 photo";
        QTest::newRow("no photo") << someone(1, QStringLiteral("Ann"), 0) << "Ann" << "0 photos";
        // A pet's kind is added to both texts; the default kind of the next row adds nothing to
        // either.
        QTest::newRow("unnamed pet") << someone(1, QString(), 12, QStringLiteral("pet")) << "Unnamed pet" << "12 photos · pet";
        QTest::newRow("unnamed person") << someone(1, QString(), 2) << "Unnamed" << "2 photos";
    }
    void rowTexts()
    {
        QFETCH(Person, person);
        QFETCH(QString, name);
        QFETCH(QString, line);
        QCOMPARE(PeopleFilterModel::displayName(person), name);
        QCOMPARE(PeopleFilterModel::countLine(person), line);
        // These two checks don't depend on the row and simply run again with each one.
        QCOMPARE(PlaceListModel::countLine(1), QStringLiteral("1 photo"));
        QCOMPARE(PlaceListModel::countLine(7), QStringLiteral("7 photos"));
    }

    void peopleButtonAndPopover()
    {
        FakeEngine fake;
        // The two people share only photo 11, so matching any gives 10, 11 and 12, and matching
        // all gives 11 alone.
        fake.on("GET", QStringLiteral("api/persons/1/photos"), photosOf({10, 11}));
        fake.on("GET", QStringLiteral("api/persons/2/photos"), photosOf({11, 12}));
        // The port has to be in the settings before a person is chosen, so that the requests for
        // photos reach the fake engine.
        m_fixture->defaults->setValue(QStringLiteral("enginePort"), fake.port());
        m_store->setPersons({someone(1, QStringLiteral("Anna"), 5), someone(2, QStringLiteral("Ben"), 50)});
        PeopleFilterButton button(m_store.get());
        QCOMPARE(button.toolTip(), QStringLiteral("Filter photos by who's in them"));
        button.click();
        QVERIFY(button.showing());
        QVERIFY(button.clearButton()->isHidden());
        QVERIFY(button.matchSection()->isHidden());
        // Ben with 50 photos comes before Anna with 5, so row 1 is Anna in the click below. The
        // extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(personIDs(button.model()->people()), (QList<qint64>{2, 1}));

        // A row chooses the person; the popover stays open and the person moves to the top.
        button.list()->clicked(button.model()->index(1));
        // The photos arrive by a request, so the set has to be waited for.
        QVERIFY(eventually([&] { return m_store->peopleFilterFileIDs() == QSet<qint64>{10, 11}; }));
        QVERIFY(button.showing());
        QCOMPARE(button.text(), QStringLiteral("1"));
        QCOMPARE(button.toolTip(), QStringLiteral("People filter active (1) — click to change"));
        QVERIFY(!button.clearButton()->isHidden());
        // With one person chosen, any and all would give the same photos, so the choice between
        // them stays hidden.
        QVERIFY(button.matchSection()->isHidden());
        QCOMPARE(personIDs(button.model()->people()), (QList<qint64>{1, 2}));

        // The same row now means Ben, because choosing Anna moved her to the top.
        button.list()->clicked(button.model()->index(1));
        QVERIFY(eventually([&] { return m_store->peopleFilterFileIDs() == QSet<qint64>{10, 11, 12}; }));
        QVERIFY(!button.matchSection()->isHidden());
        QCOMPARE(button.matchCaption()->text(), QStringLiteral("Photos that include at least one selected person."));
        // The mode is changed on the store and not in the popover, so the caption checked below
        // also shows that the button follows the store.
        m_store->setPeopleMatch(LibraryStore::PeopleMatch::all);
        QVERIFY(eventually([&] { return m_store->peopleFilterFileIDs() == QSet<qint64>{11}; }));
        QCOMPARE(button.matchCaption()->text(), QStringLiteral("Only photos that include every selected person."));

        // Chosen people are not exempt from the query: Anna and Ben are both selected, and "zed"
        // still leaves no one.
        button.queryField()->setText(QStringLiteral("zed"));
        QVERIFY(!button.noMatch()->isHidden());
        QCOMPARE(button.noMatch()->text(), QStringLiteral("No one matches \u201Czed\u201D."));

        button.clearButton()->click();
        QVERIFY(m_store->selectedPeople().isEmpty());
        // Cleared means no set at all. An empty set would be an active filter that lets no photo
        // through.
        QVERIFY(!m_store->peopleFilterFileIDs());
        QVERIFY(button.text().isEmpty());
        QVERIFY(button.matchSection()->isHidden());
        QCOMPARE(m_store->peopleMatch(), LibraryStore::PeopleMatch::all); // the mode is kept
    }

    void noPeopleYet()
    {
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/persons"), FakeResponse::error(QStringLiteral("no"), 500));
        m_fixture->defaults->setValue(QStringLiteral("enginePort"), fake.port());
        // The window owns the button and is declared after the fake engine, so both are destroyed
        // before the engine is.
        QWidget window;
        auto *button = new PeopleFilterButton(m_store.get(), &window);
        window.show();
        QVERIFY(fake.waitForRequests(1)); // loaded once the button is on screen
        // Lets the error reply be handled first, so that the checks below see the state after the
        // failure.
        fake.waitForQuiet();
        button->setShowing(true);
        // With no people at all, the empty state has to win over the "No one matches" text that a
        // query would otherwise bring up.
        button->queryField()->setText(QStringLiteral("anyone"));
        QVERIFY(!button->emptyState()->isHidden());
        QCOMPARE(button->emptyState()->title(), QStringLiteral("No people yet"));
        QVERIFY(button->noMatch()->isHidden());
        QVERIFY(button->list()->isHidden());
        // Still one request: neither opening the popover nor typing a query asked again.
        QCOMPARE(fake.count("GET", QStringLiteral("api/persons")), 1);
        // Tried again the next time the button comes on screen.
        window.hide();
        window.show();
        QVERIFY(fake.waitForRequests(2));
    }

    void placesButtonAndPopover()
    {
        m_store->setPlaces({place(QStringLiteral("48.85,2.35"), QStringLiteral("Paris"), {1, 2}),
                            place(QStringLiteral("51.50,-0.10"), QStringLiteral("London"), {3})});
        LocationFilterButton button(m_store.get());
        QCOMPARE(button.toolTip(), QStringLiteral("Filter photos by where they were taken"));
        // Toggled on the store by ID while the popover stays closed; the button's number has to
        // follow all the same.
        m_store->togglePlace(QStringLiteral("48.85,2.35"));
        m_store->togglePlace(QStringLiteral("51.50,-0.10"));
        QCOMPARE(button.text(), QStringLiteral("2"));
        QCOMPARE(button.toolTip(), QStringLiteral("Location filter active (2) — click to change"));
        // Chosen places are joined: {1, 2} and {3} give {1, 2, 3}. The expected value is spelled
        // as an optional so that both sides of QCOMPARE have the same type.
        QCOMPARE(m_store->locationFilterFileIDs(), std::optional<QSet<qint64>>(QSet<qint64>{1, 2, 3}));
    }

    void placesPopoverRebuildsFromTheLoadedPhotos()
    {
        ImageItem far = photo(1);
        far.latitude = 48.8566;
        far.longitude = 2.3522;
        m_store->setImages({far, photo(2)});
        LocationFilterButton button(m_store.get());
        button.setShowing(true);
        // The rebuild may already be over when setShowing returns, so both outcomes are accepted;
        // only being idle without places is not.
        QVERIFY(button.loading() || !m_store->places().isEmpty());
        QVERIFY(eventually([&] { return !button.loading(); }));
        QCOMPARE(button.model()->rowCount(), 1);
        QCOMPARE(button.model()->data(button.model()->index(0), FilterRowDelegate::CaptionRole).toString(),
                 QStringLiteral("1 photo"));
        QVERIFY(button.clearButton()->isHidden());
        button.list()->clicked(button.model()->index(0));
        QVERIFY(!button.clearButton()->isHidden());
        QVERIFY(button.showing());
        button.clearButton()->click();
        QVERIFY(!m_store->locationFilterFileIDs());
        QVERIFY(button.text().isEmpty());

        // The photos change while the popover is closed, so the next opening must not show the
        // place found before.
        button.setShowing(false);
        m_store->setImages({photo(2)});
        button.setShowing(true);
        QVERIFY(eventually([&] { return !button.loading(); }));
        QVERIFY(!button.emptyState()->isHidden());
        QCOMPARE(button.emptyState()->title(), QStringLiteral("No location data"));
    }
};

KORIMBEL_TEST_MAIN(PeoplePlacesTest)
#include "tst_peopleplaces.moc"
