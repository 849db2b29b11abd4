// The keychain against a real Secret Service (gnome-keyring-daemon). scripts/test runs it through
// scripts/with-keyring, which starts a throwaway unlocked keyring on a private session bus.

#include "engine/Keychain.h"
#include "engine/SecretServiceKeychain.h"
#include "support/Await.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <QtTest>

using testing::await;

class KeychainSecretServiceTest : public QObject {
    Q_OBJECT
private:
    // Accounts of our own, so that a run on a desktop never touches the user's real items.
    QString m_account;
    Keychain keychain() const { return Keychain(std::make_shared<SecretServiceKeychain>()); }

    // What the Secret Service itself holds for the account, read with the desktop's own tool.
    QString lookedUpWithSecretTool() const
    {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"), Keychain::service,
                                                   QStringLiteral("user"), m_account});
        if (!tool.waitForFinished(testing::hangGuardMs))
            return QStringLiteral("<secret-tool did not finish>");
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

private slots:
    void initTestCase()
    {
        const bool ci = !qEnvironmentVariableIsEmpty("CI");
        QDBusConnection bus = QDBusConnection::sessionBus();
        const bool reachable = bus.isConnected() && bus.interface()
            && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
        if (!reachable) {
            const char *why = "no Secret Service on the session bus; run the tests through scripts/with-keyring";
            if (ci)
                QFAIL(why);
            QSKIP(why);
        }
        m_account = QStringLiteral("korimbel-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    void cleanupTestCase()
    {
        if (!m_account.isEmpty())
            await(keychain().remove(m_account));
    }

    void roundTrip()
    {
        QCOMPARE(await(keychain().get(m_account)), std::nullopt);

        const QString first = QStringLiteral("tok-ü-1");
        await(keychain().set(first, m_account));
        QCOMPARE(await(keychain().get(m_account)), std::optional<QString>(first));

        await(keychain().set(QStringLiteral("tok-2"), m_account));
        QCOMPARE(await(keychain().get(m_account)), std::optional<QString>(QStringLiteral("tok-2")));

        await(keychain().set(QString(), m_account));
        QCOMPARE(await(keychain().get(m_account)), std::nullopt);
        await(keychain().remove(m_account)); // removing what is gone succeeds
    }

    // The item lands in the Secret Service under our service and account, as plain UTF-8 text,
    // and saving again leaves one item.
    void itemIsTheKeyringsOwn()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
            QSKIP("secret-tool (libsecret-tools) is not installed");
        await(keychain().set(QStringLiteral("first"), m_account));
        await(keychain().set(QStringLiteral("sk-über"), m_account));
        QCOMPARE(lookedUpWithSecretTool(), QStringLiteral("sk-über"));

        QProcess search;
        search.start(QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("--all"),
                                                     QStringLiteral("server"), Keychain::service,
                                                     QStringLiteral("user"), m_account});
        QVERIFY(search.waitForFinished(testing::hangGuardMs));
        const QString listing = QString::fromUtf8(search.readAllStandardOutput() + search.readAllStandardError());
        QCOMPARE(listing.count(QStringLiteral("secret = ")), 1);

        await(keychain().remove(m_account));
        QCOMPARE(lookedUpWithSecretTool(), QString());
    }
};

KORIMBEL_TEST_GUILESS_MAIN(KeychainSecretServiceTest)
#include "tst_keychain_secretservice.moc"
