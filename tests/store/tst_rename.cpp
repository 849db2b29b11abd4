// Renaming the open library and saving it elsewhere.
#include "SupervisorFixture.h"

#include "engine/models/EngineSettings.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include <QSignalSpy>

using namespace std::chrono_literals;
using testing::await;
using testing::StoreFixture;
using testing::SupervisorFixture;

namespace {

// The engine's document: values a user changed and a key this program does not know.
QJsonObject engineDocument(const QString &name)
{
    EngineSettings settings = EngineSettings::placeholder();
    settings.name = name;
    settings.backupEnabled = true;
    settings.backupDir = QStringLiteral("/backups");
    settings.backupKeep = 3;
    settings.theme = QStringLiteral("birds");
    settings.checks.noise = false;
    // Encoded first, because the extra key has no field in EngineSettings and can only be added to
    // the JSON. A save that went through the struct alone would lose it.
    QJsonObject document = wire::encodeObject(settings);
    document.insert(QStringLiteral("watermark"), QStringLiteral("on"));
    return document;
}

// The engine keeps what it is sent and answers with it.
void serveSettings(FakeEngine &engine, const QJsonObject &document)
{
    // Reads keep giving this starting document; the new values come back only in the reply to the
    // PUT.
    engine.on("GET", QStringLiteral("api/settings"), FakeResponse::json(document));
    engine.on("PUT", QStringLiteral("api/settings"),
              [](const RecordedRequest &request) { return FakeResponse::json(request.json()); });
}

// fromLocalFile only builds the address and needs no file on disk. With no local name set, the
// library is shown as "Birds", after the file.
const QUrl library = QUrl::fromLocalFile(QStringLiteral("/libs/Birds.korimbel"));

} // namespace

class RenameTest : public QObject {
    Q_OBJECT
private slots:
    // ---- Renaming ----

    void withNoLibraryOpenNothingChanges()
    {
        FakeEngine engine;
        StoreFixture fixture(&engine);
        auto store = fixture.makeStore();
        // The replies are ready although none should be asked for, so a stray request would be
        // answered and recorded, not refused.
        serveSettings(engine, engineDocument(QStringLiteral("Birds")));
        await(store->renameLibrary(QStringLiteral("Garden")));
        QVERIFY(engine.requests().isEmpty());
        QVERIFY(!fixture.defaults->contains(QStringLiteral("libraryNames")));
    }

    void bothNamesChangeAndTheRestOfTheDocumentStays_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("engineName");
        QTest::addColumn<QString>("shownName");
        QTest::newRow("plain") << "Garden" << "Garden" << "Garden";
        QTest::newRow("spaces and tabs trimmed") << " \tGarden  " << "Garden" << "Garden";
        // Two blanks trim to an empty name. The engine is sent that empty name, while the local
        // one, "Old name", is removed, so the display falls back to the file's "Birds".
        QTest::newRow("blank: the local name goes") << "  " << "" << "Birds";
    }

    void bothNamesChangeAndTheRestOfTheDocumentStays()
    {
        QFETCH(QString, name);
        QFETCH(QString, engineName);
        QFETCH(QString, shownName);
        // Declared before the fixture and the store, so it is destroyed after them; the fixture
        // holds its address.
        FakeEngine engine;
        StoreFixture fixture(&engine);
        auto store = fixture.makeStore();
        store->setCurrentLibrary(library);
        // Gives the blank row a local name to remove. Without it, "Birds" would show whether or
        // not the rename cleared anything.
        store->setLibraryName(QStringLiteral("Old name"), library);
        serveSettings(engine, engineDocument(QStringLiteral("Old name")));
        // Created after the library is set, so only status changes made by the rename itself are
        // counted.
        QSignalSpy status(store.get(), &LibraryStore::statusChanged);

        await(store->renameLibrary(name));
        QCOMPARE(store->libraryDisplayName(library), shownName);
        const auto puts = engine.requestsTo("PUT", QStringLiteral("api/settings"));
        QCOMPARE(puts.size(), 1);
        // Built like the served document with only the name replaced, so one comparison covers
        // every other value.
        QJsonObject expected = engineDocument(engineName);
        QCOMPARE(puts.first().json(), expected); // the engine's own values, the unknown key too
        // Checked first because the next lines dereference it.
        QVERIFY(store->engineSettings());
        QCOMPARE(store->engineSettings()->name, engineName);
        QCOMPARE(store->engineSettings()->theme, QStringLiteral("birds"));
        QCOMPARE(status.count(), 0);
        QCOMPARE(store->lastMessage(), std::nullopt);
    }

    // When the engine's settings can't be read, a stored copy or defaults would overwrite whatever
    // changed since: only the local name changes.
    void unreadableSettingsAreNeverOverwritten_data()
    {
        QTest::addColumn<FakeResponse>("read");
        QTest::addColumn<bool>("storedCopy");
        QTest::newRow("refused, nothing stored") << FakeResponse::error(QStringLiteral("busy"), 500) << false;
        QTest::newRow("refused, a copy stored") << FakeResponse::error(QStringLiteral("busy"), 500) << true;
        // The read succeeds, but the name is a number where text is expected, so it doesn't decode
        // and counts as unreadable.
        QTest::newRow("not a settings document") << FakeResponse::json(QJsonObject{{QStringLiteral("name"), 3}}) << true;
        QTest::newRow("engine unreachable") << FakeResponse::dropped() << true;
    }

    void unreadableSettingsAreNeverOverwritten()
    {
        QFETCH(FakeResponse, read);
        QFETCH(bool, storedCopy);
        FakeEngine engine;
        StoreFixture fixture(&engine);
        auto store = fixture.makeStore();
        store->setCurrentLibrary(library);
        // Serves as both the stored copy and the expected end state; it stays without a value in
        // the row that stores nothing.
        std::optional<EngineSettings> copy;
        if (storedCopy) {
            copy = EngineSettings::placeholder();
            copy->name = QStringLiteral("Birds");
            store->setEngineSettings(copy);
        }
        engine.on("GET", QStringLiteral("api/settings"), read);
        // A PUT would succeed and bring back the name "x", so a wrong save shows up in the count
        // and in the stored settings.
        engine.on("PUT", QStringLiteral("api/settings"), FakeResponse::json(engineDocument(QStringLiteral("x"))));

        await(store->renameLibrary(QStringLiteral("Garden")));
        QCOMPARE(store->libraryDisplayName(library), QStringLiteral("Garden"));
        QCOMPARE(engine.count("PUT", QStringLiteral("api/settings")), 0);
        // The stored copy keeps the name "Birds" too: it isn't renamed locally when the engine
        // wasn't.
        QCOMPARE(store->engineSettings(), copy);
        QCOMPARE(store->lastMessage(), std::nullopt);
    }

    void aRefusedSaveIsIgnored()
    {
        FakeEngine engine;
        StoreFixture fixture(&engine);
        auto store = fixture.makeStore();
        store->setCurrentLibrary(library);
        engine.on("GET", QStringLiteral("api/settings"), FakeResponse::json(engineDocument(QStringLiteral("Birds"))));
        // The read works, so the rename gets as far as saving and fails only there.
        engine.on("PUT", QStringLiteral("api/settings"), FakeResponse::error(QStringLiteral("read-only"), 500));
        await(store->renameLibrary(QStringLiteral("Garden")));
        // The local name doesn't depend on the engine's answer and isn't rolled back.
        QCOMPARE(store->libraryDisplayName(library), QStringLiteral("Garden"));
        // The document that was read isn't kept when saving it fails, so the store still has no
        // settings.
        QCOMPARE(store->engineSettings(), std::nullopt);
        QCOMPARE(store->lastMessage(), std::nullopt);
    }

    void aLibraryOpenedDuringTheReadKeepsItsEngineName()
    {
        FakeEngine engine;
        StoreFixture fixture(&engine);
        auto store = fixture.makeStore();
        store->setCurrentLibrary(library);
        // The delay holds the read open long enough for the test to switch libraries before the
        // reply arrives.
        engine.on("GET", QStringLiteral("api/settings"),
                  FakeResponse::json(engineDocument(QStringLiteral("Other"))).after(200ms));
        engine.on("PUT", QStringLiteral("api/settings"), FakeResponse::json(engineDocument(QStringLiteral("x"))));

        // A QCoro task starts running when it is called, so the read is already under way while
        // the test goes on.
        QCoro::Task<> rename = store->renameLibrary(QStringLiteral("Garden"));
        // Makes sure the read has reached the engine before the switch. Switching earlier would
        // test another case.
        QVERIFY(engine.waitForRequests(1));
        store->setCurrentLibrary(QUrl::fromLocalFile(QStringLiteral("/libs/Other.korimbel")));
        // The task can't be copied, so it is moved into await.
        await(std::move(rename));
        // The name belongs to the library that was open when the rename began, even though another
        // one is open now.
        QCOMPARE(store->libraryDisplayName(library), QStringLiteral("Garden"));
        // The engine's settings would by now be those of the other library, so saving "Garden"
        // there would rename the wrong one.
        QCOMPARE(engine.count("PUT", QStringLiteral("api/settings")), 0);
    }

    // ---- Saving elsewhere ----

    void saveAsWithNoLibraryOpenSendsNothing()
    {
        FakeEngine engine;
        StoreFixture fixture(&engine);
        auto store = fixture.makeStore();
        QSignalSpy status(store.get(), &LibraryStore::statusChanged);
        QCOMPARE(await(store->saveLibraryAs(QUrl::fromLocalFile(QStringLiteral("/elsewhere/Copy.korimbel")))), false);
        QVERIFY(engine.requests().isEmpty());
        QCOMPARE(status.count(), 0);
    }

    void aFailedSaveAsReportsAndReconnectsTheOpenLibrary()
    {
        FakeEngine engine;
        StoreFixture fixture(&engine);
        auto store = fixture.makeStore();
        store->setCurrentLibrary(library);
        // Set by hand, as no library is really opened here. It gives the later change to
        // connecting something to depart from.
        store->setStatus(LibraryStore::Status::connected());
        engine.on("POST", QStringLiteral("api/library/save-as"), FakeResponse::error(QStringLiteral("disk full"), 500));
        // Answers the read made on reconnecting; the count further down expects exactly one.
        engine.on("GET", QStringLiteral("api/collections"),
                  FakeResponse::json(QJsonObject{{QStringLiteral("collections"), QJsonArray()}}));
        std::vector<LibraryStore::Status> statuses;
        // Connected after the status was set by hand, so the first entry is the save's own. A
        // QSignalSpy would count the changes but not show which status each one brought.
        connect(store.get(), &LibraryStore::statusChanged, this, [&] { statuses.push_back(store->status()); });

        // The blank, the accented letter, the plus and the hash would come out differently in an
        // encoded address. The request must carry the plain path.
        const QString destination = QStringLiteral("/elsewhere/Copy \u00E9+#.korimbel");
        QCOMPARE(await(store->saveLibraryAs(QUrl::fromLocalFile(destination))), false);
        // value(0) gives a default request when none was sent, so the comparison fails instead of
        // reading past the end.
        QCOMPARE(engine.requestsTo("POST", QStringLiteral("api/library/save-as")).value(0).json(),
                 (QJsonObject{{QStringLiteral("dest"), destination}}));
        // The message gives the status, not the engine's text "disk full".
        QCOMPARE(store->lastMessage(),
                 std::optional<QString>(QStringLiteral("Couldn't save the library here: Engine returned HTTP 500")));
        QCOMPARE(engine.count("GET", QStringLiteral("api/collections")), 1);
        QVERIFY(!statuses.empty());
        QVERIFY(statuses.front() == LibraryStore::Status::connecting());
        QVERIFY(store->status() == LibraryStore::Status::connected());
        // The failed save leaves the original library open, not the destination.
        QCOMPARE(store->currentLibrary(), std::optional<QUrl>(library));
        engine.waitForQuiet();
    }

    void aSavedCopyBecomesTheOpenLibrary()
    {
        FakeEngine engine;
        SupervisorFixture env(engine);
        auto store = env.makeStore();
        // An empty body is enough: success is read from the status.
        engine.on("POST", QStringLiteral("api/library/save-as"), FakeResponse::empty(200));
        engine.on("GET", QStringLiteral("api/collections"),
                  FakeResponse::json(QJsonObject{{QStringLiteral("collections"), QJsonArray()}}));
        QTemporaryDir dir;
        const QUrl original = testing::makeLibrary(dir, QStringLiteral("Birds.korimbel"));
        // The fake engine writes no file when asked to save, so the copy has to exist beforehand
        // for the store to open it.
        const QUrl copy = testing::makeLibrary(dir, QStringLiteral("Copy.korimbel"));
        await(store->openLibrary(original));
        QVERIFY(store->status().is(LibraryStore::Status::Kind::connected));
        // Lets the requests from opening the first library end before the save begins.
        engine.waitForQuiet();

        QCOMPARE(await(store->saveLibraryAs(copy)), true);
        QCOMPARE(engine.requestsTo("POST", QStringLiteral("api/library/save-as")).value(0).json(),
                 (QJsonObject{{QStringLiteral("dest"), copy.toLocalFile()}}));
        QCOMPARE(store->currentLibrary(), std::optional<QUrl>(copy));
        // The copy goes to the front of the recent libraries, ahead of the original opened before
        // it.
        QCOMPARE(store->recentLibraryURLs().value(0), copy);
        QVERIFY(store->status().is(LibraryStore::Status::Kind::connected));
        QCOMPARE(store->lastMessage(), std::nullopt);
        engine.waitForQuiet();
    }
};

KORIMBEL_TEST_MAIN(RenameTest)
#include "tst_rename.moc"
