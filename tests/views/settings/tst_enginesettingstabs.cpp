// The three tabs that edit the engine's settings document: Culling, AI and Backups, offscreen, with
// their load on showing, the Apply row and its Return key, and their own controls.

#include "SettingsRig.h"

#include "engine/models/Job.h"
#include "views/common/ElidedPathLabel.h"
#include "views/settings/AISettings.h"
#include "views/settings/BackupSettings.h"
#include "views/settings/CullingSettings.h"
#include "views/settings/EngineSettingsEditor.h"
#include "views/settings/VisionModelPicker.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

using testing::SettingsRig;
using testing::eventually;

namespace {

// Object names of the culling check boxes, used as keys for findChild. The order matters:
// cullingLabelsInOrder reads the labels in this order and compares them with a fixed list, so a
// new check needs its place in both.
const QStringList checkNames{"sharpness", "exposure", "noise", "motionBlur", "faces", "aesthetic", "semantic", "duplicates"};

// Searches the tab's descendants by object name and gives null when nothing matches. The tests
// dereference the result at once, so renaming the button in a tab crashes them instead of failing
// a comparison. The two helpers below work the same way.
QPushButton *applyButton(const QWidget &tab)
{
    return tab.findChild<QPushButton *>(QStringLiteral("apply"));
}

QLabel *applyStatus(const QWidget &tab)
{
    return tab.findChild<QLabel *>(QStringLiteral("applyStatus"));
}

QCheckBox *checkBox(const QWidget &tab, const QString &name)
{
    return tab.findChild<QCheckBox *>(name);
}

// A tab inside a window of its own, so that hiding and showing the tab is what a tab switch does.
template <class Tab>
struct Shown {
    // Has to stay declared before the tab: members are initialised in this order, and the
    // constructor hands the window to the tab as its parent.
    QWidget window;
    // Owned by the window as its child widget and deleted with it, so nothing deletes it here.
    Tab *tab;
    // The tab exists before the window is shown, so show() makes the tab visible as well and
    // thereby starts its first load.
    explicit Shown(LibraryStore *store) : tab(new Tab(store, &window)) { window.show(); }
};

} // namespace

// Each test builds a rig of its own and declares it before the tab, so the store is still there
// when the tab that points to it is destroyed.
class EngineSettingsTabsTest : public QObject {
    Q_OBJECT

private slots:
    void cullingLabelsInOrder()
    {
        SettingsRig rig;
        CullingSettings tab(rig.store.get());
        QStringList labels;
        // Qt reads a single ampersand in a button's text as a shortcut marker, so a visible one is
        // written twice. The replacement turns "Faces && eyes" back into what the user sees,
        // "Faces & eyes".
        for (const QString &name : checkNames)
            labels.append(checkBox(tab, name)->text().replace(QStringLiteral("&&"), QStringLiteral("&")));
        QCOMPARE(labels, (QStringList{"Sharpness / focus", "Exposure", "Noise", "Motion blur", "Faces & eyes",
                                      "Aesthetic quality", "Meaningful moment", "Duplicates / bursts"}));
    }

    void cullingWithTheEngineUnreachable()
    {
        SettingsRig rig;
        // Set before the tab is shown, so the very first load fails.
        rig.readFails = true;
        CullingSettings tab(rig.store.get());
        // Apply stays disabled until a load has finished. The wait below shows that a failed load
        // counts as finished too, so the tab remains usable with its default values.
        QVERIFY(!applyButton(tab)->isEnabled());
        tab.show();
        QVERIFY(eventually([&] { return applyButton(tab)->isEnabled(); }));
        for (const QString &name : checkNames)
            QVERIFY(checkBox(tab, name)->isChecked());
        // isVisibleTo asks whether the label would show inside the tab, whatever the state of the
        // window. A failed load leaves no message in the Apply row.
        QVERIFY(!applyStatus(tab)->isVisibleTo(&tab));
        QCOMPARE(applyButton(tab)->text(), QStringLiteral("Apply"));
    }

    void cullingShowsTheLoadAndFollowsItOnEveryShowing()
    {
        SettingsRig rig;
        Shown<CullingSettings> shown(rig.store.get());
        QVERIFY(eventually([&] { return applyButton(*shown.tab)->isEnabled(); }));
        // The rig's document has exposure off and noise on. Exposure is the telling one, since the
        // tab's own default, seen when the load fails, is on.
        QVERIFY(!checkBox(*shown.tab, "exposure")->isChecked());
        QVERIFY(checkBox(*shown.tab, "noise")->isChecked());
        shown.tab->hide();
        // value() returns a copy, so the nested object is changed on its own and put back into the
        // document. Editing the copy alone would change nothing the engine serves.
        QJsonObject checks = rig.document.value("checks").toObject();
        checks.insert("exposure", true);
        rig.document.insert("checks", checks);
        // The tab was hidden while the document changed, so only a fresh load on this second
        // showing can bring the new value.
        shown.tab->show();
        QVERIFY(eventually([&] { return checkBox(*shown.tab, "exposure")->isChecked(); }));
    }

    void cullingApplyInFlightThenApplied()
    {
        SettingsRig rig;
        // Holds the write back long enough for the polling below to catch the button while it
        // reads "Saving…". With an instant answer that state could pass unseen.
        rig.writeDelay = std::chrono::milliseconds(200);
        Shown<CullingSettings> shown(rig.store.get());
        CullingSettings &tab = *shown.tab;
        QVERIFY(eventually([&] { return applyButton(tab)->isEnabled(); }));
        // The loaded document has this check on, so one click turns it off, and false is what the
        // write and the store must hold afterwards.
        checkBox(tab, "semantic")->click();
        applyButton(tab)->click();
        QVERIFY(eventually([&] { return applyButton(tab)->text() == u"Saving\u2026"; }));
        QVERIFY(!applyButton(tab)->isEnabled());
        QVERIFY(eventually([&] { return applyButton(tab)->text() == u"Apply"; }));
        QVERIFY(applyButton(tab)->isEnabled());
        QCOMPARE(applyStatus(tab)->text(), QStringLiteral("Applied."));
        QVERIFY(applyStatus(tab)->isVisibleTo(&tab));
        // Checked on both sides: what was sent to the engine, and what the store keeps after the
        // answer.
        QCOMPARE(rig.lastWrite().value("checks").toObject().value("semantic").toBool(), false);
        QCOMPARE(rig.store->engineSettings()->checks.semantic, false);
        // A switch changed after the Apply leaves its result on screen.
        checkBox(tab, "semantic")->click();
        QCOMPARE(applyStatus(tab)->text(), QStringLiteral("Applied."));
    }

    void cullingFailedApplyKeepsTheChoice()
    {
        SettingsRig rig;
        Shown<CullingSettings> shown(rig.store.get());
        CullingSettings &tab = *shown.tab;
        QVERIFY(eventually([&] { return applyButton(tab)->isEnabled(); }));
        // Switched on only after a good load, so the tab starts from real values and it is the
        // Apply that fails, with reads failing as well.
        rig.readFails = true;
        rig.writeFails = true;
        checkBox(tab, "faces")->click();
        applyButton(tab)->click();
        QVERIFY(eventually([&] { return applyStatus(tab)->text() == u"Couldn't save."; }));
        // The store holds no settings after the failure, so the check box below can only be
        // showing the tab's own edited copy, not a value taken back from the store.
        QVERIFY(!rig.store->engineSettings());
        QVERIFY(!checkBox(tab, "faces")->isChecked());
    }

    void returnPressesApply()
    {
        SettingsRig rig;
        Shown<CullingSettings> shown(rig.store.get());
        CullingSettings &tab = *shown.tab;
        QVERIFY(eventually([&] { return applyButton(tab)->isEnabled(); }));
        // Keyboard focus needs an active window, so the window is activated before the check box
        // takes the focus.
        shown.window.activateWindow();
        checkBox(tab, "noise")->setFocus();
        // The key goes to a check box, not to the Apply button, so the write below happens only if
        // the tab itself turns Return into an Apply.
        QTest::keyClick(checkBox(tab, "noise"), Qt::Key_Return);
        QVERIFY(eventually([&] { return rig.writes() == 1; }));
        QVERIFY(eventually([&] { return applyStatus(tab)->text() == u"Applied."; }));
    }

    void aiAnalyseUsesTheModelTheSubjectAndAllPhotos()
    {
        SettingsRig rig;
        rig.fake.on("GET", QStringLiteral("api/ollama"), FakeResponse::json(QJsonObject{{"installed", true}, {"running", true}}));
        rig.fake.on("GET", QStringLiteral("api/models"),
                    FakeResponse::json(QJsonObject{{"models", QJsonArray{QJsonObject{{"name", "qwen2.5vl:7b"}, {"size", 1}}}}}));
        rig.fake.on("GET", QStringLiteral("api/jobs"), FakeResponse::json(QJsonObject{{"jobs", QJsonArray{}}}));
        // The job the fake engine answers with when a describe run is started, encoded with the
        // program's own wire code so that the reply has the shape the client decodes.
        Job started;
        started.id = 3;
        started.kind = QStringLiteral("describe");
        started.label = QStringLiteral("Describe");
        started.state = QStringLiteral("queued");
        rig.fake.on("POST", QStringLiteral("api/describe"), FakeResponse::json(wire::encodeObject(started)));

        AISettings tab(rig.store.get()); // not shown: nothing loaded yet
        auto *analyse = tab.findChild<QPushButton *>(QStringLiteral("analyse"));
        QVERIFY(analyse->isEnabled()); // "visionModel" never written
        QCOMPARE(tab.findChild<QCheckBox *>(QStringLiteral("allPhotos"))->toolTip(),
                 QStringLiteral("Off: analyse only suggested photos (rated \u22651\u2605). On: every photo."));
        testing::await(tab.analyse());
        // The request is compared whole, so an extra or missing field fails too. The model goes
        // out although the setting was never written, and "all" is false because the box is still
        // off.
        QCOMPARE(rig.fake.requestsTo("POST", QStringLiteral("api/describe")).last().json(),
                 (QJsonObject{{"model", "qwen2.5vl:7b"}, {"theme", ""}, {"all", false}, {"redo", false}}));

        // The tab is never shown here, so the load is run by hand. After it the request carries
        // the subject from the engine's document, and the click has turned "all" to true.
        testing::await(tab.editor()->load());
        tab.findChild<QCheckBox *>(QStringLiteral("allPhotos"))->click();
        testing::await(tab.analyse());
        QCOMPARE(rig.fake.requestsTo("POST", QStringLiteral("api/describe")).last().json(),
                 (QJsonObject{{"model", "qwen2.5vl:7b"}, {"theme", "youth baseball"}, {"all", true}, {"redo", false}}));
    }

    void aiAnalyseNeedsAModel()
    {
        SettingsRig rig;
        // A setting written without a model is not the same as one never written: here the button
        // is disabled, while in the test above it is enabled.
        rig.defaults().setValue(QStringLiteral("visionModel"), QString());
        AISettings tab(rig.store.get());
        auto *analyse = tab.findChild<QPushButton *>(QStringLiteral("analyse"));
        QVERIFY(!analyse->isEnabled());
        // A choice made elsewhere (onboarding, the picker) shows at once.
        rig.defaults().setValue(QStringLiteral("visionModel"), QStringLiteral("moondream"));
        // Checked without waiting: the tab has to react to the changed setting within the setValue
        // call itself.
        QVERIFY(analyse->isEnabled());
        QCOMPARE(tab.picker()->selectedModel(), QStringLiteral("moondream"));
    }

    void aiApplyWritesTheEnginesDocumentWithTheTabsExternalAI()
    {
        SettingsRig rig;
        Shown<AISettings> shown(rig.store.get());
        QVERIFY(eventually([&] { return applyButton(*shown.tab)->isEnabled(); }));
        // Both edits are made behind the tab's back, after its load. They tell apart which parts
        // of the write come from the engine's current document and which from the tab.
        rig.document.insert("theme", "changed elsewhere");
        QJsonObject external = rig.document.value("external_ai").toObject();
        external.insert("model", "changed elsewhere");
        rig.document.insert("external_ai", external);
        applyButton(*shown.tab)->click();
        QVERIFY(eventually([&] { return applyStatus(*shown.tab)->text() == u"Applied."; }));
        // Holds what was sent. The theme is the newer one from the engine, so Apply does not write
        // back the whole document it loaded. The external AI part is the tab's own, so its "gpt"
        // replaces the engine's newer value.
        QJsonObject expected = rig.lastWrite();
        QCOMPARE(expected.value("theme").toString(), QStringLiteral("changed elsewhere"));
        QCOMPARE(expected.value("external_ai").toObject(),
                 (QJsonObject{{"enabled", true}, {"provider", "openai"}, {"model", "gpt"}, {"region", "eu"}}));
    }

    void backupsPlaceholderWhenTheLoadFails()
    {
        SettingsRig rig;
        rig.readFails = true;
        Shown<BackupSettings> shown(rig.store.get());
        BackupSettings &tab = *shown.tab;
        QVERIFY(eventually([&] { return applyButton(tab)->isEnabled(); }));
        QVERIFY(!checkBox(tab, "backupEnabled")->isChecked());
        QCOMPARE(checkBox(tab, "backupEnabled")->text(), QStringLiteral("Back up the database automatically"));
        QCOMPARE(tab.findChild<ElidedPathLabel *>(QStringLiteral("backupDir"))->fullText(), QStringLiteral("Not set"));
        // QSpinBox::text() includes the prefix and suffix, so this checks the wording and the
        // number together. The values 60 and 7 are the defaults; a loaded document gives 120 and 9
        // in the next test.
        QCOMPARE(tab.findChild<QSpinBox *>(QStringLiteral("interval"))->text(), QStringLiteral("Every 60 min"));
        QCOMPARE(tab.findChild<QSpinBox *>(QStringLiteral("keep"))->text(), QStringLiteral("Keep 7 backups"));
        // The group follows the switch, which is off by default.
        QVERIFY(!tab.findChild<QGroupBox *>(QStringLiteral("schedule"))->isEnabled());
    }

    void backupsSwitchOffDimsButStillSends()
    {
        SettingsRig rig;
        Shown<BackupSettings> shown(rig.store.get());
        BackupSettings &tab = *shown.tab;
        QVERIFY(eventually([&] { return applyButton(tab)->isEnabled(); }));
        QCOMPARE(tab.findChild<ElidedPathLabel *>(QStringLiteral("backupDir"))->fullText(), QStringLiteral("/backups"));
        auto *schedule = tab.findChild<QGroupBox *>(QStringLiteral("schedule"));
        QVERIFY(schedule->isEnabled());
        checkBox(tab, "backupEnabled")->click();
        QVERIFY(!schedule->isEnabled());
        applyButton(tab)->click();
        QVERIFY(eventually([&] { return rig.writes() == 1; }));
        // Disabled controls still take part in the write: folder, interval and count go out with
        // their loaded values, so switching backups on again later finds the old schedule.
        const QJsonObject sent = rig.lastWrite();
        QCOMPARE(sent.value("backup_enabled").toBool(), false);
        QCOMPARE(sent.value("backup_dir").toString(), QStringLiteral("/backups"));
        QCOMPARE(sent.value("backup_interval_minutes").toInt(), 120);
        QCOMPARE(sent.value("backup_keep").toInt(), 9);
        // The write is counted before the store is known to have settings again, and dereferencing
        // an empty optional is undefined, hence the second wait.
        QVERIFY(eventually([&] { return rig.store->engineSettings().has_value(); }));
        QCOMPARE(rig.store->engineSettings()->backupEnabled, false);
    }

    void backupSteppersStopAtTheirEnds()
    {
        SettingsRig rig;
        BackupSettings tab(rig.store.get());
        auto *interval = tab.findChild<QSpinBox *>(QStringLiteral("interval"));
        auto *keep = tab.findChild<QSpinBox *>(QStringLiteral("keep"));
        // From 10 one step down gives 5, and the second step stays there: the step is 5 and so is
        // the minimum.
        interval->setValue(10);
        interval->stepBy(-1);
        interval->stepBy(-1);
        QCOMPARE(interval->value(), 5);
        // The editor's copy follows the spin box directly, without an Apply.
        QCOMPARE(tab.editor()->settings().backupIntervalMinutes, 5);
        // 1435 plus one step is 1440, the minutes of a full day, and the second step cannot go
        // beyond it.
        interval->setValue(1435);
        interval->stepBy(1);
        interval->stepBy(1);
        QCOMPARE(interval->value(), 1440);
        QCOMPARE(interval->text(), QStringLiteral("Every 1440 min")); // no digit grouping
        // Three steps down from 2 would give -1 and stop at 1. Below, five steps up from 59 would
        // give 64 and stop at 60.
        keep->setValue(2);
        keep->stepBy(-3);
        QCOMPARE(keep->value(), 1);
        keep->setValue(59);
        keep->stepBy(5);
        QCOMPARE(keep->value(), 60);
        QCOMPARE(tab.editor()->settings().backupKeep, 60);
    }

    void backupFolderShowsAtOnceAndGoesWithApply()
    {
        SettingsRig rig;
        Shown<BackupSettings> shown(rig.store.get());
        BackupSettings &tab = *shown.tab;
        QVERIFY(eventually([&] { return applyButton(tab)->isEnabled(); }));
        // Captured by reference, so the chooser returns whatever it holds at the moment of each
        // click. Empty means the dialog was cancelled, which must leave the shown folder alone.
        std::optional<QString> answer;
        tab.setFolderChooser([&answer](QWidget *) { return answer; });
        tab.findChild<QPushButton *>(QStringLiteral("choose"))->click(); // cancelled
        QCOMPARE(tab.findChild<ElidedPathLabel *>(QStringLiteral("backupDir"))->fullText(), QStringLiteral("/backups"));
        answer = QStringLiteral("/media/disk/Korimbel backups");
        tab.findChild<QPushButton *>(QStringLiteral("choose"))->click();
        QCOMPARE(tab.findChild<ElidedPathLabel *>(QStringLiteral("backupDir"))->fullText(), *answer);
        // Choosing a folder changes only the tab. Nothing reaches the engine before Apply.
        QCOMPARE(rig.writes(), 0);
        applyButton(tab)->click();
        QVERIFY(eventually([&] { return rig.writes() == 1; }));
        QCOMPARE(rig.lastWrite().value("backup_dir").toString(), *answer);
    }
};

KORIMBEL_TEST_MAIN(EngineSettingsTabsTest)
#include "tst_enginesettingstabs.moc"
