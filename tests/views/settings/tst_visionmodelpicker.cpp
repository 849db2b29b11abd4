// The vision model picker: the recommendation by memory, the menu's entries and labels, the status
// row, the install button, the two Ollama links, and the choice kept in the user defaults.

#include "store/JobQueueScript.h"

#include "core/MakerServices.h"
#include "views/settings/VisionModelPicker.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using testing::eventually;

namespace {

// The cast comes before the shift so that products stay 64-bit: 32 * gib is 34,359,738,368, which
// does not fit in 32 bits.
constexpr quint64 gib = quint64(1) << 30;

// Reads the labels in menu order, decorations included. Like the helpers below it finds its widget
// by object name, so renaming a child in the picker breaks the lookup: findChild returns null for
// an unknown name.
QStringList menuLabels(const VisionModelPicker &picker)
{
    auto *menu = picker.findChild<QComboBox *>(QStringLiteral("modelMenu"));
    QStringList labels;
    for (int i = 0; i < menu->count(); ++i)
        labels.append(menu->itemText(i));
    return labels;
}

QString pickerText(const VisionModelPicker &picker, const char *name)
{
    return picker.findChild<QLabel *>(QLatin1String(name))->text();
}

QPushButton *pickerButton(const VisionModelPicker &picker, const char *name)
{
    return picker.findChild<QPushButton *>(QLatin1String(name));
}

// isVisibleTo asks whether the widget would be visible if the picker were. Most tests never show
// the picker, and isVisible would then be false for every child.
bool pickerShows(const VisionModelPicker &picker, const char *name)
{
    return picker.findChild<QWidget *>(QLatin1String(name))->isVisibleTo(&picker);
}

} // namespace

// Checks the picker against a fake engine whose answers about Ollama and its models come from
// plain fields in Rig. A test sets those fields and the user defaults, builds a picker with a
// chosen memory size, and usually waits for one refresh before reading the widgets. Links go to a
// recording opener, and jobs are either set on the store directly or scripted through the engine's
// queue.
class VisionModelPickerTest : public QObject {
    Q_OBJECT

    struct Rig {
        testing::QueueFixture engine;
        bool installed = true;
        bool running = true;
        QStringList models;
        // Links the picker asked to open, in order. Nothing reaches the real desktop.
        QList<QUrl> opened;
        // What the opener returns: true stands for a desktop that handles the link, false for one
        // that does not.
        bool openerHandles = true;

        // The handlers read the fields when a request arrives, not when they are registered, so a
        // test may change installed, running or models at any time before the next refresh. They
        // capture this, so a Rig has to stay where it was built.
        Rig()
        {
            engine.fake.on("GET", QStringLiteral("api/ollama"), [this](const RecordedRequest &) {
                return FakeResponse::json(QJsonObject{{"installed", installed}, {"running", running}});
            });
            engine.fake.on("GET", QStringLiteral("api/models"), [this](const RecordedRequest &) {
                QJsonArray list;
                for (const QString &name : models)
                    list.append(QJsonObject{{"name", name}, {"size", 1000}});
                return FakeResponse::json(QJsonObject{{"models", list}});
            });
        }
        LibraryStore &store() { return *engine.store; }
        Defaults &defaults() { return *engine.fixture.defaults; }

        // Sets the memory and the opener but starts no refresh, so the picker comes back in its
        // state before loading. The opener points into this Rig, which must outlive the picker;
        // declaring the rig first in each test ensures that.
        std::unique_ptr<VisionModelPicker> picker(quint64 memory = 32 * gib)
        {
            auto made = std::make_unique<VisionModelPicker>(engine.store.get());
            made->setPhysicalMemory(memory);
            made->setURLOpener([this](const QUrl &url) {
                opened.append(url);
                return openerHandles;
            });
            return made;
        }
        // A picker whose first refresh has ended.
        std::unique_ptr<VisionModelPicker> loadedPicker(quint64 memory = 32 * gib)
        {
            auto made = picker(memory);
            testing::await(made->refresh());
            return made;
        }
    };

private slots:
    // Qt Test pairs this with recommendation() by the _data suffix and runs that test once per
    // row. The rows sit on both sides of the 8 and 16 GiB limits.
    void recommendation_data()
    {
        QTest::addColumn<quint64>("memory");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("gigabytes");
        QTest::newRow("4 GiB") << 4 * gib << "moondream" << "4";
        // One byte short of 8 GiB still gets the smaller model, and the label shows 7: the
        // gigabytes are cut down to a whole number, not rounded.
        QTest::newRow("just below 8 GiB") << 8 * gib - 1 << "moondream" << "7";
        QTest::newRow("8 GiB") << 8 * gib << "qwen2.5vl:3b" << "8";
        QTest::newRow("just below 16 GiB") << 16 * gib - 1 << "qwen2.5vl:3b" << "15";
        QTest::newRow("16 GiB") << 16 * gib << "qwen2.5vl:7b" << "16";
        QTest::newRow("17.9 GiB") << quint64(17.9 * double(gib)) << "qwen2.5vl:7b" << "17";
    }
    void recommendation()
    {
        QFETCH(quint64, memory);
        QFETCH(QString, model);
        QFETCH(QString, gigabytes);
        QCOMPARE(VisionModelPicker::recommendedVisionModel(memory), model);
        Rig rig;
        auto picker = rig.picker(memory);
        // Read without a refresh, since the recommendation depends on memory alone and not on the
        // engine.
        QCOMPARE(pickerText(*picker, "recommendation"),
                 QStringLiteral("Recommended for this computer (%1 GB): <b>%2</b>").arg(gigabytes, model));
    }

    void systemMemoryIsKnown() { QVERIFY(VisionModelPicker::systemPhysicalMemory() > 0); }

    void entriesAndLabels()
    {
        Rig rig;
        // The engine names moondream twice, yet the menu must list it once.
        rig.models = {QStringLiteral("qwen2.5vl:3b"), QStringLiteral("moondream"), QStringLiteral("moondream")};
        rig.defaults().setValue(QStringLiteral("visionModel"), QStringLiteral("qwen2.5vl:7b"));
        auto picker = rig.loadedPicker(32 * gib);
        // With 32 GiB the recommendation is qwen2.5vl:7b, which is also the stored choice. The two
        // installed names and this one make three entries, and the last carries both the star and
        // the note that it is missing.
        QCOMPARE(menuLabels(*picker), (QStringList{QStringLiteral("moondream"), QStringLiteral("qwen2.5vl:3b"),
                                                   QStringLiteral("qwen2.5vl:7b  \u2605  (not installed)")}));
        QCOMPARE(picker->findChild<QComboBox *>(QStringLiteral("modelMenu"))->currentIndex(), 2);
        QVERIFY(pickerShows(*picker, "install"));
        QCOMPARE(pickerButton(*picker, "install")->text(), QStringLiteral("Install"));
        QVERIFY(pickerButton(*picker, "install")->isEnabled());
    }

    void entriesSortByCharacterCode()
    {
        // Capitals come before small letters by code: B is 66, Z 90, l 108 and m 109. An
        // alphabetical sort that ignores case would put Zeta last.
        const QStringList sorted = VisionModelPicker::entries({QStringLiteral("llava"), QStringLiteral("Zeta")},
                                                              QStringLiteral("moondream"), QStringLiteral("Bakllava"));
        QCOMPARE(sorted, (QStringList{QStringLiteral("Bakllava"), QStringLiteral("Zeta"), QStringLiteral("llava"),
                                      QStringLiteral("moondream")}));
    }

    void emptyChoice()
    {
        Rig rig;
        rig.models = {QStringLiteral("llava")};
        // An empty string that is stored differs from no value at all: here nothing is selected,
        // while an unset key falls back to the default model.
        rig.defaults().setValue(QStringLiteral("visionModel"), QString());
        auto picker = rig.loadedPicker(8 * gib);
        QCOMPARE(menuLabels(*picker), (QStringList{QStringLiteral("llava"), QStringLiteral("qwen2.5vl:3b  \u2605  (not installed)")}));
        // The empty choice adds no entry of its own, so the menu has no row to select.
        QCOMPARE(picker->findChild<QComboBox *>(QStringLiteral("modelMenu"))->currentIndex(), -1);
        QVERIFY(pickerShows(*picker, "useRecommended"));
        // Without a chosen model there is nothing to install, although Ollama is running.
        QVERIFY(!pickerShows(*picker, "install"));
    }

    void unsetChoiceIsTheDefaultModel()
    {
        Rig rig;
        auto picker = rig.picker(16 * gib);
        // At 16 GiB the default model is also the recommended one, which is why the button to use
        // the recommendation stays hidden.
        QCOMPARE(picker->selectedModel(), QStringLiteral("qwen2.5vl:7b"));
        QVERIFY(!pickerShows(*picker, "useRecommended"));
        QVERIFY(!rig.defaults().contains(QStringLiteral("visionModel"))); // showing writes nothing
    }

    void useAndMenuWriteTheChoice()
    {
        Rig rig;
        rig.models = {QStringLiteral("moondream")};
        rig.defaults().setValue(QStringLiteral("visionModel"), QStringLiteral("moondream"));
        auto picker = rig.loadedPicker(16 * gib);
        QVERIFY(pickerShows(*picker, "useRecommended"));
        pickerButton(*picker, "useRecommended")->click();
        QCOMPARE(rig.defaults().stringValue(QStringLiteral("visionModel")), QStringLiteral("qwen2.5vl:7b"));
        QVERIFY(!pickerShows(*picker, "useRecommended"));

        auto *menu = picker->findChild<QComboBox *>(QStringLiteral("modelMenu"));
        const int moondream = menu->findData(QStringLiteral("moondream"));
        // Changing the index from code does not emit activated, which QComboBox keeps for the
        // user's own choice. The test therefore emits it by hand to act as the user.
        menu->setCurrentIndex(moondream);
        emit menu->activated(moondream);
        QCOMPARE(rig.defaults().stringValue(QStringLiteral("visionModel")), QStringLiteral("moondream"));
        QVERIFY(pickerShows(*picker, "useRecommended"));
    }

    void followsAChoiceMadeElsewhere()
    {
        Rig rig;
        auto picker = rig.loadedPicker(16 * gib);
        // Written after the picker has loaded and with no refresh afterwards, so the picker has to
        // react to the change in the defaults itself. The new name also has to gain a menu entry,
        // because it is neither installed nor recommended.
        rig.defaults().setValue(QStringLiteral("visionModel"), QStringLiteral("llava:13b"));
        auto *menu = picker->findChild<QComboBox *>(QStringLiteral("modelMenu"));
        QCOMPARE(menu->currentData().toString(), QStringLiteral("llava:13b"));
        QVERIFY(pickerShows(*picker, "install"));
    }

    void beforeTheFirstRefresh()
    {
        Rig rig;
        rig.defaults().setValue(QStringLiteral("visionModel"), QStringLiteral("llava"));
        auto picker = rig.picker(4 * gib);
        QVERIFY(!picker->loaded());
        QCOMPARE(pickerText(*picker, "statusText"), QStringLiteral("Checking Ollama\u2026"));
        // No entry is marked as missing yet: until the first refresh ends the picker does not know
        // what is installed. The star needs only the memory size, and 4 GiB gives moondream.
        QCOMPARE(menuLabels(*picker), (QStringList{QStringLiteral("llava"), QStringLiteral("moondream  \u2605")}));
        QVERIFY(!pickerShows(*picker, "install"));
        QVERIFY(!pickerShows(*picker, "openOllama"));
        QVERIFY(!pickerShows(*picker, "getOllama"));
    }

    void showingRefreshes()
    {
        Rig rig;
        auto picker = rig.picker();
        picker->show();
        QVERIFY(eventually([&] { return picker->loaded(); }));
        QCOMPARE(pickerText(*picker, "statusText"), QStringLiteral("Ollama is running"));
        // Taken as a baseline, so that the check below asks for exactly one more read when the
        // picker is shown again.
        const int reads = rig.engine.fake.count("GET", QStringLiteral("api/ollama"));
        picker->hide();
        picker->show();
        QVERIFY(eventually([&] { return rig.engine.fake.count("GET", QStringLiteral("api/ollama")) == reads + 1; }));
    }

    void installedButStopped()
    {
        Rig rig;
        // Set before loadedPicker, whose refresh reads it.
        rig.running = false;
        rig.defaults().setValue(QStringLiteral("visionModel"), QStringLiteral("llava"));
        auto picker = rig.loadedPicker();
        QCOMPARE(pickerText(*picker, "statusText"), QStringLiteral("Ollama is installed but not running"));
        QVERIFY(pickerShows(*picker, "openOllama"));
        QVERIFY(!pickerShows(*picker, "getOllama"));
        QVERIFY(!pickerShows(*picker, "install")); // even for a missing model

        // A desktop that knows the scheme opens Ollama; the engine is not asked.
        pickerButton(*picker, "openOllama")->click();
        QCOMPARE(rig.opened, QList<QUrl>{QUrl(QStringLiteral("ollama://"))});
        // A request sent by mistake would arrive a little later, so the count of zero means
        // something only once the engine has gone quiet.
        rig.engine.fake.waitForQuiet();
        QCOMPARE(rig.engine.fake.count("POST", QStringLiteral("api/ollama/start")), 0);

        // Without a handler the engine starts it; a failure is ignored and nothing is read again.
        rig.openerHandles = false;
        rig.engine.fake.on("POST", QStringLiteral("api/ollama/start"), FakeResponse::error(QStringLiteral("no"), 500));
        // The baseline for showing that the failed start triggers no new status read.
        const int reads = rig.engine.fake.count("GET", QStringLiteral("api/ollama"));
        pickerButton(*picker, "openOllama")->click();
        // Waits for one request beyond those already recorded, which is the start call, and then
        // for quiet, so that any read following it would be counted too.
        QVERIFY(rig.engine.fake.waitForRequests(int(rig.engine.fake.requests().size()) + 1));
        rig.engine.fake.waitForQuiet();
        QCOMPARE(rig.engine.fake.count("POST", QStringLiteral("api/ollama/start")), 1);
        QCOMPARE(rig.engine.fake.count("GET", QStringLiteral("api/ollama")), reads);
        QCOMPARE(pickerText(*picker, "statusText"), QStringLiteral("Ollama is installed but not running"));
    }

    void notInstalledOffersTheDownloadPage()
    {
        Rig rig;
        rig.installed = false;
        rig.running = false;
        auto picker = rig.loadedPicker();
        QCOMPARE(pickerText(*picker, "statusText"), QStringLiteral("Ollama isn't installed \u2014 the local AI needs it"));
        QVERIFY(pickerShows(*picker, "getOllama"));
        pickerButton(*picker, "getOllama")->click();
        QCOMPARE(rig.opened, QList<QUrl>{MakerServices::ollamaDownloadPageURL()});
        rig.engine.fake.waitForQuiet();
        // The one read is loadedPicker's own refresh.
        QCOMPARE(rig.engine.fake.count("GET", QStringLiteral("api/ollama")), 1); // no refresh follows
    }

    void unreachableEngine()
    {
        Rig rig;
        // Nothing listens on this port, so the rig's answers of installed and running never reach
        // the picker. The refresh must still end, and it shows the same state as a missing Ollama.
        rig.defaults().setValue(QStringLiteral("enginePort"), testing::StoreFixture::closedPort());
        rig.defaults().setValue(QStringLiteral("visionModel"), QStringLiteral("llava"));
        auto picker = rig.loadedPicker(16 * gib);
        QCOMPARE(pickerText(*picker, "statusText"), QStringLiteral("Ollama isn't installed \u2014 the local AI needs it"));
        QVERIFY(pickerShows(*picker, "getOllama"));
        // After a refresh that failed the list counts as loaded but empty, so both the choice and
        // the recommendation are marked as missing.
        QCOMPARE(menuLabels(*picker), (QStringList{QStringLiteral("llava  (not installed)"),
                                                   QStringLiteral("qwen2.5vl:7b  \u2605  (not installed)")}));
    }

    void failedModelListCountsAsEmpty()
    {
        Rig rig;
        // Replaces only the model list's answer. The status request still reports a running
        // Ollama, which keeps the install button on offer.
        rig.engine.fake.on("GET", QStringLiteral("api/models"), FakeResponse::raw("<html>", 500, "text/html"));
        rig.defaults().setValue(QStringLiteral("visionModel"), QStringLiteral("qwen2.5vl:7b"));
        auto picker = rig.loadedPicker(16 * gib);
        QCOMPARE(menuLabels(*picker), QStringList{QStringLiteral("qwen2.5vl:7b  \u2605  (not installed)")});
        QVERIFY(pickerShows(*picker, "install")); // Ollama runs
    }

    void installButtonFollowsTheActiveJob()
    {
        Rig rig;
        rig.defaults().setValue(QStringLiteral("visionModel"), QStringLiteral("llava"));
        auto picker = rig.loadedPicker();
        // A job of another kind blocks the button but leaves its text alone; only a pull job
        // changes it to the installing text. The job is set on the store directly, with no engine
        // traffic needed.
        rig.store().setActiveJob(testing::job(4, QStringLiteral("running"), QStringLiteral("dedup")));
        QCOMPARE(pickerButton(*picker, "install")->text(), QStringLiteral("Install"));
        QVERIFY(!pickerButton(*picker, "install")->isEnabled());
        rig.store().setActiveJob(testing::job(5, QStringLiteral("running"), QStringLiteral("pull")));
        QCOMPARE(pickerButton(*picker, "install")->text(), QStringLiteral("Installing\u2026"));
        QVERIFY(!pickerButton(*picker, "install")->isEnabled());
        rig.store().setActiveJob(std::nullopt);
        QCOMPARE(pickerButton(*picker, "install")->text(), QStringLiteral("Install"));
        QVERIFY(pickerButton(*picker, "install")->isEnabled());
    }

    void installDownloadsThenRefreshes()
    {
        Rig rig;
        rig.defaults().setValue(QStringLiteral("visionModel"), QStringLiteral("llava"));
        // The model joins the list when the pull is requested, so the refresh after the job finds
        // it installed.
        rig.engine.fake.on("POST", QStringLiteral("api/models/pull"), [&rig](const RecordedRequest &) {
            rig.models.append(QStringLiteral("llava"));
            return FakeResponse::json(wire::encodeObject(testing::job(9, QStringLiteral("queued"), QStringLiteral("pull"))));
        });
        // The queue reports job 9 as running and then as done, which lets install() follow it to
        // its end.
        rig.engine.queue.replies = {testing::queueReply({testing::job(9, QStringLiteral("running"), QStringLiteral("pull"))}),
                                    testing::queueReply({testing::job(9, QStringLiteral("done"), QStringLiteral("pull"))})};
        auto picker = rig.loadedPicker();
        QVERIFY(pickerShows(*picker, "install"));
        // Waits for the whole course: the pull request, the job and the refresh that follows.
        testing::await(picker->install());
        QCOMPARE(rig.engine.fake.requestsTo("POST", QStringLiteral("api/models/pull")).first().json(),
                 (QJsonObject{{"model", "llava"}}));
        // One status read from loadedPicker and one from the refresh after the install.
        QCOMPARE(rig.engine.fake.count("GET", QStringLiteral("api/ollama")), 2);
        QVERIFY(!pickerShows(*picker, "install"));
        QCOMPARE(menuLabels(*picker).first(), QStringLiteral("llava"));
    }

    void refusedDownloadLeavesTheModelMissing()
    {
        Rig rig;
        rig.defaults().setValue(QStringLiteral("visionModel"), QStringLiteral("llava"));
        rig.engine.fake.on("POST", QStringLiteral("api/models/pull"), FakeResponse::error(QStringLiteral("offline"), 503));
        auto picker = rig.loadedPicker();
        testing::await(picker->install());
        // The refusal is reported through the store's message. Only the opening words are
        // compared, as the rest depends on the error.
        QVERIFY(rig.store().lastMessage()->startsWith(u"Couldn't start model download: "));
        QVERIFY(pickerShows(*picker, "install"));
        // No job was started, so the button must return to its idle text and remain available for
        // another try.
        QCOMPARE(pickerButton(*picker, "install")->text(), QStringLiteral("Install"));
        QVERIFY(menuLabels(*picker).first().endsWith(u"  (not installed)"));
    }
};

KORIMBEL_TEST_MAIN(VisionModelPickerTest)
#include "tst_visionmodelpicker.moc"
