// Person operations and suggestions from the store: merge targets, renames with their clashes,
// splits, deletes, look-alike questions, a person's page with its suggestions, and the replies
// that arrive too late to count.

#include "PhotoCatalog.h"
#include "StoreFixture.h"

#include "engine/models/Person.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include <QJsonArray>

using namespace std::chrono_literals;
using testing::StoreFixture;
using testing::await;
using testing::eventually;

namespace {

// Served replies and expected values are both built here, so whole persons can be compared. The
// defaults give an unnamed person with one photo and no distance; a test sets just the fields its
// rule looks at.
Person someone(qint64 id, const QString &name = {}, qint64 count = 1, std::optional<double> distance = std::nullopt)
{
    Person p;
    p.id = id;
    p.name = name;
    p.kind = QStringLiteral("human");
    p.count = count;
    p.distance = distance;
    return p;
}

QJsonArray personList(const QList<Person> &persons)
{
    QJsonArray list;
    for (const Person &p : persons)
        list.append(wire::encodeObject(p));
    return list;
}

// Differs from suggestionsReply in the key alone: a person list is read from "persons",
// look-alikes from "suggestions".
FakeResponse personsAnswer(const QList<Person> &persons)
{
    return FakeResponse::json(QJsonObject{{QStringLiteral("persons"), personList(persons)}});
}

FakeResponse suggestionsReply(const QList<Person> &persons)
{
    return FakeResponse::json(QJsonObject{{QStringLiteral("suggestions"), personList(persons)}});
}

// The photos keep the order of the ids, which lets the tests compare idsOf() against a plain list.
FakeResponse photosReply(const QList<qint64> &ids)
{
    QList<ImageItem> photos;
    for (const qint64 id : ids)
        photos.append(testing::photo(id));
    return FakeResponse::json(testing::imagesReply(photos));
}

// A store on a fake engine whose writes succeed; the people filter is on with a cached person.
struct PeopleSetup {
    // The order of these members matters: the fixture points at the fake and the store is made by
    // the fixture. Destruction runs backwards, so the store goes first and the fake last.
    FakeEngine fake;
    StoreFixture fixture{&fake};
    std::unique_ptr<LibraryStore> store = fixture.makeStore();

    PeopleSetup()
    {
        // Answers the writes a test sets no route for, so only the failures and replies that
        // matter need spelling out.
        fake.setFallback(FakeResponse::empty(204));
        // The name "Reloaded" is in no list a test puts into the store, so finding it there shows
        // that the list came from the engine after the operation. A test that registers this route
        // again gets its own answer instead.
        fake.on("GET", QStringLiteral("api/persons"), personsAnswer({someone(1, QStringLiteral("Reloaded"))}));
        store->setSelectedPeople({4});
        store->setPeopleFilterFileIDs(QSet<qint64>{40});
        store->setPersonPhotoIDCache({{4, {40}}});
    }
    // Runs before the members are destroyed, so requests a test started without awaiting, as
    // dismissOne does, end while the store and the fake still exist.
    ~PeopleSetup() { fake.waitForQuiet(); }

    // Not the opposite of filterKept(): this needs the selection, the file ids and the cache all
    // gone, while filterKept() needs person 4 selected and file ids present. A filter cleared by
    // half fails both.
    bool filterCleared() const
    {
        return store->selectedPeople().isEmpty() && !store->peopleFilterFileIDs() && store->personPhotoIDCache().isEmpty();
    }
    bool filterKept() const { return store->selectedPeople() == QSet<qint64>{4} && store->peopleFilterFileIDs(); }

    // "METHOD path body" of every request, in order.
    QStringList sent() const
    {
        // One string per request makes a single compare check method, path, query, body, number
        // and order together, for example: POST api/persons/2/merge {"from":1}. An unexpected
        // extra request fails the test as well.
        QStringList lines;
        for (const RecordedRequest &r : fake.requests()) {
            QString line = QString::fromLatin1(r.method) + u' ' + r.path;
            if (r.hasQuery)
                line += u'?' + r.rawQuery;
            if (!r.body.isEmpty())
                line += u' ' + QString::fromUtf8(r.body);
            lines.append(line);
        }
        return lines;
    }
};

} // namespace

// Qt Test runs each slot once per row of the _data slot that shares its name. Each run builds its
// own PeopleSetup, so no routes, requests or filter carry over from one row to the next.
class PeopleTest : public QObject {
    Q_OBJECT
private slots:
    // A named person beats an unnamed one whatever the counts, then the larger count wins, then
    // the earlier place in the list. In the last row the unnamed 9 is out, and Bo with 6 beats Ann
    // with 4, so person 3 takes in 1 and then 2.
    void mergeTarget_data()
    {
        QTest::addColumn<QList<Person>>("persons");
        QTest::addColumn<QStringList>("requests");
        QTest::newRow("named beats a larger unnamed")
            << QList<Person>{someone(1, {}, 10), someone(2, QStringLiteral("Ann"), 2)}
            << QStringList{R"(POST api/persons/2/merge {"from":1})"};
        QTest::newRow("equal named: the first")
            << QList<Person>{someone(1, QStringLiteral("Ann"), 5), someone(2, QStringLiteral("Bo"), 5)}
            << QStringList{R"(POST api/persons/1/merge {"from":2})"};
        QTest::newRow("unnamed: the larger")
            << QList<Person>{someone(1, {}, 3), someone(2, {}, 7)} << QStringList{R"(POST api/persons/2/merge {"from":1})"};
        QTest::newRow("larger named wins")
            << QList<Person>{someone(1, QStringLiteral("Ann"), 4), someone(2, {}, 9), someone(3, QStringLiteral("Bo"), 6)}
            << QStringList{R"(POST api/persons/3/merge {"from":1})", R"(POST api/persons/3/merge {"from":2})"};
    }
    void mergeTarget()
    {
        QFETCH(QList<Person>, persons);
        QFETCH(QStringList, requests);
        PeopleSetup s;
        // Person 50 is named and has the largest count, so it would become the target if the
        // choice looked beyond the picked ids.
        s.store->setPersons(persons + QList<Person>{someone(50, QStringLiteral("Not picked"), 100)});
        QSet<qint64> picked{99}; // unknown ids are ignored
        for (const Person &p : persons)
            picked.insert(p.id);
        await(s.store->mergeSelectedPersons(picked));
        // However many merges were sent, the list is read once, after the last of them.
        QCOMPARE(s.sent(), requests + QStringList{QStringLiteral("GET api/persons")});
        QVERIFY(s.filterCleared());
        QCOMPARE(s.store->persons(), QList<Person>{someone(1, QStringLiteral("Reloaded"))});
    }

    void mergeOfOnePickedSendsNothing()
    {
        PeopleSetup s;
        s.store->setPersons({someone(1), someone(2)});
        // Two ids go in, but 99 matches no person, so one is left and there is nothing to merge it
        // with. Without a merge there is no reload either, and the filter stays.
        await(s.store->mergeSelectedPersons({1, 99}));
        QCOMPARE(s.fake.requests().size(), 0);
        QVERIFY(s.filterKept());
    }

    void renameTrimsAndMergesAClash_data()
    {
        QTest::addColumn<QString>("clashName");
        QTest::newRow("lower case") << QStringLiteral("ann");
        QTest::newRow("upper case") << QStringLiteral("ANN");
    }
    void renameTrimsAndMergesAClash()
    {
        QFETCH(QString, clashName);
        PeopleSetup s;
        s.fake.on("GET", QStringLiteral("api/persons/1/photos"), photosReply({10, 11}));
        // Persons 2 and 4 must stay out of the merge. The stored "Ann " keeps its trailing blank
        // and so differs from the trimmed new name, and the exact "Ann" of person 4 comes after
        // person 3, whose name matches when case is ignored.
        s.store->setPersons({someone(2, QStringLiteral("Ann ")), someone(1), someone(3, clashName), someone(4, QStringLiteral("Ann"))});
        QVERIFY(await(s.store->renamePerson(1, QStringLiteral("  Ann \n"))));
        // The clash is merged into the renamed person, who keeps id 1, and the name is sent only
        // after that. The merge can bring photos along, so the person's photos are read again too;
        // a rename without a clash skips that read.
        QCOMPARE(s.sent(), (QStringList{R"(POST api/persons/1/merge {"from":3})", R"(PUT api/persons/1 {"name":"Ann"})",
                                        QStringLiteral("GET api/persons/1/photos"), QStringLiteral("GET api/persons")}));
        QVERIFY(s.filterCleared());
        QCOMPARE(testing::idsOf(s.store->personPhotos()), (QList<qint64>{10, 11}));
    }

    void renameWithoutClash_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sentName");
        // Trimming leaves nothing, and the empty name is still sent to the engine rather than the
        // rename being dropped.
        QTest::newRow("blanks unname") << QStringLiteral(" \t ") << QString();
        // Person 1 already has this name. It must not count as a clash with itself, and the rename
        // is sent all the same.
        QTest::newRow("own name") << QStringLiteral("Bo") << QStringLiteral("Bo");
        QTest::newRow("a trailing blank differs") << QStringLiteral("Ann") << QStringLiteral("Ann");
    }
    void renameWithoutClash()
    {
        QFETCH(QString, name);
        QFETCH(QString, sentName);
        PeopleSetup s;
        s.store->setPersons({someone(1, QStringLiteral("Bo")), someone(2, QStringLiteral("Ann ")), someone(3)});
        QVERIFY(await(s.store->renamePerson(1, name)));
        const QJsonObject body{{QStringLiteral("name"), sentName}};
        QCOMPARE(s.sent(), (QStringList{QStringLiteral("PUT api/persons/1 ") + QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)),
                                        QStringLiteral("GET api/persons")}));
        QVERIFY(s.filterKept()); // nothing merged: the filter stays
    }

    void renameFailures_data()
    {
        QTest::addColumn<bool>("clash");
        QTest::addColumn<int>("mergeStatus");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("reloaded");
        QTest::newRow("refused rename") << false << 204 << QStringLiteral("name taken") << false;
        // The merge has already happened when the engine refuses the name, so the list is read
        // again although the rename as a whole reports failure.
        QTest::newRow("refused after a merge") << true << 204 << QStringLiteral("name taken") << true;
        // A failed merge ends the rename before the name is sent. The message quotes the name as
        // typed, "Ann", not the stored "ann" of the person it clashed with.
        QTest::newRow("merge fails") << true << 500
                                     << QStringLiteral("Couldn't merge with \u201CAnn\u201D: Engine returned HTTP 500") << false;
    }
    void renameFailures()
    {
        QFETCH(bool, clash);
        QFETCH(int, mergeStatus);
        QFETCH(QString, message);
        QFETCH(bool, reloaded);
        PeopleSetup s;
        s.fake.on("PUT", QStringLiteral("api/persons/1"), FakeResponse::error(QStringLiteral("name taken"), 409));
        s.fake.on("POST", QStringLiteral("api/persons/1/merge"),
                  mergeStatus == 204 ? FakeResponse::empty(204) : FakeResponse::error(QStringLiteral("x"), mergeStatus));
        s.store->setPersons({someone(1), someone(2, clash ? QStringLiteral("ann") : QStringLiteral("Bo"))});
        QVERIFY(!await(s.store->renamePerson(1, QStringLiteral("Ann"))));
        // A refused rename shows the engine's own words, "name taken"; a failed merge shows the
        // store's sentence with the HTTP status.
        QCOMPARE(s.store->lastMessage(), std::optional<QString>(message));
        QCOMPARE(s.fake.count("GET", QStringLiteral("api/persons")), reloaded ? 1 : 0);
        QCOMPARE(s.fake.count("PUT", QStringLiteral("api/persons/1")), mergeStatus == 204 ? 1 : 0);
    }

    void onlyTheFirstClashIsMerged()
    {
        PeopleSetup s;
        // List order decides, not the closer spelling: "ann" of person 5 is merged although person
        // 6 has exactly "Ann". Person 6 is left alone.
        s.store->setPersons({someone(1), someone(5, QStringLiteral("ann")), someone(6, QStringLiteral("Ann"))});
        await(s.store->renamePerson(1, QStringLiteral("Ann")));
        QCOMPARE(s.fake.requestsTo("POST", QStringLiteral("api/persons/1/merge")).size(), 1);
        QCOMPARE(s.fake.requestsTo("POST", QStringLiteral("api/persons/1/merge")).first().json().value("from").toInt(), 5);
    }

    void personNamesInPlainOrder()
    {
        PeopleSetup s;
        s.store->setPersons({someone(1, QStringLiteral("bob")), someone(2, QStringLiteral("Anna")), someone(3),
                             someone(4, QStringLiteral("Bob")), someone(5, QStringLiteral("Anna"))});
        // Unnamed persons are left out and names shared by two persons appear twice. Case counts
        // in the order: "B" sorts before "b" by character code, so "Bob" comes before "bob".
        QCOMPARE(s.store->personNames(), (QStringList{"Anna", "Anna", "Bob", "bob"}));
    }

    void lookAlikeQueries()
    {
        PeopleSetup s;
        // The fake gives both persons whatever the query says, so bestMatch() has to take the
        // first of them even though it asked for one.
        s.fake.on("GET", QStringLiteral("api/persons/1/suggestions"),
                  suggestionsReply({someone(7, QStringLiteral("Ann"), 3, 0.3), someone(8, {}, 1)}));
        QCOMPARE(await(s.store->bestMatch(1)), std::optional<Person>(someone(7, QStringLiteral("Ann"), 3, 0.3)));
        // The distance is found by reading the suggestions of person 1 and looking for the other
        // id among them. Nothing is remembered between calls, hence three equal queries for the
        // three calls.
        QCOMPARE(await(s.store->distance(1, 7)), std::optional<double>(0.3));
        QCOMPARE(await(s.store->distance(1, 8)), std::nullopt); // listed without a distance
        QCOMPARE(await(s.store->distance(1, 9)), std::nullopt); // not among the suggestions
        QCOMPARE(await(s.store->loadSuggestions(1)).size(), 2);
        QStringList queries;
        for (const RecordedRequest &r : s.fake.requests())
            queries.append(r.rawQuery);
        QCOMPARE(queries, (QStringList{"limit=1&named=1&max=0.46", "limit=50&named=1&max=0.6", "limit=50&named=1&max=0.6",
                                       "limit=50&named=1&max=0.6", "limit=40&strict=1"}));
        QVERIFY(s.filterKept());
    }

    void lookAlikeQueriesFail()
    {
        PeopleSetup s;
        s.fake.on("GET", QStringLiteral("api/persons/1/suggestions"), FakeResponse::error(QStringLiteral("x"), 500));
        // A failed read gives the same result as finding no look-alike: no value, or an empty
        // list.
        QCOMPARE(await(s.store->bestMatch(1)), std::nullopt);
        QCOMPARE(await(s.store->distance(1, 7)), std::nullopt);
        QCOMPARE(await(s.store->loadSuggestions(1)), QList<Person>());
    }

    void consolidate_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("merged");
        QTest::newRow("two merged") << 200 << qint64(2);
        QTest::newRow("nothing merged") << 200 << qint64(0);
        QTest::newRow("refused") << 500 << qint64(0);
    }
    void consolidate()
    {
        QFETCH(int, status);
        QFETCH(qint64, merged);
        PeopleSetup s;
        s.fake.on("POST", QStringLiteral("api/persons/consolidate"),
                  status == 200 ? FakeResponse::json(QJsonObject{{"merged", merged}}) : FakeResponse::error(QStringLiteral("x"), status));
        QCOMPARE(await(s.store->consolidatePersons(0.4)), merged);
        QCOMPARE(s.fake.requests().first().rawQuery, QStringLiteral("max=0.4"));
        // The number of merged persons decides, not the success of the request: with 0 merged, the
        // list and the filter still hold and nothing is read again.
        QCOMPARE(s.fake.count("GET", QStringLiteral("api/persons")), merged > 0 ? 1 : 0);
        QCOMPARE(s.filterCleared(), merged > 0);
    }

    void deleteSkipsFailuresAndAlwaysRefreshes()
    {
        PeopleSetup s;
        s.fake.on("DELETE", QStringLiteral("api/persons/1"), FakeResponse::error(QStringLiteral("x"), 500));
        // With nobody to delete, the list is still read and the filter still cleared.
        await(s.store->deletePersons({}));
        QCOMPARE(s.sent(), QStringList{QStringLiteral("GET api/persons")});
        QVERIFY(s.filterCleared());
        s.fake.clearRequests();
        await(s.store->deletePersons({1, 2}));
        // The failure for person 1 does not keep person 2 from being deleted. Counting requests,
        // instead of comparing sent(), leaves the order of the two deletes open.
        QCOMPARE(s.fake.count("DELETE", QStringLiteral("api/persons/1")), 1);
        QCOMPARE(s.fake.count("DELETE", QStringLiteral("api/persons/2")), 1);
        QCOMPARE(s.fake.count("GET", QStringLiteral("api/persons")), 1);
    }

    void nameInCollection()
    {
        PeopleSetup s;
        // Without a selected collection the call gives up before any request and says nothing to
        // the user.
        QCOMPARE(await(s.store->nameInCollection(1, QStringLiteral("Ann"))), std::nullopt); // no collection
        QCOMPARE(s.fake.requests().size(), 0);
        QCOMPARE(s.store->lastMessage(), std::nullopt);

        testing::selectCollectionAndSettle(*s.store, s.fake, 12);
        s.fake.on("POST", QStringLiteral("api/persons/1/split"), FakeResponse::json(QJsonObject{{"person", 9}}));
        // The result is the id from the split reply, 9, not the id that was passed in.
        QCOMPARE(await(s.store->nameInCollection(1, QStringLiteral("Ann"))), std::optional<qint64>(9));
        QCOMPARE(s.fake.requestsTo("POST", QStringLiteral("api/persons/1/split")).first().json(),
                 (QJsonObject{{"collection", 12}, {"name", "Ann"}}));
        QCOMPARE(s.fake.requestsTo("GET", QStringLiteral("api/persons")).first().rawQuery, QStringLiteral("collection=12"));

        // Registering the route again replaces the earlier answer. The message below carries the
        // status, not the engine's "none here", unlike a refused rename.
        s.fake.on("POST", QStringLiteral("api/persons/1/split"), FakeResponse::error(QStringLiteral("none here"), 400));
        QCOMPARE(await(s.store->nameInCollection(1, QStringLiteral("Ann"))), std::nullopt);
        QCOMPARE(s.store->lastMessage(), std::optional<QString>(QStringLiteral("Couldn't name in this collection: Engine returned HTTP 400")));
    }

    void mergePersonsRefreshEvenWhenMergesFail()
    {
        PeopleSetup s;
        s.fake.on("POST", QStringLiteral("api/persons/3/merge"), FakeResponse::error(QStringLiteral("x"), 500));
        await(s.store->mergePerson(1, 3));
        // The target stands in its own list and is skipped, so {3, 1, 2} gives two merges. The
        // first failure does not stop the second, and one reload follows the pair.
        await(s.store->mergePersons({3, 1, 2}, 3));
        QCOMPARE(s.sent(), (QStringList{R"(POST api/persons/3/merge {"from":1})", QStringLiteral("GET api/persons"),
                                        R"(POST api/persons/3/merge {"from":1})", R"(POST api/persons/3/merge {"from":2})",
                                        QStringLiteral("GET api/persons")}));
        QVERIFY(s.filterCleared());
    }

    void anOlderPersonsReloadIsDropped()
    {
        PeopleSetup s;
        int reads = 0;
        AnswerGate late;
        s.fake.on("GET", QStringLiteral("api/persons"), [&](const RecordedRequest &) {
            // Both reloads ask for the same path, so the count of reads tells them apart: the
            // first answer waits at the gate and the second goes straight through.
            return ++reads == 1 ? personsAnswer({someone(1, QStringLiteral("Old"))}).heldBy(late)
                                : personsAnswer({someone(2, QStringLiteral("New"))});
        });
        bool firstDone = false;
        // The lambda needs a name: a coroutine reaches its captures through the lambda object,
        // which has to live until the coroutine ends.
        auto first = [&]() -> QCoro::Task<> {
            co_await s.store->reloadPersons();
            firstDone = true;
        };
        first();
        // The first reload must have reached the fake before the second starts. Otherwise the
        // second could be counted as read 1, and its await would wait at a gate that is opened
        // only afterwards.
        QVERIFY(s.fake.waitForRequests(1));
        await(s.store->reloadPersons());
        late.open();
        // Checking earlier would prove nothing: only once the held reload has ended can its "Old"
        // list be seen to have been dropped.
        QVERIFY(eventually([&] { return firstDone; }));
        QCOMPARE(s.store->persons(), QList<Person>{someone(2, QStringLiteral("New"))});
    }

    void pageLoadScopesSuggestions_data()
    {
        QTest::addColumn<bool>("inCollection");
        QTest::addColumn<QList<qint64>>("shown");
        QTest::newRow("whole library: all") << false << QList<qint64>{5, 6, 7};
        QTest::newRow("collection: its persons and named ones") << true << QList<qint64>{5, 7};
    }
    void pageLoadScopesSuggestions()
    {
        QFETCH(bool, inCollection);
        QFETCH(QList<qint64>, shown);
        PeopleSetup s;
        if (inCollection)
            testing::selectCollectionAndSettle(*s.store, s.fake, 12);
        // These stand for the persons of the collection. Of the suggestions, 5 is among them, 7 is
        // not but has a name, and 6 is neither, so a collection hides 6 alone.
        s.store->setPersons({someone(1), someone(5)});
        s.fake.on("GET", QStringLiteral("api/persons/1/photos"), photosReply({10}));
        s.fake.on("GET", QStringLiteral("api/persons/1/suggestions"),
                  suggestionsReply({someone(5), someone(6), someone(7, QStringLiteral("Elsewhere"))}));
        await(s.store->loadPersonPhotos(1));
        QCOMPARE(testing::idsOf(s.store->personPhotos()), QList<qint64>{10});
        QCOMPARE(testing::idsOf(s.store->suggestions()), shown);
        const QList<RecordedRequest> sent = s.fake.requests();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).rawQuery, inCollection ? QStringLiteral("collection=12") : QString());
        // The engine is not told of the collection here, so the narrowing happens in the store,
        // after the reply.
        QVERIFY(!sent.at(1).hasQuery); // the plain suggestion read
    }

    void pageLoadFailuresEmptyThePage()
    {
        PeopleSetup s;
        s.store->setPersonPhotos({testing::photo(3)});
        s.store->setSuggestions({someone(3)});
        // Replaces the succeeding fallback, so the photos and the suggestions both fail. Old
        // content must go, since it may belong to another person's page.
        s.fake.setFallback(FakeResponse::error(QStringLiteral("x"), 500));
        await(s.store->loadPersonPhotos(1));
        QVERIFY(s.store->personPhotos().isEmpty());
        QVERIFY(s.store->suggestions().isEmpty());
    }

    void aLatePageLoadIsDropped()
    {
        PeopleSetup s;
        AnswerGate late;
        // Only the photos of person 1 are held. The routes differ by person, so unlike in
        // anOlderPersonsReloadIsDropped the order in which the requests arrive does not matter.
        s.fake.on("GET", QStringLiteral("api/persons/1/photos"), photosReply({10}).heldBy(late));
        s.fake.on("GET", QStringLiteral("api/persons/2/photos"), photosReply({20}));
        s.fake.on("GET", QStringLiteral("api/persons/1/suggestions"), suggestionsReply({someone(8)}));
        s.fake.on("GET", QStringLiteral("api/persons/2/suggestions"), suggestionsReply({someone(9)}));
        bool firstDone = false;
        auto first = [&]() -> QCoro::Task<> {
            co_await s.store->loadPersonPhotos(1);
            firstDone = true;
        };
        first();
        await(s.store->loadPersonPhotos(2));
        late.open();
        QVERIFY(eventually([&] { return firstDone; }));
        QCOMPARE(testing::idsOf(s.store->personPhotos()), QList<qint64>{20});
        QCOMPARE(testing::idsOf(s.store->suggestions()), QList<qint64>{9});
        // A merge for the page left writes nothing to the open one.
        await(s.store->mergeSuggestions({8}, 1));
        QCOMPARE(testing::idsOf(s.store->personPhotos()), QList<qint64>{20});
        QCOMPARE(testing::idsOf(s.store->suggestions()), QList<qint64>{9});
    }

    void dismissOne_data()
    {
        QTest::addColumn<qint64>("dismissed");
        QTest::addColumn<QList<qint64>>("left");
        QTest::newRow("listed") << qint64(6) << QList<qint64>{5, 7};
        QTest::newRow("not listed") << qint64(9) << QList<qint64>{5, 6, 7};
    }
    void dismissOne()
    {
        QFETCH(qint64, dismissed);
        QFETCH(QList<qint64>, left);
        PeopleSetup s;
        s.store->setSuggestions({someone(5), someone(6), someone(7)});
        // The first argument is the person dismissed, the second the person whose page it is. The
        // list changes before the engine answers, and an id that is not listed is still sent while
        // the list stays as it was.
        s.store->dismissSuggestion(dismissed, 1);
        QCOMPARE(testing::idsOf(s.store->suggestions()), left); // at once
        QVERIFY(s.fake.waitForRequests(1));
        QCOMPARE(s.sent(), QStringList{QStringLiteral(R"(POST api/persons/1/dismiss {"other":%1})").arg(dismissed)});
    }

    void dismissAll()
    {
        PeopleSetup s;
        testing::selectCollectionAndSettle(*s.store, s.fake, 12); // the next candidates come unscoped
        s.fake.on("GET", QStringLiteral("api/persons/1/suggestions"), suggestionsReply({someone(8)}));
        s.store->setSuggestions({someone(5), someone(6)});
        await(s.store->dismissAllSuggestions(1));
        // Each candidate is dismissed in list order before the next ones are read; reading sooner
        // could bring the same persons back.
        QCOMPARE(s.sent(), (QStringList{R"(POST api/persons/1/dismiss {"other":5})", R"(POST api/persons/1/dismiss {"other":6})",
                                        QStringLiteral("GET api/persons/1/suggestions")}));
        QCOMPARE(testing::idsOf(s.store->suggestions()), QList<qint64>{8});

        s.fake.clearRequests();
        // An empty list sends no dismissals but still asks for new candidates.
        s.store->setSuggestions({});
        await(s.store->dismissAllSuggestions(1));
        QCOMPARE(s.sent(), QStringList{QStringLiteral("GET api/persons/1/suggestions")});
    }

    void mergeSuggestions()
    {
        PeopleSetup s;
        s.fake.on("GET", QStringLiteral("api/persons/1/photos"), photosReply({10, 11}));
        s.fake.on("GET", QStringLiteral("api/persons/1/suggestions"), suggestionsReply({someone(8)}));
        // No page was opened before this, and the photos and suggestions are still stored; they
        // are withheld when another person's page is open, as aLatePageLoadIsDropped shows.
        await(s.store->mergeSuggestions({1}, 1)); // its own id is skipped: nothing merged, all refreshed
        QCOMPARE(s.sent(), (QStringList{QStringLiteral("GET api/persons"), QStringLiteral("GET api/persons/1/photos"),
                                        QStringLiteral("GET api/persons/1/suggestions")}));
        QVERIFY(s.filterCleared());
        QCOMPARE(testing::idsOf(s.store->personPhotos()), (QList<qint64>{10, 11}));
        QCOMPARE(testing::idsOf(s.store->suggestions()), QList<qint64>{8});
    }

    void confirmCandidatesEmptiesTheSuggestions()
    {
        PeopleSetup s;
        s.fake.on("POST", QStringLiteral("api/persons/1/merge"), FakeResponse::error(QStringLiteral("x"), 500));
        s.fake.on("GET", QStringLiteral("api/persons/1/photos"), FakeResponse::error(QStringLiteral("x"), 500));
        s.store->setPersonPhotos({testing::photo(3)});
        s.store->setSuggestions({someone(5)});
        // Person 6 is merged without being among the suggestions: the ids passed in count, not the
        // list. Both merges fail, and the suggestions are emptied and the filter cleared all the
        // same.
        await(s.store->confirmCandidates({5, 6}, 1));
        QCOMPARE(s.fake.count("POST", QStringLiteral("api/persons/1/merge")), 2);
        QVERIFY(s.store->suggestions().isEmpty());
        QCOMPARE(testing::idsOf(s.store->personPhotos()), QList<qint64>{3}); // kept when the reload fails
        QVERIFY(s.filterCleared());
    }
};

KORIMBEL_TEST_GUILESS_MAIN(PeopleTest)
#include "tst_people.moc"
