// The Engine tab: host, port, keep-running and background utilization as user defaults, the
// throttle sent on a change, and the hardware section's three contents.

#include "SettingsRig.h"

#include "views/settings/ConnectionSettings.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

using testing::SettingsRig;
using testing::eventually;

namespace {

// Answer to the hardware probe. The two arguments are the values the tab treats specially: an
// empty brand makes the processor row fall back to system and architecture, and a memory of 0
// hides the memory row.
QJsonObject computeReply(const QString &brand = QStringLiteral("AMD Ryzen 7"), double memory = 31.6)
{
    return QJsonObject{{"os", "Debian GNU/Linux 12"}, {"arch", "x86_64"}, {"cpus", 16}, {"cpu_brand", brand},
                       {"memory_gb", memory}, {"accelerator", "nvidia"}, {"gpu_name", "RTX 4070"}};
}

// Reads the text even of a label that is hidden, so tests pair it with hardwareShows. The name
// must belong to a QLabel in the tab, because the found pointer is used without a check.
QString hardwareText(const ConnectionSettings &tab, const char *name)
{
    return tab.findChild<QLabel *>(QLatin1String(name))->text();
}

// Asks whether the widget would be visible once the tab is, counting hidden parents in between.
// Plain isVisible would also depend on the tab itself being on screen.
bool hardwareShows(const ConnectionSettings &tab, const char *name)
{
    return tab.findChild<QWidget *>(QLatin1String(name))->isVisibleTo(&tab);
}

} // namespace

// Tests of the stored values never show the tab, because showing it starts a GET of api/compute;
// the hardware tests show it for exactly that. The rig is declared ahead of the tab, so the store
// the tab points to outlives it.
class ConnectionSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void defaultsWhileUnset()
    {
        SettingsRig rig;
        // With both keys gone, the address fields can be filled from the tab's fallbacks alone.
        rig.defaults().remove(QStringLiteral("engineHost"));
        rig.defaults().remove(QStringLiteral("enginePort"));
        ConnectionSettings tab(rig.store.get()); // never shown: it would probe the usual port
        QCOMPARE(tab.findChild<QLineEdit *>(QStringLiteral("host"))->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(tab.findChild<QLineEdit *>(QStringLiteral("port"))->text(), QStringLiteral("8765"));
        QVERIFY(tab.findChild<QCheckBox *>(QStringLiteral("keepEngineOnQuit"))->isChecked());
        auto *utilization = tab.findChild<QComboBox *>(QStringLiteral("backgroundUtilization"));
        QCOMPARE(utilization->currentText(), QStringLiteral("Moderate"));
        QStringList levels;
        // Label and stored value are joined into one string, so a single comparison covers order,
        // wording and data.
        for (int i = 0; i < utilization->count(); ++i)
            levels.append(utilization->itemText(i) + u'=' + utilization->itemData(i).toString());
        QCOMPARE(levels, (QStringList{"Low=low", "Moderate=moderate", "High=high", "Full=full"}));
        // Showing a fallback must not store it: the keys stay absent after the tab is built.
        QVERIFY(!rig.defaults().contains(QStringLiteral("engineHost")));
        QVERIFY(!rig.defaults().contains(QStringLiteral("keepEngineOnQuit")));
    }

    void hostAndPortAreStoredAsTyped()
    {
        SettingsRig rig;
        ConnectionSettings tab(rig.store.get());
        auto *host = tab.findChild<QLineEdit *>(QStringLiteral("host"));
        // Selecting everything lets one Backspace empty the field, which is stored as an empty
        // host and does not remove the key.
        host->selectAll();
        QTest::keyClick(host, Qt::Key_Backspace);
        // Presence is checked apart from the value, since an empty string by itself may not tell a
        // cleared host from a key that was never stored.
        QVERIFY(rig.defaults().contains(QStringLiteral("engineHost")));
        QCOMPARE(rig.defaults().stringValue(QStringLiteral("engineHost")), QString());

        auto *port = tab.findChild<QLineEdit *>(QStringLiteral("port"));
        port->selectAll();
        QTest::keyClicks(port, QStringLiteral("0"));
        QCOMPARE(rig.defaults().integerValue(QStringLiteral("enginePort")), 0);
        port->selectAll();
        // Keys arrive one at a time over the selection, so the field passes through 9, 90 and 900
        // before 9000.
        QTest::keyClicks(port, QStringLiteral("9000"));
        QCOMPARE(rig.defaults().integerValue(QStringLiteral("enginePort")), 9000);
        // Nothing is selected here, so the digit is appended to 9000.
        QTest::keyClicks(port, QStringLiteral("0")); // 90000 is no port: the last one stands
        QCOMPARE(rig.defaults().integerValue(QStringLiteral("enginePort")), 9000);
        port->selectAll();
        QTest::keyClicks(port, QStringLiteral("x1,2"));
        QCOMPARE(port->text(), QStringLiteral("12")); // no letters, no digit grouping
        QCOMPARE(rig.defaults().integerValue(QStringLiteral("enginePort")), 12);
        QCOMPARE(rig.fake.count("POST", QStringLiteral("api/throttle")), 0); // address changes call nothing
    }

    void utilizationChangeSendsTheThrottle()
    {
        SettingsRig rig;
        // Never shown: no window becomes active, so the store sends no level of its own.
        ConnectionSettings tab(rig.store.get());
        auto *utilization = tab.findChild<QComboBox *>(QStringLiteral("backgroundUtilization"));
        // Read from the application, since whether it is active depends on where the test runs.
        const bool active = ConnectionSettings::applicationActive();
        // Changing the index from code does not emit activated, which Qt keeps for a user's
        // choice, so the signal is emitted by hand. Index 3 is Full, stored as full.
        utilization->setCurrentIndex(3);
        emit utilization->activated(3);
        QCOMPARE(rig.defaults().stringValue(QStringLiteral("backgroundUtilization")), QStringLiteral("full"));
        QVERIFY(eventually([&] { return rig.fake.count("POST", QStringLiteral("api/throttle")) == 1; }));
        QCOMPARE(rig.fake.requestsTo("POST", QStringLiteral("api/throttle")).first().json(),
                 (QJsonObject{{"level", "full"}, {"app_active", active}}));
        emit utilization->activated(3); // the same level again is no change
        // A missing request can't be waited for directly; the pause gives a stray second one time
        // to arrive before the count is checked.
        rig.fake.waitForQuiet(300);
        QCOMPARE(rig.fake.count("POST", QStringLiteral("api/throttle")), 1);
    }

    void showingTheTabSendsNoLevel()
    {
        SettingsRig rig;
        rig.fake.on("GET", QStringLiteral("api/compute"), FakeResponse::json(computeReply()));
        QWidget window;
        window.setAttribute(Qt::WA_DontShowOnScreen); // shown without becoming the active window
        // The window owns the tab and is destroyed before the rig, so the tab never outlives its
        // store.
        auto *tab = new ConnectionSettings(rig.store.get(), &window);
        window.show();
        QVERIFY(eventually([&] { return !tab->probing(); }));
        // The first probe has ended by now, so showing the tab again starts a separate one: two
        // reads in all, and still no throttle.
        tab->hide();
        tab->show();
        QVERIFY(eventually([&] { return !tab->probing(); }));
        rig.fake.waitForQuiet(300);
        QCOMPARE(rig.fake.count("GET", QStringLiteral("api/compute")), 2);
        QCOMPARE(rig.fake.count("POST", QStringLiteral("api/throttle")), 0);
    }

    void detectingThenTheRows()
    {
        SettingsRig rig;
        // The delay holds the probe open, so the detecting line is there to be checked before the
        // answer comes.
        rig.fake.on("GET", QStringLiteral("api/compute"),
                    FakeResponse::json(computeReply()).after(std::chrono::milliseconds(100)));
        ConnectionSettings tab(rig.store.get());
        tab.show();
        // The probe has begun by the time show returns; no event loop has to run first.
        QVERIFY(tab.probing());
        QVERIFY(hardwareShows(tab, "detecting"));
        QCOMPARE(hardwareText(tab, "detecting"), QStringLiteral("Detecting\u2026"));
        QVERIFY(eventually([&] { return !tab.probing(); }));
        QVERIFY(hardwareShows(tab, "processor"));
        QCOMPARE(hardwareText(tab, "processor"), QStringLiteral("AMD Ryzen 7"));
        QCOMPARE(hardwareText(tab, "cores"), QStringLiteral("16"));
        // 31.6 is rounded to whole gigabytes.
        QCOMPARE(hardwareText(tab, "memory"), QStringLiteral("32 GB"));
        // The card's name is shown here, not the accelerator kind nvidia from the same answer.
        QCOMPARE(hardwareText(tab, "acceleration"), QStringLiteral("RTX 4070"));
    }

    void failureLineAndRetry()
    {
        SettingsRig rig;
        rig.fake.on("GET", QStringLiteral("api/compute"), FakeResponse::error(QStringLiteral("no"), 500));
        ConnectionSettings tab(rig.store.get());
        tab.show();
        QVERIFY(eventually([&] { return !tab.probing(); }));
        // A failing probe asks three times before it gives up, and probing stays true until the
        // last answer.
        QCOMPARE(rig.fake.count("GET", QStringLiteral("api/compute")), 3);
        QVERIFY(hardwareShows(tab, "hardwareFailed"));
        QCOMPARE(hardwareText(tab, "hardwareFailed"), QStringLiteral("Couldn't read the engine's hardware."));

        // No brand and no memory: the processor row shows os and arch instead, and the memory row
        // is hidden.
        rig.fake.on("GET", QStringLiteral("api/compute"), FakeResponse::json(computeReply(QString(), 0)));
        tab.findChild<QPushButton *>(QStringLiteral("retry"))->click();
        QVERIFY(eventually([&] { return hardwareShows(tab, "processor"); }));
        QCOMPARE(hardwareText(tab, "processor"), QStringLiteral("Debian GNU/Linux 12 x86_64"));
        QVERIFY(!hardwareShows(tab, "memory"));

        // A profile once read stays while later probes fail.
        rig.fake.on("GET", QStringLiteral("api/compute"), FakeResponse::error(QStringLiteral("no"), 500));
        tab.hide();
        tab.show();
        // Checked before the new probe has an answer: the rows already read stay up and the
        // detecting line does not replace them.
        QVERIFY(hardwareShows(tab, "processor"));
        QVERIFY(eventually([&] { return !tab.probing(); }));
        QVERIFY(hardwareShows(tab, "processor"));
    }

    // Rows on both sides of the rounding step: 15.5 goes up to 16 and 15.49 down to 15. 0.4 still
    // gives a text, 0 GB, because only zero and below count as unknown.
    void memoryText_data()
    {
        QTest::addColumn<double>("memory");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "";
        QTest::newRow("negative") << -1.0 << "";
        QTest::newRow("15.5") << 15.5 << "16 GB";
        QTest::newRow("15.49") << 15.49 << "15 GB";
        QTest::newRow("0.4") << 0.4 << "0 GB";
    }
    void memoryText()
    {
        QFETCH(double, memory);
        QFETCH(QString, text);
        // A missing text becomes an empty string, which is what the zero and negative rows expect.
        QCOMPARE(ConnectionSettings::memoryText(memory).value_or(QString()), text);
    }
};

// The moc output is included at the end of the source because the Q_OBJECT class is defined here
// and not in a header; it has to come after the class.
KORIMBEL_TEST_MAIN(ConnectionSettingsTest)
#include "tst_connectionsettings.moc"
