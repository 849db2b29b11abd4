// The message line at the foot of the window shows the newest text or nothing: the store's messages
// and the window's notice, in the order they went up. A feature that answers its own earlier report
// takes down only that report, and no clear ever brings back an older text.

#include "ShellFixture.h"
#include "store/JobQueueScript.h"
#include "store/LibraryLists.h"
#include "store/PhotoCatalog.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include "app/ContentView.h"
#include "app/MessageLine.h"
#include "store/LibraryStore.h"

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

// A feature that reports its failure on the message line and takes that report down again once it
// succeeds.
struct ReportingFeature {
    QString failurePrefix;
    std::function<void(QueueFixture &)> fail;
    std::function<void(QueueFixture &)> succeed;
};

ReportingFeature featureNamed(const QString &name)
{
    const auto listFeature = [](const QString &what, const QString &route, const QJsonObject &fine,
                                std::function<QCoro::Task<>(LibraryStore &)> load) {
        return ReportingFeature{QStringLiteral("Couldn't load the %1: ").arg(what),
                       [route, load](QueueFixture &s) {
                           s.fake.on("GET", route, FakeResponse::raw(damagedListReply));
                           await(load(*s.store));
                       },
                       [route, fine, load](QueueFixture &s) {
                           s.fake.on("GET", route, FakeResponse::json(fine));
                           await(load(*s.store));
                       }};
    };
    if (name == u"unlock")
        return {QStringLiteral("Couldn't unlock: "),
                [](QueueFixture &s) {
                    s.fake.on("POST", QStringLiteral("api/collections/4/unlock"),
                              FakeResponse::raw(R"({"error":"Wrong password."})", 403));
                    await(s.store->unlockCollection(4, QStringLiteral("nope")));
                },
                [](QueueFixture &s) {
                    s.fake.on("POST", QStringLiteral("api/collections/4/unlock"), FakeResponse::empty(204));
                    QVERIFY(await(s.store->unlockCollection(4, QStringLiteral("secret"))));
                }};
    if (name == u"relock")
        return {QStringLiteral("Couldn't re-lock the collection: "),
                [](QueueFixture &s) {
                    s.store->setUnlockedCollections({4});
                    s.fake.on("POST", QStringLiteral("api/collections/4/relock"),
                              FakeResponse::raw(R"({"error":"The engine is busy."})", 503));
                    await(s.store->relockCollection(4));
                },
                [](QueueFixture &s) {
                    s.fake.on("POST", QStringLiteral("api/collections/4/relock"), FakeResponse::empty(204));
                    await(s.store->relockCollection(4));
                }};
    if (name == u"photos")
        return listFeature(QStringLiteral("photos"), QStringLiteral("api/images"), imagesReply({}),
                           [](LibraryStore &store) { return store.reloadImages(); });
    if (name == u"albums")
        return listFeature(QStringLiteral("albums"), QStringLiteral("api/albums"), albumsReply({}),
                           [](LibraryStore &store) { return store.reloadAlbums(); });
    if (name == u"smart collections")
        return listFeature(QStringLiteral("smart collections"), QStringLiteral("api/smart-collections"),
                           smartCollectionsReply({}), [](LibraryStore &store) { return store.reloadSmartCollections(); });
    return listFeature(QStringLiteral("bookmarks"), QStringLiteral("api/bookmarks"),
                       QJsonObject{{QStringLiteral("group"), QString()}, {QStringLiteral("photo"), QString()}},
                       [](LibraryStore &store) { return store.loadBookmarks(); });
}

// A store on a fake engine with a locked collection 4, a window state and its message line.
struct LineRig : QueueFixture {
    RecordingConnection connection;
    std::unique_ptr<ContentView> view;
    std::unique_ptr<MessageLine> line;

    LineRig()
    {
        PhotoCollection locked = testing::collection(4);
        locked.locked = true;
        fake.on("GET", QStringLiteral("api/collections"), FakeResponse::json(collectionsReply({locked})));
        fake.on("GET", QStringLiteral("api/images"), FakeResponse::json(imagesReply({})));
        view = std::make_unique<ContentView>(store.get(), connection.make());
        line = std::make_unique<MessageLine>(store.get(), view.get());
    }

    QString shown() const { return shownText(*line); }
};

void addFeatureRows()
{
    QTest::addColumn<QString>("feature");
    for (const char *name : {"unlock", "relock", "photos", "albums", "smart collections", "bookmarks"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

} // namespace

class MessageLineTest : public QObject {
    Q_OBJECT
private slots:
    // The issue's walk: "Moved 12 to Trash." as the window's notice, "Restored 2 photos.", then a
    // feature's failure and its success: the line is left empty, never showing the notice again.
    void answeringAReportBringsNothingBack_data() { addFeatureRows(); }
    void answeringAReportBringsNothingBack()
    {
        QFETCH(QString, feature);
        const ReportingFeature f = featureNamed(feature);
        LineRig s;
        s.view->setBanner(QStringLiteral("Moved 12 to Trash."));
        QCOMPARE(s.shown(), QStringLiteral("notice: Moved 12 to Trash."));
        s.store->setLastMessage(QStringLiteral("Restored 2 photos."));
        QCOMPARE(s.shown(), QStringLiteral("Restored 2 photos."));
        f.fail(s);
        QVERIFY2(s.shown().startsWith(f.failurePrefix), qPrintable(s.shown()));
        f.succeed(s);
        QCOMPARE(s.shown(), QStringLiteral("(nothing)"));
    }

    // A text that went up after the report stays when the feature succeeds: the success answers
    // the report only, whoever wrote the newer text and whatever it says.
    void aNewerTextOutlivesTheAnswer_data() { addFeatureRows(); }
    void aNewerTextOutlivesTheAnswer()
    {
        QFETCH(QString, feature);
        const ReportingFeature f = featureNamed(feature);
        LineRig s;
        f.fail(s);
        QVERIFY2(s.shown().startsWith(f.failurePrefix), qPrintable(s.shown()));
        // A newer text that happens to start as the report does.
        const QString newer = f.failurePrefix + QStringLiteral("said again by someone else.");
        s.store->setLastMessage(newer);
        f.succeed(s);
        QCOMPARE(s.shown(), newer);

        // A notice newer than the report is what the line shows, before and after the answer.
        f.fail(s);
        s.view->setBanner(QStringLiteral("Moved 3 to Trash."));
        QCOMPARE(s.shown(), QStringLiteral("notice: Moved 3 to Trash."));
        f.succeed(s);
        QCOMPARE(s.shown(), QStringLiteral("notice: Moved 3 to Trash."));
    }

    // The user closing the message leaves the line empty: the notice under it is older.
    void closingTheMessageLeavesNothing()
    {
        LineRig s;
        s.view->setBanner(QStringLiteral("Moved 2 to Trash."));
        s.store->setLastMessage(QStringLiteral("Couldn't save decision: offline"));
        QCOMPARE(s.shown(), QStringLiteral("Couldn't save decision: offline"));
        QCOMPARE(s.line->messageLabel()->toolTip(), QStringLiteral("Couldn't save decision: offline"));
        s.line->closeButton()->click();
        QVERIFY(!s.store->lastMessage());
        QCOMPARE(s.shown(), QStringLiteral("(nothing)"));
        // The same notice put up again is new, and shown.
        s.view->setBanner(QStringLiteral("Moved 2 to Trash."));
        QCOMPARE(s.shown(), QStringLiteral("notice: Moved 2 to Trash."));
        // So is the same message put up again over it.
        s.store->setLastMessage(QStringLiteral("Couldn't save decision: offline"));
        s.view->setBanner(QStringLiteral("Moved 2 to Trash."));
        s.store->setLastMessage(QStringLiteral("Couldn't save decision: offline"));
        QCOMPARE(s.shown(), QStringLiteral("Couldn't save decision: offline"));
    }

    // A notice taken down by its own run (the trash run ends when the scope changes) leaves nothing:
    // the message it had covered is older.
    void aNoticeTakenDownLeavesNothing()
    {
        LineRig s;
        s.store->setLastMessage(QStringLiteral("Couldn't save decision: offline"));
        s.view->setBanner(QStringLiteral("Loading the rest of the photos…"));
        QCOMPARE(s.shown(), QStringLiteral("notice: Loading the rest of the photos…"));
        s.view->setBanner(std::nullopt);
        QCOMPARE(s.shown(), QStringLiteral("(nothing)"));
    }
};

KORIMBEL_TEST_MAIN(MessageLineTest)
#include "tst_messageline.moc"
