/*
 * Turns passwords into verifiers and file keys with Argon2id, and encrypts data and whole files
 * under such keys. The text of a verifier sets the cost both of checking a password and of
 * deriving the key, so deriveKey() needs it as well as the salt. seal() and open() use the file
 * key itself, and sealFile() and openFile() apply them to files on disk. sealTo() needs only a
 * public half computed from the file key, while openSealedTo() computes the whole pair again from
 * that key. Failures come back as false or as empty results.
 */
#include "crypto/LockCrypto.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <sodium.h>

namespace LockCrypto {
namespace {

// Its 16th byte is "1" where `sealedToMark` has "T", so isSealed() is false for what sealTo()
// makes, and the two forms can't be taken for each other.
const QByteArray sealMark = QByteArrayLiteral("KORIMBEL-SEALED1");
constexpr qsizetype keyBytes = crypto_secretstream_xchacha20poly1305_KEYBYTES;
constexpr qsizetype headerBytes = crypto_secretstream_xchacha20poly1305_HEADERBYTES;
constexpr qsizetype extraBytes = crypto_secretstream_xchacha20poly1305_ABYTES;
// Keys are handed to libsodium as bare pointers with no length, so the size of the guarded buffer
// has to be exactly the one the cipher reads.
static_assert(keyBytes == SecretKey::size);

struct Limits
{
    unsigned long long ops;
    size_t memory;
};

Limits limitsFor(Checked checked)
{
    if (checked == Checked::everyRequest)
        return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
#ifdef KORIMBEL_TEST_SWITCHES
    if (!qEnvironmentVariableIsEmpty("KORIMBEL_STANDIN_FAST_LOCKS"))
        return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
#endif
    return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
}

// The limits an Argon2id verifier names ("$argon2id$v=19$m=<KiB>,t=<passes>,p=1$..."), within
// libsodium's least and its sensitive ones; none otherwise.
std::optional<Limits> limitsOf(const QByteArray &verifier)
{
    static const QRegularExpression form(QStringLiteral("^\\$argon2id\\$v=19\\$m=([0-9]{1,9}),t=([0-9]{1,3}),p=1\\$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(verifier));
    if (!match.hasMatch())
        return std::nullopt;
    // The text gives memory in KiB and libsodium takes bytes: m=262144,t=3 becomes 3 passes and
    // 268435456 bytes.
    const Limits limits{match.captured(2).toULongLong(), size_t(match.captured(1).toULongLong()) * 1024};
    // The text decides how much memory and time a hash takes, so a value out of range is refused
    // before any hashing starts: t=5, for example, is above the sensitive limit of 4 passes.
    if (limits.ops < crypto_pwhash_OPSLIMIT_MIN || limits.ops > crypto_pwhash_OPSLIMIT_SENSITIVE
        || limits.memory < crypto_pwhash_MEMLIMIT_MIN || limits.memory > crypto_pwhash_MEMLIMIT_SENSITIVE)
        return std::nullopt;
    return limits;
}

bool writeAside(const QString &path, const QByteArray &data, QString *error)
{
    // Leaving before commit() succeeds, after a short write for example, discards the temporary
    // file and keeps what `path` held.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(path, out.errorString());
        return false;
    }
    return true;
}

bool readWhole(const QString &path, QByteArray *data, QString *error)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(path, in.errorString());
        return false;
    }
    *data = in.readAll();
    return true;
}

const QByteArray sealedToMark = QByteArrayLiteral("KORIMBEL-SEALEDTO1");
constexpr qsizetype boxedKeyBytes = crypto_box_SEALBYTES + keyBytes;
static_assert(crypto_box_SECRETKEYBYTES == SecretKey::size && crypto_box_SEEDBYTES == SecretKey::size);

// The key pair of a file key: its private half in guarded memory; none when that can't be had.
std::optional<SecretKey> sealPair(const SecretKey &key, QByteArray *publicKey)
{
    // Part of the derivation: with another text the same file key gives another pair, and data
    // sealed to the earlier public half no longer opens.
    static const QByteArray context = QByteArrayLiteral("korimbel catalog seal");
    publicKey->resize(crypto_box_PUBLICKEYBYTES);
    // The seed is a keyed hash of `context` under the file key, so the same key gives the same
    // pair each time and the private half never has to be stored.
    return SecretKey::make([&](unsigned char *privateKey) {
        unsigned char seed[crypto_box_SEEDBYTES];
        const bool made =
            crypto_generichash(seed, sizeof seed, reinterpret_cast<const unsigned char *>(context.constData()), size_t(context.size()),
                               key.bytes(), size_t(SecretKey::size))
                == 0
            && crypto_box_seed_keypair(reinterpret_cast<unsigned char *>(publicKey->data()), privateKey, seed) == 0;
        // Wiped on failure too, since the seed alone is enough to make the private half again.
        sodium_memzero(seed, sizeof seed);
        return made;
    });
}

} // namespace

bool ready()
{
    static const bool started = sodium_init() >= 0;
    return started;
}

QByteArray passwordBytes(const QString &password)
{
    // "é" typed as U+00E9 or as "e" followed by U+0301 ends as the same bytes C3 A9, so the way it
    // was entered doesn't change the hash.
    return password.normalized(QString::NormalizationForm_C).toUtf8();
}

void wipe(QByteArray &bytes)
{
    // Not through data(): for bytes shared with another array it would make a copy and wipe that.
    // Raw data (no capacity) is not ours to write.
    if (!bytes.isEmpty() && bytes.capacity() > 0)
        sodium_memzero(const_cast<char *>(bytes.constData()), size_t(bytes.size()));
    bytes.clear();
}

QByteArray makeVerifier(const QString &password, Checked checked)
{
    if (!ready())
        return {};
    QByteArray secret = passwordBytes(password);
    char out[crypto_pwhash_STRBYTES];
    const Limits limits = limitsFor(checked);
    const int failed = crypto_pwhash_str(out, secret.constData(), quint64(secret.size()), limits.ops, limits.memory);
    wipe(secret);
    return failed ? QByteArray() : QByteArray(out);
}

bool verify(const QByteArray &verifier, const QString &password)
{
    if (!ready() || !limitsOf(verifier))
        return false;
    QByteArray secret = passwordBytes(password);
    // libsodium reads the verifier as a C string, and a QByteArray over raw data need not end in a
    // NUL, so one is added.
    const QByteArray text = verifier + '\0';
    const bool matches = crypto_pwhash_str_verify(text.constData(), secret.constData(), quint64(secret.size())) == 0;
    wipe(secret);
    return matches;
}

QByteArray newSalt()
{
    QByteArray salt(crypto_pwhash_SALTBYTES, Qt::Uninitialized);
    if (ready())
        randombytes_buf(salt.data(), size_t(salt.size()));
    return salt;
}

// Argon2id's result depends on the limits as well as on the password and salt, so a verifier made
// at other limits leads to another key. The password is not checked here: a wrong one yields a key
// too, which open() then refuses.
std::optional<SecretKey> deriveKey(const QString &password, const QByteArray &salt, const QByteArray &verifier)
{
    const std::optional<Limits> limits = limitsOf(verifier);
    if (!ready() || !limits || salt.size() != crypto_pwhash_SALTBYTES)
        return std::nullopt;
    QByteArray secret = passwordBytes(password);
    std::optional<SecretKey> key = SecretKey::make([&](unsigned char *bytes) {
        return crypto_pwhash(bytes, quint64(keyBytes), secret.constData(), quint64(secret.size()),
                             reinterpret_cast<const unsigned char *>(salt.constData()), limits->ops, limits->memory,
                             crypto_pwhash_ALG_ARGON2ID13)
               == 0;
    });
    wipe(secret);
    return key;
}

bool isSealed(const QByteArray &data)
{
    return data.startsWith(sealMark);
}

QByteArray seal(const QByteArray &plain, const SecretKey &key)
{
    if (!ready())
        return {};
    // The mark, the stream header, then the encrypted bytes with their 17 extra: 100 plain bytes
    // become 16 + 24 + 100 + 17 = 157, and empty input becomes 57.
    QByteArray out(sealMark.size() + headerBytes + plain.size() + extraBytes, Qt::Uninitialized);
    std::memcpy(out.data(), sealMark.constData(), size_t(sealMark.size()));
    auto *header = reinterpret_cast<unsigned char *>(out.data() + sealMark.size());
    crypto_secretstream_xchacha20poly1305_state state;
    crypto_secretstream_xchacha20poly1305_init_push(&state, header, key.bytes());
    unsigned long long written = 0;
    crypto_secretstream_xchacha20poly1305_push(&state, header + headerBytes, &written,
                                               reinterpret_cast<const unsigned char *>(plain.constData()),
                                               quint64(plain.size()), nullptr, 0,
                                               crypto_secretstream_xchacha20poly1305_TAG_FINAL);
    out.resize(sealMark.size() + headerBytes + qsizetype(written));
    return out;
}

std::optional<QByteArray> open(const QByteArray &sealed, const SecretKey &key)
{
    // With fewer than 57 bytes the size given to `plain` below would be negative.
    if (!ready() || !isSealed(sealed) || sealed.size() < sealMark.size() + headerBytes + extraBytes)
        return std::nullopt;
    const auto *header = reinterpret_cast<const unsigned char *>(sealed.constData() + sealMark.size());
    crypto_secretstream_xchacha20poly1305_state state;
    if (crypto_secretstream_xchacha20poly1305_init_pull(&state, header, key.bytes()) != 0)
        return std::nullopt;
    const qsizetype cipherSize = sealed.size() - sealMark.size() - headerBytes;
    QByteArray plain(cipherSize - extraBytes, Qt::Uninitialized);
    unsigned long long read = 0;
    unsigned char tag = 0;
    // A wrong key shows here, where authentication fails, and not at init_pull. seal() writes one
    // message tagged final, so any other tag is refused even if it decrypts.
    if (crypto_secretstream_xchacha20poly1305_pull(&state, reinterpret_cast<unsigned char *>(plain.data()), &read, &tag,
                                                   header + headerBytes, quint64(cipherSize), nullptr, 0)
            != 0
        || tag != crypto_secretstream_xchacha20poly1305_TAG_FINAL)
        return std::nullopt;
    plain.resize(qsizetype(read));
    return plain;
}

QByteArray publicSealKey(const SecretKey &key)
{
    QByteArray publicKey;
    if (!ready() || !sealPair(key, &publicKey))
        return {};
    return publicKey;
}

QByteArray sealTo(const QByteArray &plain, const QByteArray &publicKey)
{
    if (!ready() || publicKey.size() != crypto_box_PUBLICKEYBYTES)
        return {};
    // A key of its own for this data, sealed to the public half beside it.
    const std::optional<SecretKey> dataKey = SecretKey::make([](unsigned char *bytes) {
        crypto_secretstream_xchacha20poly1305_keygen(bytes);
        return true;
    });
    if (!dataKey)
        return {};
    QByteArray boxed(boxedKeyBytes, Qt::Uninitialized);
    // The box is made with a one-time sender key, so opening it takes the private half, which this
    // function never has.
    if (crypto_box_seal(reinterpret_cast<unsigned char *>(boxed.data()), dataKey->bytes(), quint64(keyBytes),
                        reinterpret_cast<const unsigned char *>(publicKey.constData()))
        != 0)
        return {};
    const QByteArray body = seal(plain, *dataKey);
    if (body.isEmpty())
        return {};
    // For 100 plain bytes this is 18 of mark, 80 of boxed key and 157 from seal(), 255 in all.
    return sealedToMark + boxed + body;
}

std::optional<QByteArray> openSealedTo(const QByteArray &sealed, const SecretKey &key)
{
    // Covers the mark and the boxed key, 98 bytes together; open() checks the length of what
    // follows.
    if (!ready() || !sealed.startsWith(sealedToMark) || sealed.size() < sealedToMark.size() + boxedKeyBytes)
        return std::nullopt;
    QByteArray publicKey;
    const std::optional<SecretKey> privateKey = sealPair(key, &publicKey);
    if (!privateKey)
        return std::nullopt;
    const auto *boxed = reinterpret_cast<const unsigned char *>(sealed.constData() + sealedToMark.size());
    // Opening the box takes both halves, which is why the public one is computed again too. A box
    // made for another pair fails here and leaves `dataKey` empty.
    const std::optional<SecretKey> dataKey = SecretKey::make([&](unsigned char *bytes) {
        return crypto_box_seal_open(bytes, boxed, quint64(boxedKeyBytes), reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                    privateKey->bytes())
               == 0;
    });
    if (!dataKey)
        return std::nullopt;
    return open(sealed.mid(sealedToMark.size() + boxedKeyBytes), *dataKey);
}

bool sealFile(const QString &path, const SecretKey &key, QString *error)
{
    QByteArray data;
    if (!readWhole(path, &data, error))
        return false;
    // Judged by the mark alone, whatever key sealed the file, so a run repeated over the same
    // files doesn't seal one twice.
    if (isSealed(data))
        return true;
    const QByteArray sealed = seal(data, key);
    wipe(data);
    // A result from seal() holds at least the mark, so empty means libsodium did not start;
    // writing it would replace the file with nothing.
    if (sealed.isEmpty()) {
        *error = QStringLiteral("%1 cannot be sealed").arg(path);
        return false;
    }
    return writeAside(path, sealed, error);
}

bool openFile(const QString &path, const SecretKey &key, QString *error)
{
    QByteArray data;
    if (!readWhole(path, &data, error))
        return false;
    if (!isSealed(data))
        return true;
    std::optional<QByteArray> plain = open(data, key);
    if (!plain) {
        *error = QStringLiteral("%1 cannot be opened with this password").arg(path);
        return false;
    }
    const bool written = writeAside(path, *plain, error);
    // Done whether or not the write succeeded, so its result is kept until after the wipe.
    wipe(*plain);
    return written;
}

} // namespace LockCrypto
