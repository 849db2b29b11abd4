// Loading every remaining page of the photo list, and keeping only the latest search's reply.

#include "PhotoCatalog.h"
#include "StoreFixture.h"

#include "support/Await.h"
#include "support/TestMain.h"

using namespace std::chrono_literals;
using testing::FakeCatalog;
using testing::StoreFixture;
using testing::await;
using testing::eventually;

namespace {

QList<ImageItem> numberedPhotos(int count)
{
    QList<ImageItem> photos;
    for (int i = 1; i <= count; ++i)
        photos.append(testing::photo(i));
    return photos;
}

// Counts the pages asked for after the first one. The reload's own request starts at offset 0, and
// an offset that is not a number also becomes 0 through toInt(), so neither is counted. A request
// that fails still counts, since only what was sent is looked at.
int pageRequests(const FakeEngine &fake)
{
    int pages = 0;
    for (const RecordedRequest &request : fake.requestsTo("GET", QStringLiteral("api/images"))) {
        if (testing::queryValue(request, QStringLiteral("offset")).toInt() > 0)
            ++pages;
    }
    return pages;
}

} // namespace

class AllPagesTest : public QObject {
    Q_OBJECT
private slots:
    void everyPageArrives()
    {
        FakeEngine fake;
        FakeCatalog catalog;
        // Three pages: the reload takes the first, then loadAllImages() asks at offsets pageSize
        // and pageSize * 2, where the last page holds only 5 photos. That makes the 2 counted
        // requests.
        catalog.photos = numberedPhotos(LibraryStore::pageSize * 2 + 5);
        catalog.install(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        await(store->reloadImages());
        QVERIFY(store->hasMoreImages());
        QVERIFY(await(store->loadAllImages()));
        QCOMPARE(store->images().size(), catalog.photos.size());
        QVERIFY(!store->hasMoreImages());
        QCOMPARE(pageRequests(fake), 2);
        // Nothing left: no request at all.
        QVERIFY(await(store->loadAllImages()));
        QCOMPARE(pageRequests(fake), 2);
    }

    void stopsAfterAFailedPage()
    {
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.photos = numberedPhotos(LibraryStore::pageSize * 3);
        // Only the third page fails. The reload brings page one, the loop brings page two and then
        // meets the failure, so two pages of photos stay in the store and two requests are
        // counted, one good and one failed.
        catalog.fails = [](const RecordedRequest &request) {
            return testing::queryValue(request, QStringLiteral("offset")).toInt() == LibraryStore::pageSize * 2;
        };
        catalog.install(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        await(store->reloadImages());
        QVERIFY(!await(store->loadAllImages()));
        QCOMPARE(store->images().size(), LibraryStore::pageSize * 2);
        QCOMPARE(pageRequests(fake), 2); // the failed page is not asked again and again
    }

    void waitsForAPageAlreadyLoading()
    {
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.photos = numberedPhotos(LibraryStore::pageSize + 3);
        catalog.install(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        await(store->reloadImages());
        // The delay is set only after the first reload is done, so it holds back just the second
        // page, long enough for loadAllImages() to find it under way.
        catalog.delay = [](const RecordedRequest &) { return 200ms; };
        store->loadMoreImages(); // under way when the loop starts
        QVERIFY(store->loadingMore());
        QVERIFY(await(store->loadAllImages()));
        QCOMPARE(store->images().size(), catalog.photos.size());
        // One request means the loop waited for the page already asked for instead of asking for
        // the same offset again.
        QCOMPARE(pageRequests(fake), 1);
    }

    void waitsForAReloadUnderWay()
    {
        FakeEngine fake;
        FakeCatalog catalog;
        catalog.photos = numberedPhotos(LibraryStore::pageSize + 3);
        catalog.install(fake);
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        catalog.delay = [](const RecordedRequest &) { return 100ms; };
        store->reloadImages(); // the first page is still out
        QVERIFY(await(store->loadAllImages()));
        QCOMPARE(store->images().size(), catalog.photos.size());
    }

    void onlyTheLatestSearchIsKept()
    {
        FakeEngine fake;
        AnswerGate oldAnswer;
        fake.on("GET", QStringLiteral("api/search"), [&oldAnswer](const RecordedRequest &request) {
            const QString words = testing::queryValue(request, QStringLiteral("q"));
            if (words == u"old")
                return FakeResponse::json(testing::imagesReply({testing::photo(1)})).heldBy(oldAnswer);
            return FakeResponse::json(testing::imagesReply({testing::photo(2)}));
        });
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        bool oldDone = false;
        // The lambda is kept in a variable because its coroutine reaches the captures through the
        // lambda object. A temporary would be gone at the first suspension, while oldDone is still
        // to be set.
        auto older = [&]() -> QCoro::Task<> {
            co_await store->search(QStringLiteral("old"));
            oldDone = true;
        };
        older();
        // The old search must have reached the engine before the new one starts, or the two could
        // go out in the other order.
        QVERIFY(fake.waitForRequests(1));
        await(store->search(QStringLiteral("new")));
        QCOMPARE(testing::idsOf(store->searchResults()), QList<qint64>{2});
        oldAnswer.open();
        // Only once the older search has ended does the second look at the results prove that its
        // late reply was dropped.
        QVERIFY(eventually([&] { return oldDone; }));
        QCOMPARE(testing::idsOf(store->searchResults()), QList<qint64>{2});
    }

    void aBlankSearchOvertakesOneUnderWay()
    {
        FakeEngine fake;
        fake.on("GET", QStringLiteral("api/search"),
                FakeResponse::json(testing::imagesReply({testing::photo(1)})).after(200ms));
        StoreFixture fixture(&fake);
        auto store = fixture.makeStore();
        bool done = false;
        auto words = [&]() -> QCoro::Task<> {
            co_await store->search(QStringLiteral("red"));
            done = true;
        };
        words();
        await(store->search(QStringLiteral(" \t")));
        // The list is empty before the reply too, so the check has to wait until the search for
        // words has finished.
        QVERIFY(eventually([&] { return done; }));
        QVERIFY(store->searchResults().isEmpty());
    }
};

KORIMBEL_TEST_GUILESS_MAIN(AllPagesTest)
#include "tst_allpages.moc"
