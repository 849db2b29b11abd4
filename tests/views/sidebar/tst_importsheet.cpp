// The import sheet over its stored options: what shows, what a click on a row does, what
// "Import & Analyse" hands on, and the sidecar count the engine reports for the folder.

#include "store/StoreFixture.h"

#include "engine/Keychain.h"
#include "engine/MemoryKeychain.h"
#include "engine/models/EngineSettings.h"
#include "support/Await.h"
#include "support/FakeEngine.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"
#include "views/sidebar/ImportSheet.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using testing::StoreFixture;

namespace {

// The order of the members matters. The fixture takes the engine's address, so the engine comes
// first. The sheet comes last and so is destroyed first, while the store it points to and the list
// its callbacks write to still exist.
struct SheetRig {
    FakeEngine engine;
    StoreFixture fixture{&engine};
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::unique_ptr<LibraryStore> store;
    // One entry for each confirmed import, in order, added by the callback that open() hands to
    // the sheet.
    QList<ImportChoices> imports;
    int cancels = 0;
    std::unique_ptr<ImportSheet> sheet;

    explicit SheetRig(int sidecars = 0)
    {
        // Registered before any sheet exists, so the count request finds an answer. Without an
        // argument the folder has no sidecars, and the Lightroom row stays hidden.
        engine.on("GET", "api/sidecars", FakeResponse::json(QJsonObject{{"count", sidecars}}));
        LibraryStore::Services services = fixture.services();
        services.keychain = keychain;
        store = std::make_unique<LibraryStore>(services);
    }
    Defaults &defaults() { return *fixture.defaults; }
    // Options have to be stored before this call if the sheet is to start with them.
    void open(const QString &folder = QStringLiteral("/photos/Trip 2024"))
    {
        sheet = std::make_unique<ImportSheet>(
            store.get(), folder, [this](const ImportChoices &c) { imports.append(c); }, [this] { ++cancels; });
        // The spy is connected before the sheet is shown, and returning after the signal means
        // that the rows which depend on the count have settled. On a timeout QVERIFY leaves just
        // this helper; the calling test records the failure and goes on.
        QSignalSpy loaded(sheet.get(), &ImportSheet::sidecarCountLoaded);
        sheet->show();
        QVERIFY(loaded.wait(testing::hangGuardMs));
    }
    // The sheet reports its choices through the callback during the click, so they can be read
    // straight afterwards. An empty list gives default choices, since last() must not be called on
    // it.
    ImportChoices confirm()
    {
        sheet->importButton()->click();
        return imports.isEmpty() ? ImportChoices() : imports.last();
    }
};

} // namespace

// Each test has its own rig. Most follow the same path: store options, open the sheet, look at the
// rows, then confirm and compare what the callback received with what was stored.
class ImportSheetTest : public QObject {
    Q_OBJECT

private slots:
    void startsWithEverythingOff()
    {
        SheetRig rig;
        rig.open();
        QCOMPARE(rig.sheet->width(), 480);
        QCOMPARE(rig.sheet->windowTitle(), QStringLiteral("Analyse & Tag"));
        QCOMPARE(rig.sheet->folderLabel()->text(), QStringLiteral("Trip 2024"));
        for (QCheckBox *toggle : {rig.sheet->facesSwitch(), rig.sheet->describeSwitch(), rig.sheet->dedupSwitch()})
            QVERIFY(!toggle->isChecked());
        // These three parts each wait for something: the theme row for the describe switch, the
        // Lightroom row for a sidecar count above zero, and the warning for an active external AI
        // together with describe.
        QVERIFY(!rig.sheet->themeRow()->isVisible());
        QVERIFY(!rig.sheet->lightroomRow()->isVisible());
        QVERIFY(!rig.sheet->warning()->isVisible());
        QCOMPARE(rig.sheet->describeSubtitleLabel()->text(),
                 QStringLiteral("A local vision model captions each photo, rates it, and makes it searchable. Needs Ollama "
                                "with \u201Cqwen2.5vl:7b\u201D."));
        // Qt takes a single ampersand in a button text as a shortcut marker, so it is doubled to
        // show one.
        QCOMPARE(rig.sheet->importButton()->text(), QStringLiteral("Import && Analyse"));
        QCOMPARE(rig.confirm(), ImportChoices());
        // The slashes and the space of the path must be percent-encoded, because the folder
        // travels as one query value.
        QCOMPARE(rig.engine.requestsTo("GET", "api/sidecars").first().rawQuery, QStringLiteral("path=%2Fphotos%2FTrip%202024"));
    }

    void folderNameWithoutTrailingSlash()
    {
        SheetRig rig;
        // The last component of a path that ends in a slash is empty, so the slash has to go
        // before the name is taken.
        rig.open("/photos/Trip/");
        QCOMPARE(rig.sheet->folderLabel()->text(), QStringLiteral("Trip"));
    }

    void modelNameOfTheSetting_data()
    {
        // A QVariant column can tell "never stored" (an invalid value) from a stored empty string.
        // Both must lead to the default model.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("model");
        QTest::newRow("unset") << QVariant() << "qwen2.5vl:7b";
        QTest::newRow("another") << QVariant("llava:13b") << "llava:13b";
        QTest::newRow("empty") << QVariant("") << "qwen2.5vl:7b";
    }
    void modelNameOfTheSetting()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, model);
        SheetRig rig;
        if (stored.isValid())
            rig.defaults().setValue("visionModel", stored);
        // Describe has to be on here, otherwise the theme row is hidden and the choices carry no
        // model to compare.
        rig.defaults().setValue("importDescribe", true);
        rig.defaults().setValue("importTheme", "  kids' football ");
        rig.open();
        QVERIFY(rig.sheet->describeSubtitleLabel()->text().endsWith(QStringLiteral("\u201C") + model + QStringLiteral("\u201D.")));
        QVERIFY(rig.sheet->themeRow()->isVisible());
        const ImportChoices choices = rig.confirm();
        QCOMPARE(choices.model, std::optional<QString>(model));
        QCOMPARE(choices.theme, QStringLiteral("  kids' football ")); // untrimmed
    }

    // Describe is off in fresh defaults. A missing model is how the choices say so; the theme is
    // handed on all the same, although its row is hidden.
    void describeOffPassesNoModel()
    {
        SheetRig rig;
        rig.defaults().setValue("importTheme", "birds");
        rig.open();
        const ImportChoices choices = rig.confirm();
        QVERIFY(!choices.model);
        QCOMPARE(choices.theme, QStringLiteral("birds"));
    }

    void clicksOnRows()
    {
        SheetRig rig;
        rig.defaults().setValue("importDescribe", true);
        rig.open();
        // The title of the faces row toggles face detection.
        QLabel *facesTitle = nullptr;
        // The titles are found by their text and clicked as a user would, which also covers the
        // way from the label to the switch of its row.
        for (QLabel *label : rig.sheet->findChildren<QLabel *>())
            if (label->text() == u"Detect faces & people")
                facesTitle = label;
        QVERIFY(facesTitle);
        QTest::mouseClick(facesTitle, Qt::LeftButton);
        QVERIFY(rig.sheet->facesSwitch()->isChecked());
        // The option is stored with the click itself, not with the import, so it survives a sheet
        // that is closed without importing.
        QCOMPARE(rig.defaults().boolValue("importDetectFaces"), true);
        QTest::mouseClick(facesTitle, Qt::LeftButton);
        QCOMPARE(rig.defaults().boolValue("importDetectFaces"), false);
        // The quality and theme rows have no switch.
        for (QLabel *label : rig.sheet->findChildren<QLabel *>())
            if (label->text() == u"Quality & bursts" || label->text() == u"What are these photos of?")
                QTest::mouseClick(label, Qt::LeftButton);
        // Comparing the whole struct shows that the clicks on rows without a switch changed
        // nothing: just describe is on, hence the default model. The extra parentheses keep the
        // commas inside the braces from splitting the macro's arguments.
        QCOMPARE(rig.confirm(), (ImportChoices{false, QStringLiteral("qwen2.5vl:7b"), QString(), false, false}));
        // Typing a theme stores it at once; switching describe off hides the row and keeps it.
        rig.sheet->themeField()->setText(" dogs ");
        QCOMPARE(rig.defaults().stringValue("importTheme"), QStringLiteral(" dogs "));
        // Hiding the row must not clear the theme, so that switching describe on again can bring
        // it back.
        rig.sheet->describeSwitch()->click();
        QVERIFY(!rig.sheet->themeRow()->isVisible());
        QCOMPARE(rig.defaults().stringValue("importTheme"), QStringLiteral(" dogs "));
        QCOMPARE(rig.defaults().boolValue("importDescribe"), false);
    }

    void sidecars_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("found");
        // One and two cover the singular and the plural; none has its own test below, as the row
        // is then hidden.
        QTest::newRow("one") << 1 << "Found 1 XMP sidecar. ";
        QTest::newRow("two") << 2 << "Found 2 XMP sidecars. ";
    }
    void sidecars()
    {
        QFETCH(int, count);
        QFETCH(QString, found);
        SheetRig rig(count);
        // Stored as on beforehand, so the switch has to pick it up and, with sidecars present, the
        // choices have to carry it.
        rig.defaults().setValue("importApplyEdits", true);
        rig.open();
        QVERIFY(rig.sheet->lightroomRow()->isVisible());
        QVERIFY(rig.sheet->lightroomSubtitleLabel()->text().startsWith(found));
        QVERIFY(rig.sheet->lightroomSubtitleLabel()->text().endsWith(QStringLiteral(" Slower.")));
        QVERIFY(rig.sheet->applyEditsSwitch()->isChecked());
        QVERIFY(rig.confirm().applyEdits);
    }

    void applyEditsNeedsSidecars_data()
    {
        QTest::addColumn<FakeResponse>("reply");
        // No sidecars and a failed request are to look the same to the user: no row, and no edits
        // applied.
        QTest::newRow("none") << FakeResponse::json(QJsonObject{{"count", 0}});
        QTest::newRow("failed") << FakeResponse::error("no such folder", 400);
    }
    void applyEditsNeedsSidecars()
    {
        QFETCH(FakeResponse, reply);
        SheetRig rig;
        // Takes the place of the reply that the rig's constructor registered for the same request.
        rig.engine.on("GET", "api/sidecars", reply);
        rig.defaults().setValue("importApplyEdits", true);
        // open() waits for the count signal, so the sheet has to emit it after an error reply as
        // well.
        rig.open();
        QVERIFY(!rig.sheet->lightroomRow()->isVisible());
        // The stored option is on, yet the choices say no: what is handed on depends on the
        // sidecars found and not on the option alone.
        QVERIFY(!rig.confirm().applyEdits);
        QCOMPARE(rig.defaults().boolValue("importApplyEdits"), true); // the hidden row keeps its value
    }

    void externalAIWarning()
    {
        SheetRig rig;
        // The external AI needs both a key in the keychain and the enabled setting. Both are in
        // place before the refresh, which the test waits for because the store reads the key
        // asynchronously.
        rig.keychain->plant(Keychain::service, Keychain::externalAIKey, "sk-1");
        EngineSettings settings = EngineSettings::placeholder();
        settings.externalAi.enabled = true;
        rig.store->setEngineSettings(settings);
        testing::await(rig.store->refreshExternalAIKey());
        QVERIFY(rig.store->externalAIActive());
        rig.open();
        // An active external AI alone shows no warning. It follows the describe switch both ways
        // while the sheet is open.
        QVERIFY(!rig.sheet->warning()->isVisible());
        rig.sheet->describeSwitch()->click();
        QVERIFY(rig.sheet->warning()->isVisible());
        rig.sheet->describeSwitch()->click();
        QVERIFY(!rig.sheet->warning()->isVisible());
    }

    void sidecarReplyAfterTheSheetIsGone()
    {
        SheetRig rig;
        // The reply is held back for 200 ms, which leaves time to destroy the sheet while its
        // request is still under way.
        rig.engine.on("GET", "api/sidecars", FakeResponse::json(QJsonObject{{"count", 3}}).after(std::chrono::milliseconds(200)));
        // Built by hand because open() would wait for the very reply that has to come too late.
        rig.sheet = std::make_unique<ImportSheet>(rig.store.get(), "/p", [](const ImportChoices &) {}, [] {});
        rig.sheet->show();
        // The request must have reached the engine before the sheet goes, otherwise there would be
        // no late reply to survive.
        QVERIFY(rig.engine.waitForRequests(1));
        rig.sheet.reset();
        // 400 ms outlast the reply's 200, so it arrives while the test still runs. There is
        // nothing to compare: the test passes if handling the reply does not reach into the
        // destroyed sheet.
        QTest::qWait(400); // the late reply touches nothing
    }
};

KORIMBEL_TEST_MAIN(ImportSheetTest)
#include "tst_importsheet.moc"
