// The Publishing tab: the service address as a user default and the token in the keyring, saved
// keystroke by keystroke.

#include "store/StoreFixture.h"

#include "engine/MemoryKeychain.h"
#include "views/settings/PublishingSettings.h"
#include "support/TestMain.h"

#include <QLineEdit>
#include <QtTest>

using testing::eventually;

namespace {

// Service and account under which the token is kept. The tests use the pair both to plant an item
// and to look one up, so it has to match what the tab uses.
const QPair<QString, QString> tokenItem{QStringLiteral("app.korimbel.mac"), QStringLiteral("publishToken")};

// Counts the keyring's writes and removals.
class CountingKeychain : public MemoryKeychain {
public:
    int writes = 0;
    int removals = 0;
    // Counted before the write is awaited, so one that fails is counted as well. The arguments are
    // taken by value because a coroutine may resume after its caller's own strings are gone.
    QCoro::Task<> write(QString service, QString account, QByteArray data) override
    {
        ++writes;
        co_await MemoryKeychain::write(service, account, data);
    }
    QCoro::Task<> remove(QString service, QString account) override
    {
        ++removals;
        co_await MemoryKeychain::remove(service, account);
    }
};

} // namespace

// The tests drive the two line edits and look at the result outside the tab: the address in the
// fixture's defaults, the token in a counting keyring held in memory.
class PublishingSettingsTest : public QObject {
    Q_OBJECT

    struct Rig {
        testing::StoreFixture fixture;
        // Shared with the tab through Keychain, so a test can still inspect it after the tab has
        // been destroyed.
        std::shared_ptr<CountingKeychain> keyring = std::make_shared<CountingKeychain>();
        // Each call gives a fresh tab over the same defaults and keyring. The tab uses the
        // fixture's defaults by reference, so it must not outlive the rig.
        std::unique_ptr<PublishingSettings> tab()
        {
            return std::make_unique<PublishingSettings>(*fixture.defaults, Keychain(keyring));
        }
    };

private slots:
    void serviceURLIsStoredAsTyped()
    {
        Rig rig;
        auto tab = rig.tab();
        auto *url = tab->findChild<QLineEdit *>(QStringLiteral("serviceURL"));
        QCOMPARE(url->placeholderText(), QStringLiteral("https://\u2026"));
        QCOMPARE(url->text(), QString());
        QVERIFY(!rig.fixture.defaults->contains(QStringLiteral("publishServerURL")));
        QTest::keyClicks(url, QStringLiteral(" x "));
        QCOMPARE(rig.fixture.defaults->stringValue(QStringLiteral("publishServerURL")), QStringLiteral(" x "));
        url->selectAll();
        QTest::keyClick(url, Qt::Key_Backspace);
        // An emptied address stays stored as an empty text and the key is not removed, unlike the
        // token, whose keyring item goes away when its field is cleared.
        QVERIFY(rig.fixture.defaults->contains(QStringLiteral("publishServerURL")));
        QCOMPARE(rig.fixture.defaults->stringValue(QStringLiteral("publishServerURL")), QString());
    }

    void tokenFieldIsMasked()
    {
        Rig rig;
        auto tab = rig.tab();
        QCOMPARE(tab->findChild<QLineEdit *>(QStringLiteral("publishToken"))->echoMode(), QLineEdit::Password);
    }

    void typingSavesTheWholeToken()
    {
        Rig rig;
        auto tab = rig.tab();
        tab->show();
        auto *token = tab->findChild<QLineEdit *>(QStringLiteral("publishToken"));
        QTest::keyClicks(token, QStringLiteral("s3cr3t-t0ken"));
        // Keyring work is asynchronous, so the test polls until the tab has nothing left to save.
        // Looking earlier might find just the first character.
        QVERIFY(eventually([&] { return tab->tokenSaved(); }));
        QCOMPARE(rig.keyring->items().value(tokenItem), QByteArray("s3cr3t-t0ken"));
        // One write in flight, only the latest value waiting behind it: the first keystroke, then the last.
        QCOMPARE(rig.keyring->writes, 2);
        // Never in the settings file.
        rig.fixture.defaults->sync();
        QFile settings(rig.fixture.settingsFile());
        // If the file cannot be opened, nothing was written to it, which passes too. The sync()
        // before it matters: values still held in memory would otherwise escape the search.
        QVERIFY(!settings.open(QIODevice::ReadOnly) || !settings.readAll().contains("s3cr3t"));
    }

    void showingLoadsWithoutWritingBack()
    {
        Rig rig;
        // Put straight into the keyring, without adding to the counters checked below.
        rig.keyring->plant(tokenItem.first, tokenItem.second, "stored");
        auto tab = rig.tab();
        tab->show();
        QVERIFY(eventually([&] { return tab->publishToken() == u"stored"; }));
        // Filling the field with the loaded token must not be taken for typing, or every showing
        // of the tab would write the token back.
        QCOMPARE(rig.keyring->writes, 0);
        QCOMPARE(rig.keyring->removals, 0);
    }

    void noItemShowsEmptyAndWritesNothing()
    {
        Rig rig;
        auto tab = rig.tab();
        tab->show();
        QVERIFY(eventually([&] { return tab->tokenSaved(); }));
        // Lets work that is still queued run first, so a late write would show up in the counters.
        QCoreApplication::processEvents();
        QCOMPARE(tab->publishToken(), QString());
        QCOMPARE(rig.keyring->writes + rig.keyring->removals, 0);
    }

    void clearingRemovesTheItem()
    {
        Rig rig;
        rig.keyring->plant(tokenItem.first, tokenItem.second, "stored");
        auto tab = rig.tab();
        tab->show();
        QVERIFY(eventually([&] { return tab->publishToken() == u"stored"; }));
        auto *token = tab->findChild<QLineEdit *>(QStringLiteral("publishToken"));
        token->selectAll();
        QTest::keyClick(token, Qt::Key_Backspace);
        QVERIFY(eventually([&] { return tab->tokenSaved(); }));
        // Clearing the field deletes the item and does not store an empty token.
        QVERIFY(!rig.keyring->items().contains(tokenItem));
        // Showing the tab again loads from the keyring once more; a token that was only cleared on
        // screen would reappear here.
        tab->hide();
        tab->show();
        QVERIFY(eventually([&] { return tab->tokenSaved(); }));
        QCoreApplication::processEvents();
        QCOMPARE(tab->publishToken(), QString());
    }

    void lastKeystrokeIsKeptAfterTheTabCloses()
    {
        Rig rig;
        auto tab = rig.tab();
        auto *token = tab->findChild<QLineEdit *>(QStringLiteral("publishToken"));
        QTest::keyClicks(token, QStringLiteral("abc"));
        // Destroys the tab straight after typing, possibly with "a" still being written and "abc"
        // waiting. The pending save must not depend on the tab being alive, and the keyring is
        // polled because the tab can no longer be asked.
        tab.reset();
        QVERIFY(eventually([&] { return rig.keyring->items().value(tokenItem) == "abc"; }));
    }

    void failingKeyringIsNotReported()
    {
        Rig rig;
        rig.keyring->setFailure(QStringLiteral("locked"));
        auto tab = rig.tab();
        tab->show();
        auto *token = tab->findChild<QLineEdit *>(QStringLiteral("publishToken"));
        QTest::keyClicks(token, QStringLiteral("t"));
        // With the keyring failing, tokenSaved() still becomes true: it says that no save is
        // outstanding, not that the token was stored. The typed text stays in the field.
        QVERIFY(eventually([&] { return tab->tokenSaved(); }));
        QCOMPARE(tab->publishToken(), QStringLiteral("t"));
    }
};

KORIMBEL_TEST_MAIN(PublishingSettingsTest)
#include "tst_publishingsettings.moc"
