// A photo list that cannot be loaded shows as a failure, never as an empty library: in the content
// area with its reason and "Try Again", on the message line and in the session log; it is loaded
// again by itself once the engine answers; a first page on its way shows "Loading…".

#include "ShellFixture.h"
#include "store/LibraryLists.h"
#include "store/PhotoCatalog.h"
#include "store/SupervisorFixture.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include "app/ContentView.h"
#include "app/MainContent.h"
#include "store/LibraryStore.h"
#include "views/common/EmptyStateView.h"

#include <QPushButton>
#include <QSignalSpy>

using namespace testing;
using namespace std::chrono_literals;
using Page = MainContent::Page;

namespace {

// The reply of a list cut off in its middle, as a dropped connection or a full disk leaves it.
const QByteArray damagedImages = "{\"count\": 3, \"images\": [{\"id\": 1, \"path\": \"/photos/1.jp";

struct ListRig {
    FakeEngine fake;
    SupervisorFixture env{fake};
    std::unique_ptr<LibraryStore> store;
    FakeCatalog catalog;
    RecordingConnection connection;
    std::unique_ptr<ContentView> view;
    std::unique_ptr<MainContent> content;

    explicit ListRig(bool monitorHealth = false)
    {
        env.store.monitorHealth = monitorHealth;
        store = env.makeStore();
        catalog.photos = ratedPhotos(3);
        catalog.install(fake);
        fake.on("GET", QStringLiteral("api/collections"), FakeResponse::json(collectionsReply({})));
        view = std::make_unique<ContentView>(store.get(), connection.make());
        content = std::make_unique<MainContent>(store.get(), view.get());
    }

    ~ListRig()
    {
        content.reset();
        view.reset();
        store.reset();
        fake.waitForQuiet();
    }

    void damageTheImages()
    {
        fake.on("GET", QStringLiteral("api/images"), FakeResponse::raw(damagedImages));
    }

    EmptyStateView *shownState() const { return content->pageAs<EmptyStateView>(); }

    int imageReads() const { return fake.count("GET", QStringLiteral("api/images")); }
    int logged(const QString &text) { return int(env.store.logLines().filter(text).size()); }
};

const QString failurePrefix = QStringLiteral("Couldn't load the photos: ");

} // namespace

class PhotoListFailureTest : public QObject {
    Q_OBJECT
private slots:
    void aDamagedReplyShowsTheFailureAndTryAgain()
    {
        ListRig r;
        r.damageTheImages();
        await(r.store->connect());
        QCOMPARE(r.content->page(), Page::listFailure);
        EmptyStateView *failure = r.shownState();
        QVERIFY(failure);
        QCOMPARE(failure->title(), QStringLiteral("Couldn't load the photos."));
        QVERIFY2(failure->description().startsWith(QStringLiteral("The engine's reply couldn't be read")),
                 qPrintable(failure->description()));
        QVERIFY(failure->action());
        QCOMPARE(failure->action()->text(), QStringLiteral("Try Again"));
        // Reported as other failures are: on the message line and in the session log.
        QCOMPARE(r.store->lastMessage(), std::optional<QString>(failurePrefix + failure->description()));
        QCOMPARE(r.logged(QStringLiteral("library: ") + failurePrefix), 1);
        // Nothing of it looks like an empty library.
        QVERIFY(r.store->images().isEmpty());
        QCOMPARE(r.store->stats(), CollectionStats{});
        QVERIFY(!r.store->hasMoreImages());

        // Try Again, with the engine answering properly now: the photos and no failure any more.
        r.catalog.install(r.fake);
        failure->action()->click();
        QVERIFY(eventually([&] { return r.content->page() == Page::reviewer; }));
        QCOMPARE(r.store->images().size(), 3);
        QCOMPARE(r.store->imagesLoadError(), std::nullopt);
        QCOMPARE(r.store->lastMessage(), std::nullopt); // the failure's report went with it
    }

    void tryingAgainInVainSaysSoAgain()
    {
        ListRig r;
        r.damageTheImages();
        await(r.store->connect());
        QCOMPARE(r.content->page(), Page::listFailure);
        r.store->closeLastMessage(); // the user closed the message
        r.shownState()->action()->click();
        QCOMPARE(r.content->page(), Page::listLoading); // the user asked: the attempt shows
        QVERIFY(eventually([&] { return r.content->page() == Page::listFailure; }));
        QVERIFY(r.store->lastMessage().value_or(QString()).startsWith(failurePrefix));
        QCOMPARE(r.logged(QStringLiteral("library: ") + failurePrefix), 2);
    }

    // The health monitor's checks find the engine answering: the failed list is read again, at
    // most once per check and without a new report while it keeps failing, until it comes.
    void theListLoadsByItselfOnceTheEngineAnswers()
    {
        ListRig r(true);
        r.damageTheImages();
        QSignalSpy answered(r.store.get(), &LibraryStore::engineAnswered);
        await(r.store->connect());
        QCOMPARE(r.content->page(), Page::listFailure);
        const qsizetype answersAtFailure = answered.size();
        const int readsAtFailure = r.imageReads();
        QVERIFY(eventually([&] { return r.imageReads() >= readsAtFailure + 3; }));
        // One read per answer at most (one answer may have come just before the count was taken).
        QVERIFY(r.imageReads() - readsAtFailure <= answered.size() - answersAtFailure + 1);
        QCOMPARE(r.content->page(), Page::listFailure); // no "Loading…" flicker between attempts
        QCOMPARE(r.logged(QStringLiteral("library: ") + failurePrefix), 1);

        r.catalog.install(r.fake);
        QVERIFY(eventually([&] { return r.content->page() == Page::reviewer; }));
        QCOMPARE(r.store->images().size(), 3);
        QCOMPARE(r.store->lastMessage(), std::nullopt);
        // Loaded: the checks ask for nothing more.
        const int reads = r.imageReads();
        const int checks = r.env.healthChecks;
        QVERIFY(eventually([&] { return r.env.healthChecks >= checks + 3; }));
        QCOMPARE(r.imageReads(), reads);
    }

    void failedListsOfTheSidebarAreSaidAndReadAgain()
    {
        ListRig r(true);
        r.fake.on("GET", QStringLiteral("api/albums"), FakeResponse::raw("{\"albums\": [{\"id\": 1"));
        await(r.store->connect());
        QVERIFY(r.store->lastMessage().value_or(QString()).startsWith(QStringLiteral("Couldn't load the albums: ")));
        QCOMPARE(r.logged(QStringLiteral("library: Couldn't load the albums: ")), 1);
        r.fake.on("GET", QStringLiteral("api/albums"), FakeResponse::json(albumsReply({album(1, QStringLiteral("Best"))})));
        QVERIFY(eventually([&] { return r.store->albums().size() == 1; }));
        QCOMPARE(r.store->lastMessage(), std::nullopt);
    }

    void aSlowFirstPageShowsLoadingNotTheEmptyState()
    {
        ListRig r;
        r.catalog.delay = [](const RecordedRequest &request) { return request.path == u"api/images" ? 400ms : 0ms; };
        QCoro::Task<> connecting = r.store->connect();
        QVERIFY(eventually([&] { return r.content->page() == Page::listLoading; }));
        QCOMPARE(r.shownState()->title(), QStringLiteral("Loading\u2026"));
        await(std::move(connecting));
        QCOMPARE(r.content->page(), Page::reviewer);
        QCOMPARE(r.store->images().size(), 3);

        // Another scope: the photos shown stay until its own arrive, as ever.
        r.store->selectCollection(4);
        QVERIFY(eventually([&] { return r.store->imagesPending(); }));
        QCOMPARE(r.content->page(), Page::reviewer);
        QVERIFY(eventually([&] { return !r.store->imagesPending(); }));
        // Its list is empty: now the empty state, not "Loading…".
        QCOMPARE(r.content->page(), Page::reviewer);
        QVERIFY(r.store->images().isEmpty());
    }
};

KORIMBEL_TEST_MAIN(PhotoListFailureTest)
#include "tst_photolistfailure.moc"
