// The shared load and Apply of the engine-settings tabs: what is sent, what is kept, and what the
// tab and the store show afterwards.

#include "SettingsRig.h"

#include "store/JobQueueScript.h"
#include "store/PhotoCatalog.h"
#include "store/ModelEngine.h"
#include "views/settings/EngineSettingsEditor.h"
#include "support/TestMain.h"

#include <QtTest>

using testing::SettingsRig;
using testing::eventually;

// Apply reads the engine's document afresh, lays the editor's own part over it and writes the
// whole back; if that read fails, the copy from the load is the base. The tests steer this through
// the rig: its document is what the engine holds, and readFails, writeFails and writeDelay shape
// the answers.
class EngineSettingsEditorTest : public QObject {
    Q_OBJECT

private slots:
    // A load that fails still counts as loaded, so fromEngine is what tells the placeholder from
    // real settings. The failure leaves no status text.
    void failedLoadKeepsThePlaceholder()
    {
        SettingsRig rig;
        rig.readFails = true;
        EngineSettingsEditor editor(rig.store.get(), EngineSettingsEditor::checksPart());
        QVERIFY(!editor.loaded());
        testing::await(editor.load());
        QVERIFY(editor.loaded());
        QVERIFY(!editor.fromEngine());
        QCOMPARE(editor.settings(), EngineSettings::placeholder());
        QVERIFY(!editor.status());
    }

    void loadReplacesTheCopy()
    {
        SettingsRig rig;
        EngineSettingsEditor editor(rig.store.get(), EngineSettingsEditor::checksPart());
        // The spy is attached before the edit, so it counts two signals: one for the edit and one
        // for the load that replaces it.
        QSignalSpy changed(&editor, &EngineSettingsEditor::settingsChanged);
        editor.edit([](EngineSettings &s) { s.checks.noise = false; });
        testing::await(editor.load());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(editor.settings().checks.noise, true); // an edit not applied is lost
        QCOMPARE(editor.settings().theme, QStringLiteral("youth baseball"));
    }

    // The number is an index into the parts array of the test below.
    void applyChangesOnlyTheTabsPart_data()
    {
        QTest::addColumn<int>("part");
        QTest::newRow("checks") << 0;
        QTest::newRow("external AI") << 1;
        QTest::newRow("backups") << 2;
    }
    void applyChangesOnlyTheTabsPart()
    {
        QFETCH(int, part);
        SettingsRig rig;
        const EngineSettingsEditor::Part parts[] = {EngineSettingsEditor::checksPart(), EngineSettingsEditor::externalAIPart(),
                                                    EngineSettingsEditor::backupPart()};
        EngineSettingsEditor editor(rig.store.get(), parts[part]);
        testing::await(editor.load());
        // The edit touches all three parts and the theme, so every run also carries changes that
        // must not be sent. In the checks run, for example, claude-x and the 30 backups have to
        // stay out of the write.
        editor.edit([](EngineSettings &s) {
            s.checks.exposure = true;
            s.externalAi.model = QStringLiteral("claude-x");
            s.backupKeep = 30;
            s.theme = QStringLiteral("not this tab's");
        });
        // Another tab changes the engine's document after this one loaded.
        QJsonObject elsewhere = rig.document;
        elsewhere.insert("name", "Renamed");
        elsewhere.insert("backup_interval_minutes", 45);
        QJsonObject checks = elsewhere.value("checks").toObject();
        // faces is one of the tab's switches and horizon is not, so the two must come out
        // differently: faces goes back to the tab's value, horizon stays false.
        checks.insert("faces", false);
        checks.insert("horizon", false);
        elsewhere.insert("checks", checks);
        elsewhere.insert("later_key", 7);
        rig.document = elsewhere;

        testing::await(editor.apply());
        QCOMPARE(editor.status(), std::optional<QString>(QStringLiteral("Applied.")));
        // The engine's newer document is the base, so the new name and later_key survive whichever
        // part is applied.
        QJsonObject expected = elsewhere;
        if (part == 0) {
            checks.insert("exposure", true);
            checks.insert("faces", true); // the tab's eight switches, the engine's other keys
            expected.insert("checks", checks);
        } else if (part == 1) {
            // Only the model differs; the other keys of the object are kept as the engine has
            // them.
            QJsonObject external = expected.value("external_ai").toObject();
            external.insert("model", "claude-x");
            expected.insert("external_ai", external);
        } else {
            // The interval was not edited, yet the loaded 120 replaces the engine's 45: a part is
            // written as a whole, not just the fields the user changed.
            expected.insert("backup_interval_minutes", 120);
            expected.insert("backup_keep", 30);
        }
        QCOMPARE(rig.lastWrite(), expected);
        // The store takes over the document that was written, including the name changed
        // elsewhere.
        QCOMPARE(rig.store->engineSettings()->name, QStringLiteral("Renamed"));
        // The tab's copy stays what the user set.
        QCOMPARE(editor.settings().theme, QStringLiteral("not this tab's"));
    }

    void applyKeepsAValueAnotherTabApplied()
    {
        SettingsRig rig;
        EngineSettingsEditor culling(rig.store.get(), EngineSettingsEditor::checksPart());
        EngineSettingsEditor backups(rig.store.get(), EngineSettingsEditor::backupPart());
        testing::await(culling.load());
        testing::await(backups.load());
        // The culling editor loaded before this, so its own copy still has the old interval. Its
        // apply must leave the 15 alone, which works because the base is read again.
        backups.edit([](EngineSettings &s) { s.backupIntervalMinutes = 15; });
        testing::await(backups.apply());
        culling.edit([](EngineSettings &s) { s.checks.duplicates = true; });
        testing::await(culling.apply());
        QCOMPARE(rig.document.value("backup_interval_minutes").toInt(), 15);
        QCOMPARE(rig.document.value("checks").toObject().value("duplicates").toBool(), true);
        // Neither part covers the watched folders, so two applies in a row leave them as they
        // were.
        QCOMPARE(rig.document.value("watch_folders"), QJsonValue(QJsonArray{"/photos"}));
    }

    // Changing the culling checks has the engine rate every photo again: once that pass is done,
    // the photos and counts the store shows carry the new ratings (tiles, badges, inspector and
    // header read them there).
    void aRatingPassTheSettingsStartReachesThePhotos()
    {
        // The engine and what its answers read outlive the store, which may still ask as it goes.
        testing::ModelEngine engine;
        bool rating = false;
        int readsWhileRating = 0;
        SettingsRig rig;
        for (int i = 1; i <= 4; ++i)
            engine.add(testing::photo(i));
        engine.install(rig.fake);
        rig.fake.on("GET", QStringLiteral("api/collections"), FakeResponse::json(QJsonObject{{"collections", QJsonArray()}}));
        // Loads the photos with their old ratings first, so that the later comparison can only
        // succeed after a refresh.
        testing::await(rig.store->reloadImages());
        // The engine starts its pass as it stores the checks, and rates every photo in it.
        rig.fake.on("PUT", QStringLiteral("api/settings"), [&](const RecordedRequest &request) {
            // This handler answers the write in place of the rig's, so it has to update the
            // document itself; otherwise later reads would return the old checks.
            rig.document = request.json();
            rating = true;
            for (int i = 1; i <= 4; ++i) {
                engine.change(i, [i](ImageItem &p) {
                    // Even numbers are rejected: photos 2 and 4 get the flag and one star, 1 and 3
                    // get four stars. That gives the two rejects expected at the end.
                    p.hardReject = i % 2 == 0;
                    p.vlmFlags = p.hardReject ? std::optional<QString>(QStringLiteral("overexposed")) : std::nullopt;
                    p.stars = p.hardReject ? 1 : 4;
                });
            }
            return FakeResponse::json(rig.document);
        });
        rig.fake.on("GET", QStringLiteral("api/jobs"), [&](const RecordedRequest &) {
            // Until the checks are stored, the left side is false and the counter stands still.
            // The first read after that sees 0 and reports the pass running; the second sees 1 and
            // reports it done. The store has to notice that change to know it should read the
            // photos again.
            const bool running = rating && readsWhileRating++ < 1;
            const Job pass = testing::job(12, running ? QStringLiteral("running") : QStringLiteral("done"), QStringLiteral("rate"));
            return FakeResponse::json(testing::queueReply({pass}));
        });

        EngineSettingsEditor editor(rig.store.get(), EngineSettingsEditor::checksPart());
        testing::await(editor.load());
        editor.edit([](EngineSettings &s) { s.checks.exposure = true; });
        testing::await(editor.apply());
        QCOMPARE(editor.status(), std::optional<QString>(QStringLiteral("Applied.")));
        // Apply does not wait for the pass, so photos and counts are each polled until they match
        // the engine.
        QVERIFY(eventually([&] { return rig.store->images() == engine.ordered(QStringLiteral("name")); }));
        QVERIFY(eventually([&] { return rig.store->stats() == engine.counts(); }));
        QCOMPARE(rig.store->stats().aiRejects, 2);
    }

    void failedSave()
    {
        SettingsRig rig;
        EngineSettingsEditor editor(rig.store.get(), EngineSettingsEditor::checksPart());
        testing::await(editor.load());
        // Gives the store a known value, so a failed save that touched it would show below.
        rig.store->setEngineSettings(EngineSettings::placeholder());
        editor.edit([](EngineSettings &s) { s.checks.sharpness = false; });
        rig.writeFails = true;
        testing::await(editor.apply());
        QCOMPARE(editor.status(), std::optional<QString>(QStringLiteral("Couldn't save.")));
        QVERIFY(!editor.saving());
        QCOMPARE(*rig.store->engineSettings(), EngineSettings::placeholder());
        // The user's edit survives the failure, so pressing Apply again sends it.
        QCOMPARE(editor.settings().checks.sharpness, false);

        rig.writeFails = false; // Apply can be pressed again
        testing::await(editor.apply());
        QCOMPARE(editor.status(), std::optional<QString>(QStringLiteral("Applied.")));
    }

    void failedFreshReadSendsTheLoadedCopy()
    {
        SettingsRig rig;
        EngineSettingsEditor editor(rig.store.get(), EngineSettingsEditor::externalAIPart());
        testing::await(editor.load());
        // Reads fail only after a good load, so apply has the loaded copy to build on. Nothing was
        // edited, so the write must equal the document as it was served.
        rig.readFails = true;
        testing::await(editor.apply());
        QCOMPARE(rig.writes(), 1);
        QCOMPARE(rig.lastWrite(), testing::engineSettingsDocument()); // unknown keys from the load
        QCOMPARE(editor.status(), std::optional<QString>(QStringLiteral("Applied.")));
    }

    // The numbers match the parts in applyChangesOnlyTheTabsPart: 0 for checks, 2 for backups.
    void neverLoadedAndNoFreshCopySendsNothing_data()
    {
        QTest::addColumn<int>("part");
        QTest::newRow("checks") << 0;
        QTest::newRow("backups") << 2;
    }
    // With no load and no fresh read there is only the placeholder. Writing it would replace the
    // engine's settings with defaults, so apply reports a failure and the store stays without
    // settings.
    void neverLoadedAndNoFreshCopySendsNothing()
    {
        QFETCH(int, part);
        SettingsRig rig;
        rig.readFails = true;
        EngineSettingsEditor editor(rig.store.get(),
                                    part == 0 ? EngineSettingsEditor::checksPart() : EngineSettingsEditor::backupPart());
        testing::await(editor.load());
        testing::await(editor.apply());
        QCOMPARE(rig.writes(), 0);
        QCOMPARE(editor.status(), std::optional<QString>(QStringLiteral("Couldn't save.")));
        QVERIFY(!rig.store->engineSettings());
    }

    void placeholderPartsNeverReplaceTheEngines()
    {
        SettingsRig rig;
        rig.readFails = true;
        EngineSettingsEditor ai(rig.store.get(), EngineSettingsEditor::externalAIPart());
        EngineSettingsEditor culling(rig.store.get(), EngineSettingsEditor::checksPart());
        testing::await(ai.load());
        testing::await(culling.load());
        // Both editors hold placeholders now, but their applies can read the engine's document
        // again.
        rig.readFails = false;
        // The AI tab shows no control for its part: the engine's external AI stays.
        testing::await(ai.apply());
        QCOMPARE(rig.lastWrite(), testing::engineSettingsDocument());
        // The Culling tab's switches are on screen: what the user sees is what is written, and only that.
        culling.edit([](EngineSettings &s) { s.checks.noise = false; });
        testing::await(culling.apply());
        QJsonObject expected = testing::engineSettingsDocument();
        QJsonObject checks = expected.value("checks").toObject();
        // The seven switches that were not edited are written as the placeholder has them, all on;
        // with noise they make up the tab's eight. Other keys under checks stay the engine's.
        for (const char *key : {"sharpness", "exposure", "motion_blur", "faces", "aesthetic", "semantic", "duplicates"})
            checks.insert(QLatin1String(key), true);
        checks.insert("noise", false);
        expected.insert("checks", checks);
        QCOMPARE(rig.lastWrite(), expected);
    }

    void savingSpansTheApply()
    {
        SettingsRig rig;
        // Keeps the write open long enough for the second press to fall inside the first save.
        rig.writeDelay = std::chrono::milliseconds(150);
        EngineSettingsEditor editor(rig.store.get(), EngineSettingsEditor::checksPart());
        testing::await(editor.load());
        auto running = editor.apply();
        // saving is already true when apply returns, before the event loop runs, so a press right
        // after it is caught.
        QVERIFY(editor.saving());
        editor.apply(); // the second press while saving does nothing
        QVERIFY(eventually([&] { return !editor.saving(); }));
        // A second save would have shown up as a second write.
        QCOMPARE(rig.writes(), 1);
        QCOMPARE(editor.status(), std::optional<QString>(QStringLiteral("Applied.")));
    }
};

KORIMBEL_TEST_MAIN(EngineSettingsEditorTest)
#include "tst_enginesettingseditor.moc"
