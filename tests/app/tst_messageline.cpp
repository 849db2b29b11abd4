// The message line at the foot of the window shows the newest text or nothing: the store's messages
// and the window's notice, in the order they went up. Every action that reports a failure takes it
// down again when it later succeeds (or puts up what its success says), only while it is still the
// newest text: another action's text stays, and no clear ever brings back an older text.

#include "ShellFixture.h"
#include "store/JobQueueScript.h"
#include "store/LibraryLists.h"
#include "store/PhotoCatalog.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include "app/ContentView.h"
#include "app/MessageLine.h"
#include "engine/MemoryKeychain.h"
#include "engine/models/LearnSummary.h"
#include "store/LibraryStore.h"
#include "store/MessageBoard.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/library/ExportSheet.h"
#include "views/sidebar/ImportSheet.h"
#include "views/sidebar/SidebarImport.h"

#include <QLabel>
#include <QToolButton>

#include <functional>

using namespace testing;

namespace {

// The reply of a list cut off in its middle.
const QByteArray damagedListReply = "{\"items\": [{\"id\": 1";

// What the line shows: the message, the notice, or nothing.
QString shownText(const MessageLine &line)
{
    if (line.isHidden())
        return QStringLiteral("(nothing)");
    if (line.showsMessage())
        return line.messageLabel()->fullText();
    if (line.showsNotice())
        return QStringLiteral("notice: ") + line.noticeLabel()->fullText();
    return QStringLiteral("(an empty line)");
}

// A store on a fake engine with a locked collection 4, a window state and its message line.
struct LineRig : QueueFixture {
    RecordingConnection connection;
    std::unique_ptr<ContentView> view;
    std::unique_ptr<MessageLine> line;

    LineRig() : QueueFixture([](LibraryStore::Services &services) { services.keychain = std::make_shared<MemoryKeychain>(); })
    {
        fixture.defaults->setValue(QStringLiteral("publishServerURL"), QStringLiteral("https://publish.example.test/"));
        PhotoCollection locked = testing::collection(4);
        locked.locked = true;
        fake.on("GET", QStringLiteral("api/collections"), FakeResponse::json(collectionsReply({locked})));
        fake.on("GET", QStringLiteral("api/images"), FakeResponse::json(imagesReply({})));
        view = std::make_unique<ContentView>(store.get(), connection.make());
        line = std::make_unique<MessageLine>(store.get(), view.get());
    }

    QString shown() const { return shownText(*line); }
};

// What an action does to the message line: a failure, and a success that takes that failure down,
// saying nothing (`successText` none) or what it did.
struct ReportingFeature {
    MessageBoard::Action action;
    QString failurePrefix;
    std::function<void(LineRig &)> fail;
    std::function<void(LineRig &)> succeed;
    std::optional<QString> successText;
};

// The engine answers `route` with job 7 of `kind`, and ends it done.
void jobRuns(LineRig &s, const QByteArray &method, const QString &route, const QString &kind)
{
    s.fake.on(method, route, FakeResponse::json(wire::encodeObject(testing::job(7, QStringLiteral("queued"), kind))));
    const Job ended = testing::job(7, QStringLiteral("done"), kind);
    s.queue.replies = {queueReply({ended})};
    s.fake.on("GET", QStringLiteral("api/jobs/7"), FakeResponse::json(wire::encodeObject(ended)));
}

QCoro::Task<QList<qint64>> photoOne()
{
    co_return QList<qint64>{1};
}

// Runs the export sheet into `folder` until it closes.
void exportInto(LineRig &s, const QString &folder)
{
    bool closed = false;
    ExportSheet sheet(*s.store, QStringLiteral("Trip"), photoOne, [&closed] { closed = true; });
    sheet.setFolderChooser([folder](const QString &, const QString &) { return std::optional<QString>(folder); });
    sheet.chooseFolder();
    sheet.startExport();
    QVERIFY(eventually([&] { return closed; }));
}

ReportingFeature featureNamed(const QString &name)
{
    using Action = MessageBoard::Action;
    const auto listFeature = [](Action action, const QString &what, const QString &route, const QJsonObject &fine,
                                std::function<QCoro::Task<>(LibraryStore &)> load) {
        return ReportingFeature{action, QStringLiteral("Couldn't load the %1: ").arg(what),
                       [route, load](LineRig &s) {
                           s.fake.on("GET", route, FakeResponse::raw(damagedListReply));
                           await(load(*s.store));
                       },
                       [route, fine, load](LineRig &s) {
                           s.fake.on("GET", route, FakeResponse::json(fine));
                           await(load(*s.store));
                       },
                       std::nullopt};
    };
    const auto refused = FakeResponse::error(QStringLiteral("busy"), 500);
    if (name == u"unlock")
        return {Action::unlock, QStringLiteral("Couldn't unlock: "),
                [](LineRig &s) {
                    s.fake.on("POST", QStringLiteral("api/collections/4/unlock"),
                              FakeResponse::raw(R"({"error":"Wrong password."})", 403));
                    await(s.store->unlockCollection(4, QStringLiteral("nope")));
                },
                [](LineRig &s) {
                    s.fake.on("POST", QStringLiteral("api/collections/4/unlock"), FakeResponse::empty(204));
                    QVERIFY(await(s.store->unlockCollection(4, QStringLiteral("secret"))));
                },
                std::nullopt};
    if (name == u"relock")
        return {Action::relock, QStringLiteral("Couldn't re-lock the collection: "),
                [](LineRig &s) {
                    s.store->setUnlockedCollections({4});
                    s.fake.on("POST", QStringLiteral("api/collections/4/relock"),
                              FakeResponse::raw(R"({"error":"The engine is busy."})", 503));
                    await(s.store->relockCollection(4));
                },
                [](LineRig &s) {
                    s.fake.on("POST", QStringLiteral("api/collections/4/relock"), FakeResponse::empty(204));
                    await(s.store->relockCollection(4));
                },
                std::nullopt};
    if (name == u"photos")
        return listFeature(Action::photosList, QStringLiteral("photos"), QStringLiteral("api/images"), imagesReply({}),
                           [](LibraryStore &store) { return store.reloadImages(); });
    if (name == u"albums")
        return listFeature(Action::albumsList, QStringLiteral("albums"), QStringLiteral("api/albums"), albumsReply({}),
                           [](LibraryStore &store) { return store.reloadAlbums(); });
    if (name == u"smart collections")
        return listFeature(Action::smartCollectionsList, QStringLiteral("smart collections"),
                           QStringLiteral("api/smart-collections"), smartCollectionsReply({}),
                           [](LibraryStore &store) { return store.reloadSmartCollections(); });
    if (name == u"bookmarks")
        return listFeature(Action::bookmarksList, QStringLiteral("bookmarks"), QStringLiteral("api/bookmarks"),
                           QJsonObject{{QStringLiteral("group"), QString()}, {QStringLiteral("photo"), QString()}},
                           [](LibraryStore &store) { return store.loadBookmarks(); });
    if (name == u"export")
        return {Action::exportPhotos, QStringLiteral("Export failed to start: "),
                [](LineRig &s) { exportInto(s, s.fixture.dir.filePath(QStringLiteral("not there"))); },
                [](LineRig &s) {
                    jobRuns(s, "POST", QStringLiteral("api/export"), QStringLiteral("export"));
                    exportInto(s, s.fixture.dir.path());
                },
                std::nullopt};
    if (name == u"publish")
        return {Action::publish, QStringLiteral("Publish failed: "),
                [refused](LineRig &s) {
                    s.fake.on("POST", QStringLiteral("api/web-publish"), refused);
                    QVERIFY(!await(s.store->publish({1}, QStringLiteral("trip"), QStringLiteral("Trip"), false, QString(),
                                                    false, QString())));
                },
                [](LineRig &s) {
                    jobRuns(s, "POST", QStringLiteral("api/web-publish"), QStringLiteral("publish"));
                    Job ended = testing::job(7, QStringLiteral("done"), QStringLiteral("publish"));
                    ended.result = QStringLiteral("https://trip.example.test/");
                    s.fake.on("GET", QStringLiteral("api/jobs/7"), FakeResponse::json(wire::encodeObject(ended)));
                    QVERIFY(await(s.store->publish({1}, QStringLiteral("trip"), QStringLiteral("Trip"), false, QString(),
                                                   false, QString())));
                },
                std::nullopt};
    if (name == u"back up")
        return {Action::backup, QStringLiteral("Backup failed: "),
                [](LineRig &s) {
                    await(s.store->backup(LibraryStore::BackupScope::files({1}), QStringLiteral("Trip"),
                                          LibraryStore::BackupMode::cached,
                                          s.fixture.dir.filePath(QStringLiteral("not there")), {}));
                },
                [](LineRig &s) {
                    jobRuns(s, "POST", QStringLiteral("api/export"), QStringLiteral("export"));
                    await(s.store->backup(LibraryStore::BackupScope::files({1}), QStringLiteral("Trip"),
                                          LibraryStore::BackupMode::cached, s.fixture.dir.path(), {}));
                },
                QStringLiteral("Backed up cached copies of \u201CTrip\u201D.")};
    if (name == u"import")
        return {Action::importFolder, QStringLiteral("Import failed to start: "),
                [refused](LineRig &s) {
                    s.fake.on("POST", QStringLiteral("api/sources"), refused);
                    await(SidebarImport::importTask(s.store.get(), s.fixture.dir.path(), ImportChoices{}));
                },
                [](LineRig &s) {
                    jobRuns(s, "POST", QStringLiteral("api/sources"), QStringLiteral("import"));
                    await(SidebarImport::importTask(s.store.get(), s.fixture.dir.path(), ImportChoices{}));
                },
                std::nullopt};
    if (name == u"lock")
        return {Action::lock, QStringLiteral("Couldn't lock the collection: "),
                [refused](LineRig &s) {
                    s.fake.on("POST", QStringLiteral("api/collections/5/lock"), refused);
                    await(s.store->lockCollection(5, QStringLiteral("secret")));
                },
                [](LineRig &s) {
                    jobRuns(s, "POST", QStringLiteral("api/collections/5/lock"), QStringLiteral("lock"));
                    await(s.store->lockCollection(5, QStringLiteral("secret")));
                },
                std::nullopt};
    if (name == u"decision")
        return {Action::decision, QStringLiteral("Couldn't save decision: "),
                [refused](LineRig &s) {
                    s.fake.on("PUT", QStringLiteral("api/images/1/decision"), refused);
                    await(s.store->setDecision(1, QStringLiteral("keep"), 0));
                },
                [](LineRig &s) {
                    ImageItem kept = testing::photo(1);
                    kept.userDecision = QStringLiteral("keep");
                    s.fake.on("PUT", QStringLiteral("api/images/1/decision"), FakeResponse::json(wire::encodeObject(kept)));
                    await(s.store->setDecision(1, QStringLiteral("keep"), 0));
                },
                std::nullopt};
    if (name == u"learn")
        return {Action::learn, QStringLiteral("Learn failed: "),
                [refused](LineRig &s) {
                    s.fake.on("POST", QStringLiteral("api/learn"), refused);
                    QVERIFY(!await(s.store->learnFromDecisions()));
                },
                [](LineRig &s) {
                    s.fake.on("POST", QStringLiteral("api/learn"), FakeResponse::json(wire::encodeObject(LearnSummary{})));
                    QVERIFY(await(s.store->learnFromDecisions()));
                },
                std::nullopt};
    if (name == u"create album")
        return {Action::createAlbum, QStringLiteral("Couldn't create album: "),
                [refused](LineRig &s) {
                    s.fake.on("POST", QStringLiteral("api/albums"), refused);
                    await(s.store->createAlbum(QStringLiteral("Trip"), std::optional<qint64>()));
                },
                [](LineRig &s) {
                    s.fake.on("POST", QStringLiteral("api/albums"), FakeResponse::json(QJsonObject{{"id", 0}}));
                    await(s.store->createAlbum(QStringLiteral("Trip"), std::optional<qint64>()));
                },
                std::nullopt};
    if (name == u"rename collection")
        return {Action::renameCollection, QStringLiteral("Couldn't rename collection: "),
                [refused](LineRig &s) {
                    s.fake.on("PUT", QStringLiteral("api/collections/4"), refused);
                    await(s.store->renameCollection(4, QStringLiteral("Trip")));
                },
                [](LineRig &s) {
                    s.fake.on("PUT", QStringLiteral("api/collections/4"), FakeResponse::empty(204));
                    await(s.store->renameCollection(4, QStringLiteral("Trip")));
                },
                std::nullopt};
    Q_ASSERT(name == u"save smart collection");
    return {Action::saveSmartCollection, QStringLiteral("Couldn't save smart collection: "),
            [refused](LineRig &s) {
                s.fake.on("POST", QStringLiteral("api/smart-collections"), refused);
                s.view->setSmartNameDraft(QStringLiteral("Trip"));
                await(s.view->saveSmartCollection());
            },
            [](LineRig &s) {
                SmartCollection saved = testing::smart(3, QStringLiteral("Trip"));
                saved.search = QString();
                s.fake.on("POST", QStringLiteral("api/smart-collections"), FakeResponse::json(wire::encodeObject(saved)));
                s.view->setSmartNameDraft(QStringLiteral("Trip"));
                await(s.view->saveSmartCollection());
            },
            std::nullopt};
}

// The action put up its failure, as the feature's own.
void failed(const ReportingFeature &f, const MessageBoard &board, const QString &shown)
{
    QVERIFY2(shown.startsWith(f.failurePrefix), qPrintable(shown));
    QCOMPARE(board.action(), std::optional<MessageBoard::Action>(f.action));
}

enum class Sign { warning, success };

// The sign beside the message: a warning for a problem, a check mark for a success.
bool signShows(const MessageLine &line, Sign sign)
{
    const bool success = sign == Sign::success;
    const QPixmap expected =
        SystemSymbol::pixmap(success ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill"),
                             14, success ? SystemColor::green() : SystemColor::orange(), line.devicePixelRatioF());
    for (const QLabel *label : line.findChildren<QLabel *>()) {
        if (!label->pixmap().isNull())
            return label->isVisible() && label->pixmap().toImage() == expected.toImage();
    }
    return false;
}

// Another action than the feature's: its text is not the feature's to take down.
MessageBoard::Action anotherThan(MessageBoard::Action action)
{
    return action == MessageBoard::Action::restore ? MessageBoard::Action::decision : MessageBoard::Action::restore;
}

void addFeatureRows()
{
    QTest::addColumn<QString>("feature");
    for (const char *name : {"unlock", "relock", "photos", "albums", "smart collections", "bookmarks", "export", "publish",
                             "back up", "import", "lock", "decision", "learn", "create album", "rename collection",
                             "save smart collection"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

} // namespace

class MessageLineTest : public QObject {
    Q_OBJECT
private slots:
    // "Moved 12 to Trash." as the window's notice, "Restored 2 photos.", then an action's failure
    // and its success: the line is left empty (or says what the success did), never showing the
    // notice again.
    void aSuccessTakesItsFailureDown_data() { addFeatureRows(); }
    void aSuccessTakesItsFailureDown()
    {
        QFETCH(QString, feature);
        const ReportingFeature f = featureNamed(feature);
        LineRig s;
        s.view->setBanner(QStringLiteral("Moved 12 to Trash."));
        QCOMPARE(s.shown(), QStringLiteral("notice: Moved 12 to Trash."));
        s.store->report(MessageBoard::Action::restore, QStringLiteral("Restored 2 photos."));
        QCOMPARE(s.shown(), QStringLiteral("Restored 2 photos."));
        f.fail(s);
        failed(f, s.store->messages(), s.shown());
        QVERIFY(signShows(*s.line, Sign::warning));
        f.succeed(s);
        QCOMPARE(s.shown(), f.successText.value_or(QStringLiteral("(nothing)")));
        // What a success says is said as a success, without the warning sign.
        if (f.successText)
            QVERIFY(signShows(*s.line, Sign::success));
        // Failing again, and succeeding again: the rule holds every time.
        f.fail(s);
        failed(f, s.store->messages(), s.shown());
        f.succeed(s);
        QCOMPARE(s.shown(), f.successText.value_or(QStringLiteral("(nothing)")));
    }

    // An album made from photos says so as a success: no warning sign beside it.
    void aCreatedAlbumIsSaidAsASuccess()
    {
        LineRig s;
        s.fake.on("POST", QStringLiteral("api/albums"), FakeResponse::json(QJsonObject{{"id", 5}}));
        s.fake.onPrefix("POST", QStringLiteral("api/albums/5"),
                        [](const RecordedRequest &) { return FakeResponse::json(QJsonObject{{"added", 3}}); });
        s.fake.on("GET", QStringLiteral("api/albums"), FakeResponse::json(albumsReply({testing::album(5, QStringLiteral("Beach day"))})));
        await(s.store->createAlbum(QStringLiteral("Beach day"), QList<qint64>{1, 2, 3}));
        QCOMPARE(s.shown(), QStringLiteral("Created \u201CBeach day\u201D with 3 photos."));
        QVERIFY(signShows(*s.line, Sign::success));
    }

    // A text of another action that went up after the failure stays when the action succeeds,
    // whatever it says; so does a newer notice. (A success that says what it did is the newest
    // text of all.)
    void aNewerTextOutlivesTheSuccess_data() { addFeatureRows(); }
    void aNewerTextOutlivesTheSuccess()
    {
        QFETCH(QString, feature);
        const ReportingFeature f = featureNamed(feature);
        LineRig s;
        f.fail(s);
        failed(f, s.store->messages(), s.shown());
        // A newer text that happens to start as the failure does.
        const QString newer = f.failurePrefix + QStringLiteral("said again by someone else.");
        s.store->report(anotherThan(f.action), newer);
        f.succeed(s);
        QCOMPARE(s.shown(), f.successText.value_or(newer));

        // A notice newer than the failure is what the line shows, before and after the success.
        f.fail(s);
        s.view->setBanner(QStringLiteral("Moved 3 to Trash."));
        QCOMPARE(s.shown(), QStringLiteral("notice: Moved 3 to Trash."));
        f.succeed(s);
        QCOMPARE(s.shown(), f.successText.value_or(QStringLiteral("notice: Moved 3 to Trash.")));
    }

    // What a success said is about what the user was looking at: it goes when that changes (another
    // scope, a collection opened or closed again). A problem stays.
    void aSuccessTextGoesWhenWhatIsShownChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a collection picked") << QStringLiteral("collection");
        QTest::newRow("an album picked") << QStringLiteral("album");
        QTest::newRow("a collection opened") << QStringLiteral("opened");
        QTest::newRow("a collection closed again") << QStringLiteral("closed");
        QTest::newRow("the duplicate review") << QStringLiteral("duplicates");
    }
    void aSuccessTextGoesWhenWhatIsShownChanges()
    {
        QFETCH(QString, change);
        LineRig s;
        s.store->setUnlockedCollections({4});
        const auto changeIt = [&] {
            if (change == u"collection")
                s.store->setSelectedCollectionID(s.store->selectedCollectionID() ? std::nullopt : std::optional<qint64>(4));
            else if (change == u"album")
                s.store->setSelectedAlbumID(s.store->selectedAlbumID() ? std::nullopt : std::optional<qint64>(9));
            else if (change == u"opened")
                s.store->setUnlockedCollections(s.store->unlockedCollections() | QSet<qint64>{5});
            else if (change == u"closed")
                s.store->setUnlockedCollections({});
            else
                s.store->setDuplicatesActive(!s.store->duplicatesActive());
        };
        s.store->reportDone(MessageBoard::Action::restore, QStringLiteral("Restored 1 photo."));
        QCOMPARE(s.shown(), QStringLiteral("Restored 1 photo."));
        changeIt();
        QCOMPARE(s.shown(), QStringLiteral("(nothing)"));

        const QString problem = QStringLiteral("Couldn't save decision: Engine returned HTTP 404");
        s.store->report(MessageBoard::Action::decision, problem);
        changeIt();
        QCOMPARE(s.shown(), problem);
    }

    // The user closing the message leaves the line empty: the notice under it is older.
    void closingTheMessageLeavesNothing()
    {
        LineRig s;
        s.view->setBanner(QStringLiteral("Moved 2 to Trash."));
        s.store->report(MessageBoard::Action::decision, QStringLiteral("Couldn't save decision: offline"));
        QCOMPARE(s.shown(), QStringLiteral("Couldn't save decision: offline"));
        QCOMPARE(s.line->messageLabel()->toolTip(), QStringLiteral("Couldn't save decision: offline"));
        s.line->closeButton()->click();
        QVERIFY(!s.store->lastMessage());
        QCOMPARE(s.shown(), QStringLiteral("(nothing)"));
        // The same notice put up again is new, and shown.
        s.view->setBanner(QStringLiteral("Moved 2 to Trash."));
        QCOMPARE(s.shown(), QStringLiteral("notice: Moved 2 to Trash."));
        // So is the same message put up again over it.
        s.store->report(MessageBoard::Action::decision, QStringLiteral("Couldn't save decision: offline"));
        s.view->setBanner(QStringLiteral("Moved 2 to Trash."));
        s.store->report(MessageBoard::Action::decision, QStringLiteral("Couldn't save decision: offline"));
        QCOMPARE(s.shown(), QStringLiteral("Couldn't save decision: offline"));
    }

    // A notice taken down by its own run (the trash run ends when the scope changes) leaves nothing:
    // the message it had covered is older.
    void aNoticeTakenDownLeavesNothing()
    {
        LineRig s;
        s.store->report(MessageBoard::Action::decision, QStringLiteral("Couldn't save decision: offline"));
        s.view->setBanner(QStringLiteral("Loading the rest of the photos…"));
        QCOMPARE(s.shown(), QStringLiteral("notice: Loading the rest of the photos…"));
        s.view->setBanner(std::nullopt);
        QCOMPARE(s.shown(), QStringLiteral("(nothing)"));
    }
};

KORIMBEL_TEST_MAIN(MessageLineTest)
#include "tst_messageline.moc"
