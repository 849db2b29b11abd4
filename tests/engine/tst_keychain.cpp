#include "engine/Keychain.h"
#include "engine/MemoryKeychain.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include <QtTest>

using testing::await;

class KeychainTest : public QObject {
    Q_OBJECT
private:
    std::shared_ptr<MemoryKeychain> m_store;
    Keychain keychain() const { return Keychain(m_store); }

private slots:
    void init() { m_store = std::make_shared<MemoryKeychain>(); }

    void itemsAreKeyedByServiceAndAccount()
    {
        await(keychain().set(QStringLiteral("tok-1"), Keychain::publishToken));
        QCOMPARE(m_store->items().size(), 1);
        const auto key = QPair<QString, QString>(QStringLiteral("app.korimbel.mac"), QStringLiteral("publishToken"));
        QCOMPARE(m_store->items().value(key), QByteArray("tok-1"));
        QCOMPARE(Keychain::externalAIKey, QStringLiteral("externalAIKey"));
    }

    void savedTextReadsBack_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("ascii") << QStringLiteral("sk-abc123");
        QTest::newRow("non-ascii") << QStringLiteral("clé-ü-密钥");
    }
    void savedTextReadsBack()
    {
        QFETCH(QString, value);
        await(keychain().set(value, Keychain::externalAIKey));
        QCOMPARE(await(keychain().get(Keychain::externalAIKey)), std::optional<QString>(value));
        QCOMPARE(m_store->items().begin().value(), value.toUtf8());
    }

    void savingTwiceReplacesTheOneItem()
    {
        await(keychain().set(QStringLiteral("first"), Keychain::publishToken));
        await(keychain().set(QStringLiteral("second"), Keychain::publishToken));
        QCOMPARE(m_store->items().size(), 1);
        QCOMPARE(await(keychain().get(Keychain::publishToken)), std::optional<QString>(QStringLiteral("second")));
    }

    void savingEmptyTextRemovesTheItem()
    {
        await(keychain().set(QStringLiteral("x"), Keychain::publishToken));
        await(keychain().set(QString(), Keychain::publishToken));
        QVERIFY(m_store->items().isEmpty());
        QCOMPARE(await(keychain().get(Keychain::publishToken)), std::nullopt);
    }

    void missingItemsReadAsNone()
    {
        QCOMPARE(await(keychain().get(Keychain::publishToken)), std::nullopt);
        await(keychain().remove(Keychain::publishToken)); // nothing to remove is not a failure
    }

    void dataThatIsNotUtf8ReadsAsNone()
    {
        m_store->plant(Keychain::service, Keychain::externalAIKey, QByteArray("\xff\xfe\x80", 3));
        QCOMPARE(await(keychain().get(Keychain::externalAIKey)), std::nullopt);
    }

    void otherServicesAreNotRead()
    {
        m_store->plant(QStringLiteral("some.other.app"), Keychain::publishToken, "theirs");
        QCOMPARE(await(keychain().get(Keychain::publishToken)), std::nullopt);
    }

    // A keyring that refuses is reported, never taken as "saved" or "no item", and the description
    // does not carry the secret.
    void refusalsReachTheCaller()
    {
        m_store->setFailure(QStringLiteral("The keyring is locked."));
        const QString secret = QStringLiteral("sk-secret-value");
        QCOMPARE(testing::failureOf<KeychainError>(keychain().set(secret, Keychain::externalAIKey)),
                 QStringLiteral("The keyring is locked."));
        QCOMPARE(testing::failureOf<KeychainError>(keychain().set(QString(), Keychain::externalAIKey)),
                 QStringLiteral("The keyring is locked."));
        QCOMPARE(testing::failureOf<KeychainError>(keychain().get(Keychain::externalAIKey)),
                 QStringLiteral("The keyring is locked."));
        QCOMPARE(testing::failureOf<KeychainError>(keychain().remove(Keychain::externalAIKey)),
                 QStringLiteral("The keyring is locked."));
        QVERIFY(m_store->items().isEmpty());
    }

    void defaultKeychainUsesTheProcessBackend()
    {
        Keychain::setProcessBackend(m_store);
        await(Keychain().set(QStringLiteral("v"), Keychain::publishToken));
        QCOMPARE(m_store->items().size(), 1);
        Keychain::setProcessBackend(nullptr);
        QVERIFY(Keychain::processBackend() != m_store);
    }

    // The value that made the call may be gone before the keyring answers.
    void callOutlivesTheKeychainValue()
    {
        QCoro::Task<> pending = Keychain(m_store).set(QStringLiteral("v"), Keychain::publishToken);
        await(std::move(pending));
        QCOMPARE(m_store->items().size(), 1);
    }
};

KORIMBEL_TEST_GUILESS_MAIN(KeychainTest)
#include "tst_keychain.moc"
