// Local AI before and during a pass, against a scripted engine: Ollama's readiness, model
// downloads, the three description passes, the smart collection's photos, external AI, learning.

#include "JobQueueScript.h"
#include "LibraryLists.h"
#include "PhotoCatalog.h"

#include "engine/Keychain.h"
#include "engine/MemoryKeychain.h"
#include "engine/models/LearnSummary.h"
#include "store/SmartCollectionMatch.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include <QJsonDocument>
#include <QSignalSpy>

using testing::await;
using testing::eventually;
using testing::job;
using testing::queueReply;

namespace {

// The expected texts spell this tag out ("about 6 GB", the load-failure messages), and several
// cases pair it with the same model under another tag, so changing it means changing those too.
const QString wanted = QStringLiteral("qwen2.5vl:7b");

// Ollama behind the engine, as the test sets it up.
struct OllamaBehindEngine {
    // The handlers read these fields when a request arrives, not when they are installed, so a
    // test may change them at any point after its Setup is built and the next answer follows.
    bool installed = true;
    bool running = true;
    bool startWorks = true;
    QStringList models{wanted};
    // The load check's answers in turn (none: the model loads); the last one repeats.
    QList<std::optional<QString>> checks{std::nullopt};
    // Counts the checks answered and serves as the index into the list above.
    int checksDone = 0;
    int describeStatus = 200;

    // Installs handlers that hold this object and the queue script by reference: a copy made
    // afterwards would have no effect on the answers. A later "on" for the same path takes over,
    // which some tests use to break a single endpoint.
    void serveOn(FakeEngine &fake, testing::QueueScript &queue)
    {
        fake.on("GET", QStringLiteral("api/ollama"), [this](const RecordedRequest &) { return status(); });
        // A start works only with Ollama installed and startWorks set. The reply is built after
        // the change, so the caller sees the new state in the same answer.
        fake.on("POST", QStringLiteral("api/ollama/start"), [this](const RecordedRequest &) {
            running = installed && startWorks;
            return status();
        });
        fake.on("GET", QStringLiteral("api/models"), [this](const RecordedRequest &) {
            QJsonArray list;
            for (const QString &name : std::as_const(models))
                list.append(QJsonObject{{"name", name}, {"size", 6000000000LL}});
            return FakeResponse::json(QJsonObject{{"models", list}});
        });
        fake.on("GET", QStringLiteral("api/ollama/check"), [this](const RecordedRequest &) {
            // With two answers the index goes 0, 1, 1, and so on: the first check gets the first
            // answer, all later ones the second. With a single answer every check gets that one.
            const std::optional<QString> answer = checks.value(std::min<qsizetype>(checksDone++, checks.size() - 1));
            return answer ? FakeResponse::error(*answer, 404) : FakeResponse::json(QJsonObject{});
        });
        // The model counts as installed from the moment the download is requested, while the queue
        // still lists the job as running and then done. The read count goes back to 0 together
        // with the new replies, so nothing is left over from an earlier job.
        fake.on("POST", QStringLiteral("api/models/pull"), [this, &queue](const RecordedRequest &request) {
            const QString model = request.json().value("model").toString();
            if (!models.contains(model))
                models.append(model);
            Job pull = job(50, "running", "pull");
            queue.replies = {queueReply({pull}), queueReply({job(50, "done", "pull")})};
            queue.reads = 0;
            return FakeResponse::json(wire::encodeObject(pull));
        });
        // A refusal returns before the queue script is touched, so a test can tell from the read
        // count that no job was followed. An accepted pass is answered as queued, and the queue
        // then lists it as done.
        fake.on("POST", QStringLiteral("api/describe"), [this, &queue](const RecordedRequest &) {
            if (describeStatus != 200)
                return FakeResponse::error(QStringLiteral("refused"), describeStatus);
            queue.replies = {queueReply({job(60, "done", "describe")})};
            queue.reads = 0;
            return FakeResponse::json(wire::encodeObject(job(60, "queued", "describe")));
        });
    }
    FakeResponse status() const
    {
        return FakeResponse::json(QJsonObject{{"installed", installed}, {"running", running}, {"cpu", 12}});
    }
};

// A photo with just the fields that star floors and Show filters look at. Empty flags leave the
// field as testing::photo made it, rather than storing an empty string.
ImageItem rated(qint64 id, qint64 stars, const QString &flags = {}, bool hardReject = false, qint64 userStars = 0)
{
    ImageItem p = testing::photo(id);
    p.stars = stars;
    if (!flags.isEmpty())
        p.vlmFlags = flags;
    p.hardReject = hardReject;
    p.userStars = userStars;
    return p;
}

} // namespace

// Tests that need a store build a Setup of their own, so no engine answers, prompts or keys carry
// over from one test or data row to the next.
class AIPassesTest : public QObject {
    Q_OBJECT

    struct Setup : testing::QueueFixture {
        // The same keychain the store was given, kept here so that a test can plant a key after
        // the store exists.
        std::shared_ptr<MemoryKeychain> keychain;
        OllamaBehindEngine ollama;

        // The base class is built before the members, so the service hook has to capture the
        // parameter: the keychain member does not exist yet at that point. The default argument is
        // evaluated at each call, which gives every Setup a fresh keychain.
        explicit Setup(std::shared_ptr<MemoryKeychain> keys = std::make_shared<MemoryKeychain>())
            : testing::QueueFixture([keys](LibraryStore::Services &services) { services.keychain = keys; }), keychain(keys)
        {
            // Must follow the base class constructor, which provides the fake engine and the queue
            // script used here.
            ollama.serveOn(fake, queue);
            fake.on("GET", QStringLiteral("api/collections"), FakeResponse::json(testing::collectionsReply({})));
        }
        QList<RecordedRequest> describes() const { return fake.requestsTo("POST", QStringLiteral("api/describe")); }
        int pulls() const { return fake.count("POST", QStringLiteral("api/models/pull")); }
    };

private slots:
    // ---- Readiness ----

    void visionCheck_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("startWorks");
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<int>("kind");
        // Compared only when the kind is needsSetup; the 0 in the other rows is a filler.
        QTest::addColumn<int>("reason");
        using K = VisionCheckOutcome::Kind;
        using R = OllamaSetupReason;
        QTest::newRow("not installed") << false << false << false << QStringList{wanted} << int(K::needsSetup) << int(R::notInstalled);
        QTest::newRow("stopped, starts") << true << false << true << QStringList{wanted} << int(K::ready) << 0;
        QTest::newRow("stopped, won't start") << true << false << false << QStringList{wanted} << int(K::needsSetup) << int(R::wontStart);
        // No tag of the wanted model is present, so the user has to be asked before anything is
        // downloaded.
        QTest::newRow("model missing") << true << true << true << QStringList{"llava:7b"} << int(K::needsDownload) << 0;
        // Another tag of the same model is enough to skip the prompt. The load check then decides,
        // and by default it succeeds, so the outcome is ready although 7b itself is not listed.
        QTest::newRow("another tag installed") << true << true << true << QStringList{"qwen2.5vl:3b"} << int(K::ready) << 0;
    }
    void visionCheck()
    {
        QFETCH(bool, installed);
        QFETCH(bool, running);
        QFETCH(bool, startWorks);
        QFETCH(QStringList, models);
        QFETCH(int, kind);
        QFETCH(int, reason);
        Setup s;
        s.ollama.installed = installed;
        s.ollama.running = running;
        s.ollama.startWorks = startWorks;
        s.ollama.models = models;
        const VisionCheckOutcome outcome = await(s.store->visionCheck(wanted));
        QCOMPARE(int(outcome.kind), kind);
        if (outcome.kind == VisionCheckOutcome::Kind::needsSetup)
            QCOMPARE(int(outcome.reason), reason);
        // Uses the fetched values, since a successful start has already changed s.ollama.running.
        // A start is requested once when Ollama is installed but stopped, and not at all when it
        // is missing or already running.
        QCOMPARE(s.fake.count("POST", QStringLiteral("api/ollama/start")), installed && !running ? 1 : 0);
    }

    // The scripted flags still say installed and running; only the status reply is unreadable.
    // Both the check before a pass and the status refresh must then settle on "not installed".
    void unreachableEngineCountsAsNotInstalled()
    {
        Setup s;
        s.fake.on("GET", QStringLiteral("api/ollama"), FakeResponse::garbage());
        const VisionCheckOutcome outcome = await(s.store->visionCheck(wanted));
        QCOMPARE(outcome, VisionCheckOutcome::needsSetup(OllamaSetupReason::notInstalled));
        await(s.store->refreshAIStatus());
        QCOMPARE(s.store->aiStatus(), LibraryStore::AIStatus::notInstalled);
    }

    void approvedDownloadRunsThePassWithoutASecondPrompt()
    {
        Setup s;
        s.ollama.models.clear();
        // Created before the pass, so that the signal for the prompt appearing is counted as well
        // as the one for it going away.
        QSignalSpy prompts(s.store.get(), &LibraryStore::modelDownloadPromptChanged);
        // Returns with the prompt up and the pass parked: no describe request has gone out at this
        // point.
        await(s.store->describeLibrary(wanted, QStringLiteral("birds"), true));
        QCOMPARE(s.store->modelDownloadPrompt(), (ModelDownloadPrompt{wanted, QStringLiteral("about 6 GB")}));
        QVERIFY(s.describes().isEmpty());

        s.store->approveModelDownload();
        QVERIFY(s.store->approvedModelPulls().contains(wanted));
        // Approving returns nothing to await, so the download and the parked pass are followed
        // through the event loop.
        QVERIFY(eventually([&] { return !s.describes().isEmpty(); }));
        // Waits out any further traffic first: a second download or prompt arriving late would
        // otherwise escape the counts below.
        s.fake.waitForQuiet();
        QCOMPARE(s.pulls(), 1);
        QCOMPARE(prompts.count(), 2); // set once, cleared once: never asked again
        QCOMPARE(s.describes().value(0).json(),
                 QJsonObject({{"model", wanted}, {"theme", "birds"}, {"all", true}, {"redo", false}}));

        // Approved once: a later pass goes straight to the load check, which downloads again.
        s.ollama.models.clear();
        // The model is gone again, but its earlier approval still holds, so this one call covers
        // both the download and the describe request. That is why the counts can be compared right
        // after it.
        await(s.store->describeLibrary(wanted, QString(), false));
        QCOMPARE(s.store->modelDownloadPrompt(), std::nullopt);
        QCOMPARE(s.pulls(), 2);
        QCOMPARE(s.describes().size(), 2);
    }

    // Having 3b spares the prompt, but the load check for 7b first answers "not found". That
    // starts one download, and the second check, which gets the empty answer, lets the model load.
    void missingTagIsDownloadedWithoutAsking()
    {
        Setup s;
        s.ollama.models = {QStringLiteral("qwen2.5vl:3b")};
        s.ollama.checks = {QStringLiteral("model \"qwen2.5vl:7b\" not found, try pulling it first"), std::nullopt};
        const VisionCheckOutcome outcome = await(s.store->visionCheck(wanted));
        QCOMPARE(outcome, VisionCheckOutcome::ready());
        QCOMPARE(s.pulls(), 1);
        QCOMPARE(s.store->modelDownloadPrompt(), std::nullopt);
    }

    void loadFailures_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        // The single scripted answer repeats, so the check after a download fails the same way and
        // the message suggests reinstalling. The two line breaks shrink to one space, and the
        // sentence's own full stop follows the question mark.
        QTest::newRow("missing twice") << "model not found\n\nreinstall?"
                                       << "Ollama couldn't load \u201Cqwen2.5vl:7b\u201D: model not found reinstall?. "
                                          "Try reinstalling Ollama from the Ollama website.";
        // The CR LF pair and the Unicode line separator each become one space, which keeps the
        // message on one line. An error that does not say "not found" gets the other wording.
        QTest::newRow("other error") << "GPU\r\nout of memory\u2028now"
                                     << "Ollama is running but couldn't load \u201Cqwen2.5vl:7b\u201D: GPU out of memory now. "
                                        "Your Ollama install may be incomplete \u2014 reinstall it from the Ollama website.";
    }
    void loadFailures()
    {
        QFETCH(QString, error);
        QFETCH(QString, message);
        Setup s;
        s.ollama.checks = {error};
        await(s.store->describeLibrary(wanted, QString(), true));
        QCOMPARE(s.store->lastMessage(), message);
        QVERIFY(s.describes().isEmpty());
        QVERIFY(!s.store->pendingVisionAction()); // not kept for a retry
    }

    // The size is judged from the model's name alone, so the order of the rules matters:
    // "mxbai-EMBED-7b" fits both the embedding and the 7b rule and must give 300 MB. Case is
    // ignored, and a size without a rule, such as 11b, gets the vague text.
    void downloadSizeText_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("text");
        QTest::newRow("nomic") << "nomic-embed-text" << "about 300 MB";
        QTest::newRow("embedding before 7b") << "mxbai-EMBED-7b" << "about 300 MB";
        QTest::newRow("72b") << "qwen2.5vl:72b" << "about 40 GB";
        QTest::newRow("32b") << "qwen2.5vl:32B" << "about 20 GB";
        QTest::newRow("7b") << "qwen2.5vl:7b" << "about 6 GB";
        QTest::newRow("3b") << "qwen2.5vl:3b" << "about 3 GB";
        QTest::newRow("11b") << "llama3.2-vision:11b" << "a few gigabytes";
    }
    void downloadSizeText()
    {
        QFETCH(QString, model);
        QFETCH(QString, text);
        QCOMPARE(LibraryStore::modelDownloadSizeText(model), text);
    }

    // An approval counts only while a prompt is showing. Without one it must neither record a
    // model as approved nor use up the waiting action.
    void approvingWithoutAPromptDoesNothing()
    {
        Setup s;
        bool ran = false;
        s.store->setPendingVisionAction([&ran]() -> QCoro::Task<> {
            ran = true;
            co_return;
        });
        s.store->approveModelDownload();
        QVERIFY(s.store->approvedModelPulls().isEmpty());
        QVERIFY(s.store->pendingVisionAction());
        // Gives an action that was wrongly scheduled the chance to run before the flag is checked.
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }

    // Closing the setup sheet keeps the pass waiting. A failed recheck keeps it too, and the first
    // recheck that succeeds takes it out and runs it, with the collection and theme it was asked
    // for.
    void reopenedSetupSheetRunsTheWaitingPass()
    {
        Setup s;
        s.ollama.installed = false;
        s.ollama.running = false;
        await(s.store->describeCollection(8, wanted, QStringLiteral("cats")));
        QCOMPARE(s.store->ollamaSetup(), std::optional(OllamaSetupReason::notInstalled));
        s.store->setOllamaSetup(std::nullopt); // "Not now"
        // Still not installed, so the recheck fails and the pass goes on waiting.
        QVERIFY(!await(s.store->recheckOllama()));

        s.ollama.installed = true; // installed meanwhile; the check starts it
        QVERIFY(await(s.store->recheckOllama()));
        QCOMPARE(s.store->ollamaSetup(), std::nullopt);
        QVERIFY(!s.store->pendingVisionAction());
        QVERIFY(eventually([&] { return !s.describes().isEmpty(); }));
        // A collection pass sends both "all" and "redo" as true, unlike the library pass, which
        // sends "redo" as false and takes "all" from its caller.
        QCOMPARE(s.describes().value(0).json(), QJsonObject({{"model", wanted}, {"theme", "cats"}, {"all", true},
                                                             {"redo", true}, {"collection", 8}}));
    }

    // With Ollama present the callback runs within the call. Otherwise it is parked behind the
    // setup sheet, and a successful recheck runs it, hence the count going 1, 1, 2.
    void ensureOllamaInstalled()
    {
        Setup s;
        int opened = 0;
        await(s.store->ensureOllamaInstalled([&] { ++opened; }));
        QCOMPARE(opened, 1);
        s.ollama.installed = false;
        await(s.store->ensureOllamaInstalled([&] { ++opened; }));
        QCOMPARE(opened, 1);
        QCOMPARE(s.store->ollamaSetup(), std::optional(OllamaSetupReason::notInstalled));
        s.ollama.installed = true;
        QVERIFY(await(s.store->recheckOllama()));
        // The parked callback may run after the recheck has returned, so its effect is waited for.
        QVERIFY(eventually([&] { return opened == 2; }));
    }

    void anotherLibraryDropsTheWaitingPass()
    {
        Setup s;
        s.ollama.models.clear();
        await(s.store->describeLibrary(wanted, QString(), true));
        QVERIFY(s.store->modelDownloadPrompt());
        // Set by hand: the pass above left only the prompt and the waiting action, and the reset
        // has to clear all three.
        s.store->setOllamaSetup(OllamaSetupReason::wontStart);
        s.store->resetLibraryState();
        QVERIFY(!s.store->pendingVisionAction());
        QCOMPARE(s.store->modelDownloadPrompt(), std::nullopt);
        QCOMPARE(s.store->ollamaSetup(), std::nullopt);
    }

    // ---- Passes ----

    void startFailures_data()
    {
        QTest::addColumn<int>("pass"); // 0 library, 1 collection, 2 smart collection
        QTest::addColumn<QString>("message");
        QTest::newRow("library") << 0 << "Describe failed to start: Engine returned HTTP 500";
        QTest::newRow("collection") << 1 << "Couldn't start AI on this collection: Engine returned HTTP 500";
        QTest::newRow("smart collection") << 2 << "Couldn't start AI on \u201CBest\u201D: Engine returned HTTP 500";
    }
    void startFailures()
    {
        QFETCH(int, pass);
        QFETCH(QString, message);
        Setup s;
        s.ollama.describeStatus = 500;
        // Only the smart collection pass needs the photos: it works out the matching ids itself
        // before it asks the engine for anything.
        testing::FakeCatalog catalog;
        catalog.photos = {rated(1, 3), rated(2, 5)};
        catalog.install(s.fake);
        SmartCollection best = testing::smart(4, QStringLiteral("Best"));
        if (pass == 0)
            await(s.store->describeLibrary(wanted, QString(), true));
        else if (pass == 1)
            await(s.store->describeCollection(2, wanted, QString()));
        else
            await(s.store->describeSmartCollection(best, wanted, QString()));
        QCOMPARE(s.store->lastMessage(), message);
        QCOMPARE(s.describes().size(), 1);
        QCOMPARE(s.queue.reads, 0); // no job to follow
        // A smart collection goes to the engine as the list of its photos, here 1 and 2, in the
        // order the library read gave them.
        if (pass == 2)
            QCOMPARE(s.describes().value(0).json().value("file_ids").toArray(), QJsonArray({1, 2}));
    }

    void smartCollectionWithoutPhotosSendsNothing()
    {
        Setup s;
        // The library read fails, which counts as no match: the user gets the "no photos" message
        // and no request goes out with an empty list.
        s.fake.on("GET", QStringLiteral("api/images"), FakeResponse::dropped());
        await(s.store->describeSmartCollection(testing::smart(4, QStringLiteral("Best")), wanted, QString()));
        QCOMPARE(s.store->lastMessage(), QStringLiteral("\u201CBest\u201D matches no photos to analyse."));
        QVERIFY(s.describes().isEmpty());
    }

    void smartCollectionMatching_data()
    {
        QTest::addColumn<int>("minAi");
        QTest::addColumn<int>("minUser");
        QTest::addColumn<QString>("show");
        QTest::addColumn<QList<qint64>>("ids");
        // 1: 4 stars, motion blur (shown 2) · 2: 3 stars · 3: hard reject, 5 stars · 4: 0 stars, 4 user stars
        QTest::newRow("min AI 3") << 3 << 0 << "all" << QList<qint64>{2};
        // A severe flag caps the stars, so photo 1 counts as 2 and passes this floor but not the
        // one of 3. Photo 3 stays out despite its 5 stars because it is a hard reject.
        QTest::newRow("min AI 2") << 2 << 0 << "all" << QList<qint64>{1, 2};
        // A floor of 0 means no floor, so the test that would drop the hard reject and the photo
        // without stars does not apply.
        QTest::newRow("no minimum keeps hard rejects") << 0 << 0 << "all" << QList<qint64>{1, 2, 3, 4};
        QTest::newRow("min user 4") << 0 << 4 << "all" << QList<qint64>{4};
        QTest::newRow("status") << 0 << 0 << "aiRejects" << QList<qint64>{3};
    }
    void smartCollectionMatching()
    {
        QFETCH(int, minAi);
        QFETCH(int, minUser);
        QFETCH(QString, show);
        QFETCH(QList<qint64>, ids);
        Setup s;
        testing::FakeCatalog catalog;
        catalog.photos = {rated(1, 4, QStringLiteral("motion_blur")), rated(2, 3), rated(3, 5, {}, true),
                          rated(4, 0, {}, false, 4)};
        catalog.install(s.fake);
        SmartCollection smart = testing::smart(1, QStringLiteral("S"));
        smart.minAi = minAi;
        smart.minUser = minUser;
        smart.show = show;
        QCOMPARE(await(s.store->imageIDs(smart)), ids);
        // The request carries only the order and none of the smart collection's criteria: the
        // store reads the whole library and picks the matches itself.
        const RecordedRequest read = s.fake.requestsTo("GET", QStringLiteral("api/images")).value(0);
        QCOMPARE(read.rawQuery, QStringLiteral("order=name"));
    }

    // A smart collection saved from a search holds what the window shows when it is opened: the
    // engine's answer to the same words, in its order, unfiltered, as the search results page shows
    // it; its Show filter and star floors pick from the library only. Words of spaces only are no
    // search.
    void smartCollectionSearch_data()
    {
        QTest::addColumn<std::optional<QString>>("search");
        QTest::addColumn<QString>("show");
        QTest::addColumn<int>("minAi");
        QTest::addColumn<QString>("asked"); // the words sent; empty: the whole library was read
        QTest::addColumn<QList<qint64>>("ids");
        const std::optional<QString> none;
        // The library: 1: 4 stars, motion blur (shown 2) · 2: 3 stars · 3: hard reject, 5 stars ·
        // 4: 0 stars. The engine's search finds 3, 1 and 4, in that order.
        QTest::newRow("the search narrows") << std::optional<QString>(u"red"_qs) << "all" << 0 << "red" << QList<qint64>{3, 1, 4};
        // Photo 3, a hard reject, and photo 4, with 0 stars, would both fail a floor of 2, yet
        // they stay because the search found them.
        QTest::newRow("the floors leave the search's answer whole")
            << std::optional<QString>(u"red"_qs) << "all" << 2 << "red" << QList<qint64>{3, 1, 4};
        QTest::newRow("so does Suggested") << std::optional<QString>(u"red"_qs) << "survivors" << 0 << "red"
                                           << QList<qint64>{3, 1, 4};
        QTest::newRow("spaces and tabs trimmed as the window trims them")
            << std::optional<QString>(u" \tc++ red  "_qs) << "all" << 0 << "c++ red" << QList<qint64>{3, 1, 4};
        QTest::newRow("spaces only") << std::optional<QString>(u" \t "_qs) << "all" << 0 << "" << QList<qint64>{1, 2, 3, 4};
        // A no-break space counts as blank too, so no search is sent and the floor applies to the
        // library: photo 1 just passes with its capped 2 stars, photo 2 has 3.
        QTest::newRow("a no-break space: the floors pick from the library")
            << std::optional<QString>(u" \u00A0 "_qs) << "all" << 2 << "" << QList<qint64>{1, 2};
        // Suggested leaves out the hard reject and the photo with 0 stars. An empty search behaves
        // here like an absent one.
        QTest::newRow("empty: Suggested picks from the library")
            << std::optional<QString>(u""_qs) << "survivors" << 0 << "" << QList<qint64>{1, 2};
        QTest::newRow("none") << none << "all" << 0 << "" << QList<qint64>{1, 2, 3, 4};
    }
    void smartCollectionSearch()
    {
        QFETCH(std::optional<QString>, search);
        QFETCH(QString, show);
        QFETCH(int, minAi);
        QFETCH(QString, asked);
        QFETCH(QList<qint64>, ids);
        Setup s;
        testing::FakeCatalog catalog;
        catalog.photos = {rated(1, 4, QStringLiteral("motion_blur")), rated(2, 3), rated(3, 5, {}, true), rated(4, 0)};
        catalog.install(s.fake);
        s.fake.on("GET", QStringLiteral("api/search"), [&catalog](const RecordedRequest &) {
            // Positions 2, 0 and 3 are photos 3, 1 and 4. This is neither id order nor library
            // order, so a result that was sorted again or rebuilt from the library would show up.
            const QList<ImageItem> found{catalog.photos.at(2), catalog.photos.at(0), catalog.photos.at(3)};
            return FakeResponse::json(testing::imagesReply(found));
        });
        SmartCollection smart = testing::smart(1, QStringLiteral("Reds"));
        smart.show = show;
        smart.minAi = minAi;
        smart.search = search;
        QCOMPARE(await(s.store->imageIDs(smart)), ids);
        const QList<RecordedRequest> searches = s.fake.requestsTo("GET", QStringLiteral("api/search"));
        // The two sources exclude each other: words lead to one search and no library read, blank
        // words to one library read and no search.
        QCOMPARE(searches.size(), asked.isEmpty() ? 0 : 1);
        QCOMPARE(s.fake.count("GET", QStringLiteral("api/images")), asked.isEmpty() ? 1 : 0);
        if (!asked.isEmpty()) {
            const QUrlQuery query(searches.first().rawQuery);
            // The whole query is compared, so a filter or an order sent along with the words would
            // fail the test.
            QCOMPARE(query.queryItems(QUrl::FullyDecoded), (QList<QPair<QString, QString>>{{u"q"_qs, asked}}));
        }
    }

    // The search can't be read: nothing matches, as when the library can't be read.
    void smartCollectionSearchFailing()
    {
        Setup s;
        testing::FakeCatalog catalog;
        // A photo that would match if the store fell back to the library, so the empty result
        // shows that a failed search does not lead to such a fallback.
        catalog.photos = {rated(1, 4)};
        catalog.install(s.fake);
        s.fake.on("GET", QStringLiteral("api/search"), FakeResponse::dropped());
        SmartCollection smart = testing::smart(1, QStringLiteral("Reds"));
        smart.search = QStringLiteral("red");
        QCOMPARE(await(s.store->imageIDs(smart)), QList<qint64>());
        await(s.store->describeSmartCollection(smart, wanted, QString()));
        QCOMPARE(s.store->lastMessage(), QStringLiteral("\u201CReds\u201D matches no photos to analyse."));
        QVERIFY(s.describes().isEmpty());
    }

    // The tests read only their own fields of each record: the rest of a record is not decoded,
    // while those fields keep the shared decoder's rules, and keys of the other form still count.
    void smartCollectionMatchingReadsOnlyItsFields_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<qint64>>("ids");
        // Left without its closing brace, so that a row can append further fields before closing
        // the record.
        const QByteArray plain = R"({"id":1,"stars":4,"hard_reject":false,"user_decision":"","user_stars":0)";
        QTest::newRow("plain") << QByteArray(R"({"count":1,"images":[)" + plain + "}]}") << QList<qint64>{1};
        QTest::newRow("another field unreadable")
            << QByteArray(R"({"count":1,"images":[)" + plain + R"(,"path":5,"iso":"high"}]})") << QList<qint64>{1};
        // 4 stars are capped to 2, below the floor of 3 that the test sets; a null flags field, in
        // the next row, caps nothing.
        QTest::newRow("a severe flag caps the stars")
            << QByteArray(R"({"count":1,"images":[)" + plain + R"(,"vlm_flags":"motion_blur"}]})") << QList<qint64>{};
        QTest::newRow("flags null") << QByteArray(R"({"count":1,"images":[)" + plain + R"(,"vlm_flags":null}]})") << QList<qint64>{1};
        // One bad record spoils the whole reply: photo 1 is sound and would match, yet nothing is
        // returned. A missing tested field or a missing count has the same effect.
        QTest::newRow("a tested field of the wrong type")
            << QByteArray(R"({"count":2,"images":[)" + plain + R"(},{"id":2,"stars":"4","hard_reject":false,"user_decision":"","user_stars":0}]})")
            << QList<qint64>{};
        QTest::newRow("a tested field missing")
            << QByteArray(R"({"count":1,"images":[{"id":1,"stars":4,"hard_reject":false,"user_decision":""}]})") << QList<qint64>{};
        QTest::newRow("no count") << QByteArray(R"({"images":[)" + plain + "}]}") << QList<qint64>{};
        QTest::newRow("not JSON") << QByteArray("{\"count\":") << QList<qint64>{};
        ImageItem camel = rated(3, 5);
        QJsonObject camelKeys;
        const QJsonObject snake = wire::encodeObject(camel);
        // Renames every key of an encoded record to its field name and leaves the values alone, so
        // the row differs from an ordinary reply in its keys only.
        for (auto it = snake.begin(); it != snake.end(); ++it)
            camelKeys.insert(wire::fieldNameForKey(it.key()), it.value());
        QTest::newRow("keys in field-name form")
            << QJsonDocument(QJsonObject{{"count", 1}, {"images", QJsonArray{camelKeys}}}).toJson(QJsonDocument::Compact)
            << QList<qint64>{3};
    }
    void smartCollectionMatchingReadsOnlyItsFields()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<qint64>, ids);
        SmartCollection smart = testing::smart(1, QStringLiteral("S"));
        // The floor the rows are built around: 4 stars pass, the capped 2 do not.
        smart.minAi = 3;
        smart.show = QStringLiteral("all");
        // Works directly on the bytes of a reply, so no store or fake engine is needed.
        QCOMPARE(SmartCollectionMatch::matchingIDs(body, smart), ids);
    }

    // ---- External AI and learning ----

    void externalAIActive_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QByteArray>("key"); // null: no item
        QTest::addColumn<bool>("active");
        QTest::newRow("on with a key") << true << QByteArray("sk-1") << true;
        QTest::newRow("on with an empty key") << true << QByteArray("") << false;
        QTest::newRow("on without a key") << true << QByteArray() << false;
        QTest::newRow("off with a key") << false << QByteArray("sk-1") << false;
    }
    void externalAIActive()
    {
        QFETCH(bool, enabled);
        QFETCH(QByteArray, key);
        QFETCH(bool, active);
        Setup s;
        // A null key plants nothing, while an empty one plants an item with no content. Both must
        // leave external AI off, but they reach that result from different keychain states.
        if (!key.isNull())
            s.keychain->plant(Keychain::service, Keychain::externalAIKey, key);
        QVERIFY(!s.store->externalAIActive()); // no settings loaded yet
        EngineSettings settings = EngineSettings::placeholder();
        settings.externalAi.enabled = enabled;
        s.store->setEngineSettings(settings);
        // The key is planted after the store was made, so it has to be read again before the state
        // is compared. Being active takes both the enabled setting and a key that is not empty.
        await(s.store->refreshExternalAIKey());
        QCOMPARE(s.store->externalAIActive(), active);
    }

    void learningReloadsBeforeAnswering()
    {
        Setup s;
        LearnSummary summary;
        summary.samples = 40;
        summary.learned = true;
        s.fake.on("POST", QStringLiteral("api/learn"), FakeResponse::json(wire::encodeObject(summary)));
        const std::optional<LearnSummary> got = await(s.store->learnFromDecisions());
        QVERIFY(got && got->learned && got->samples == 40);
        // Checked without waiting: the reload must already have asked for the collections when the
        // summary is handed back, and only once.
        QCOMPARE(s.fake.count("GET", QStringLiteral("api/collections")), 1);

        // Replaces the successful answer. A failed run gives no summary and reports the reason on
        // the message line.
        s.fake.on("POST", QStringLiteral("api/learn"), FakeResponse::error(QStringLiteral("no"), 500));
        QCOMPARE(await(s.store->learnFromDecisions()), std::nullopt);
        QCOMPARE(s.store->lastMessage(), QStringLiteral("Learn failed: Engine returned HTTP 500"));
    }
};

KORIMBEL_TEST_GUILESS_MAIN(AIPassesTest)
#include "tst_aipasses.moc"
