// The stand-in's lock keys and clear pictures on their own: a wipe overwrites the bytes where they
// are, a key is one guarded buffer its holders share, verifiers name their limits (older ones and
// their keys stay readable), and a picture judged clear before a lock began is not kept after it.

#include "crypto/LockCrypto.h"
#include "crypto/LockEpoch.h"
#include "crypto/LockKeys.h"
#include "PhotoFixtures.h"
#include "pictures/PreviewCache.h"

#include "support/TestMain.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sodium.h>

namespace {

const QString password = QStringLiteral("p\u00e4ss w\u00f6rd");

} // namespace

class LockCryptoTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(LockCrypto::ready()); }

    void aWipeOverwritesTheBytesWhereTheyAre()
    {
        QByteArray plain(64, 's');
        const QByteArray sameBytes = plain;
        LockCrypto::wipe(plain);
        QVERIFY(plain.isEmpty());
        QCOMPARE(sameBytes, QByteArray(64, '\0'));
    }

    void aKeyIsOneBufferItsHoldersShare()
    {
        const QByteArray salt = LockCrypto::newSalt();
        const std::optional<SecretKey> key =
            LockCrypto::deriveKey(password, salt, LockCrypto::makeVerifier(password, LockCrypto::Checked::everyRequest));
        QVERIFY(key);
        LockKeys keys;
        keys.put(7, *key);
        const std::optional<SecretKey> held = keys.key(7);
        QVERIFY(held);
        QCOMPARE(held->bytes(), key->bytes()); // no copy of the key anywhere
        // Forgotten, no new work gets it; work still holding it keeps it whole until it is done.
        keys.forget(7);
        QVERIFY(!keys.key(7));
        const QByteArray sealed = LockCrypto::seal("a picture", *held);
        QCOMPARE(LockCrypto::open(sealed, *key), std::optional<QByteArray>("a picture"));
    }

    void verifiersNameTheirLimits()
    {
        const QByteArray fast = qgetenv("KORIMBEL_STANDIN_FAST_LOCKS");
        qunsetenv("KORIMBEL_STANDIN_FAST_LOCKS");
        const QByteArray lock = LockCrypto::makeVerifier(password, LockCrypto::Checked::oncePerUnlock);
        const QByteArray gallery = LockCrypto::makeVerifier(password, LockCrypto::Checked::everyRequest);
        if (!fast.isNull())
            qputenv("KORIMBEL_STANDIN_FAST_LOCKS", fast);
        QVERIFY2(lock.startsWith("$argon2id$v=19$m=262144,t=3,p=1$"), lock.constData());
        QVERIFY2(gallery.startsWith("$argon2id$v=19$m=65536,t=2,p=1$"), gallery.constData());
        QVERIFY(LockCrypto::verify(lock, password));
        QVERIFY(!LockCrypto::verify(lock, QStringLiteral("nope")));
    }

    // A lock made before verifiers took the moderate limits: verifier and key at the interactive ones.
    void olderLocksStayReadable()
    {
        const QByteArray secret = LockCrypto::passwordBytes(password);
        char verifier[crypto_pwhash_STRBYTES];
        QCOMPARE(crypto_pwhash_str(verifier, secret.constData(), quint64(secret.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                   crypto_pwhash_MEMLIMIT_INTERACTIVE),
                 0);
        const QByteArray salt = LockCrypto::newSalt();
        QByteArray expected(SecretKey::size, '\0');
        QCOMPARE(crypto_pwhash(reinterpret_cast<unsigned char *>(expected.data()), quint64(expected.size()), secret.constData(),
                               quint64(secret.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                               crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13),
                 0);
        QVERIFY(LockCrypto::verify(verifier, password));
        const std::optional<SecretKey> key = LockCrypto::deriveKey(password, salt, verifier);
        QVERIFY(key);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(key->bytes()), SecretKey::size), expected);
    }

    // Limits past libsodium's sensitive ones (a changed catalog) are neither checked nor derived.
    void aVerifierNamingOutlandishLimitsIsRefused()
    {
        const QByteArray verifier = "$argon2id$v=19$m=67108864,t=3,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g";
        QVERIFY(!LockCrypto::verify(verifier, password));
        QVERIFY(!LockCrypto::deriveKey(password, LockCrypto::newSalt(), verifier));
    }

    void aClearPictureJudgedBeforeALockIsNotKept()
    {
        const auto epoch = std::make_shared<LockEpoch>();
        QTemporaryDir dir;
        const PreviewCache::Seal before = PreviewCache::Seal::clearUntilLock(epoch);
        epoch->lockBegins();
        QString error;
        QVERIFY(!PreviewCache::store("picture", dir.filePath("before.jpg"), before, &error));
        QCOMPARE(error, QStringLiteral("a collection was locked meanwhile"));
        QVERIFY(!QFileInfo::exists(dir.filePath("before.jpg")));
        QVERIFY(PreviewCache::store("picture", dir.filePath("after.jpg"), PreviewCache::Seal::clearUntilLock(epoch), &error));
        // One judged inside a catalog write needs none: the lock's own write comes after it.
        QVERIFY(PreviewCache::store("picture", dir.filePath("catalog.jpg"), PreviewCache::Seal{}, &error));

        // A rendering judged before the lock is served all the same, and not kept.
        QDir().mkpath(dir.filePath("thumbs"));
        const PreviewCache cache(dir.filePath("previews"), dir.filePath("thumbs"));
        QVERIFY(fixtures::writePhoto(dir.filePath("photo.jpg"), 3));
        const QByteArray served = cache.render(1, dir.filePath("photo.jpg"), QString(), 256, 0, before, &error);
        QVERIFY(served.startsWith("\xFF\xD8"));
        QCOMPARE(QDir(dir.filePath("thumbs")).entryList(QDir::Files), QStringList());
        QVERIFY(!cache.render(1, dir.filePath("photo.jpg"), QString(), 256, 0, PreviewCache::Seal::clearUntilLock(epoch), &error)
                     .isEmpty());
        QCOMPARE(QDir(dir.filePath("thumbs")).entryList(QDir::Files), QStringList{QStringLiteral("1_256_r0.jpg")});
    }

    // A photo judged clear whose preview a lock sealed before the rendering read it: the sealed
    // bytes are neither served as they rest nor decoded, whatever the width asked.
    void aPreviewSealedSinceItWasJudgedIsNotServed_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("the preview itself") << 0;
        QTest::newRow("a rendering of it") << 512;
    }
    void aPreviewSealedSinceItWasJudgedIsNotServed()
    {
        QFETCH(int, width);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("previews"));
        QDir().mkpath(dir.filePath("thumbs"));
        const PreviewCache cache(dir.filePath("previews"), dir.filePath("thumbs"));
        QVERIFY(fixtures::writePhoto(dir.filePath("photo.jpg"), 4));
        const std::optional<SecretKey> key = SecretKey::make([](unsigned char *bytes) {
            randombytes_buf(bytes, SecretKey::size);
            return true;
        });
        QVERIFY(key);
        QFile original(dir.filePath("photo.jpg"));
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray sealed = LockCrypto::seal(original.readAll(), *key);
        const QString preview = dir.filePath("previews/1.jpg");
        QString error;
        QVERIFY(PreviewCache::store(sealed, preview, PreviewCache::Seal{}, &error));
        const auto epoch = std::make_shared<LockEpoch>();
        const QByteArray served =
            cache.render(1, dir.filePath("photo.jpg"), preview, width, 0, PreviewCache::Seal::clearUntilLock(epoch), &error);
        QVERIFY2(served.isEmpty(), served.left(16).toHex().constData());
        QVERIFY(!error.isEmpty());
        QCOMPARE(QDir(dir.filePath("thumbs")).entryList(QDir::Files), QStringList());
    }
};

KORIMBEL_TEST_MAIN(LockCryptoTest)
#include "tst_lockcrypto.moc"
