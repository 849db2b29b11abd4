/*
 * Turns a password into a stored verifier or a file key, and uses the key to encrypt whole files
 * as one authenticated message. Libsodium must have started first, so the hashing and sealing
 * functions ask ready() and give no result without it. deriveKey supplies the key for seal and
 * open, which work in memory; sealFile and openFile wrap them with reading and replacing the file,
 * and the leading mark decides whether there is anything to do.
 */
#include "LockCrypto.h"

#include <QFile>
#include <QSaveFile>

#include <sodium.h>

namespace LockCrypto {
namespace {

// Sixteen bytes in front of the stream header. With another mark, files sealed earlier would count
// as plain: openFile would leave them as they are and sealFile would seal them a second time.
const QByteArray sealMark = QByteArrayLiteral("KORIMBEL-SEALED1");
constexpr qsizetype keyBytes = crypto_secretstream_xchacha20poly1305_KEYBYTES;
constexpr qsizetype headerBytes = crypto_secretstream_xchacha20poly1305_HEADERBYTES;
constexpr qsizetype extraBytes = crypto_secretstream_xchacha20poly1305_ABYTES;

bool writeAside(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile out(path);
    // The checks stop at the first failure, so a short write never reaches commit() and the
    // temporary file is dropped when out is destroyed.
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

} // namespace

bool ready()
{
    // sodium_init gives 0 on the first start, 1 when already started and -1 on failure. The static
    // keeps that one answer, a failure included, for the life of the process.
    static const bool started = sodium_init() >= 0;
    return started;
}

QByteArray passwordBytes(const QString &password)
{
    // An é typed as one character or as e plus a combining accent gives the same bytes, C3 A9, so
    // both spellings match one verifier and one key.
    return password.normalized(QString::NormalizationForm_C).toUtf8();
}

void wipe(QByteArray &bytes)
{
    // data() detaches a shared array first, so only this array's bytes are overwritten and other
    // copies keep theirs.
    if (!bytes.isEmpty())
        sodium_memzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// crypto_pwhash_str picks its own random salt and writes it into the text with the limits. Two
// calls with one password therefore differ, and only verify can compare them.
QByteArray makeVerifier(const QString &password)
{
    if (!ready())
        return {};
    QByteArray secret = passwordBytes(password);
    char out[crypto_pwhash_STRBYTES];
    const int failed = crypto_pwhash_str(out, secret.constData(), quint64(secret.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                         crypto_pwhash_MEMLIMIT_INTERACTIVE);
    wipe(secret);
    return failed ? QByteArray() : QByteArray(out);
}

bool verify(const QByteArray &verifier, const QString &password)
{
    if (!ready() || verifier.isEmpty())
        return false;
    QByteArray secret = passwordBytes(password);
    // crypto_pwhash_str_verify takes a C string, while makeVerifier's array holds the text without
    // its terminator.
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

std::optional<QByteArray> deriveKey(const QString &password, const QByteArray &salt)
{
    // crypto_pwhash takes no salt length and reads SALTBYTES bytes, so a shorter salt must be
    // refused here.
    if (!ready() || salt.size() != crypto_pwhash_SALTBYTES)
        return std::nullopt;
    QByteArray secret = passwordBytes(password);
    QByteArray key(keyBytes, Qt::Uninitialized);
    // The same password, salt, limits and algorithm must give the same key each time; changing a
    // limit here would make existing sealed files impossible to open.
    const int failed = crypto_pwhash(reinterpret_cast<unsigned char *>(key.data()), quint64(key.size()), secret.constData(),
                                     quint64(secret.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                                     crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                                     crypto_pwhash_ALG_ARGON2ID13);
    wipe(secret);
    if (failed) {
        wipe(key);
        return std::nullopt;
    }
    return key;
}

bool isSealed(const QByteArray &data)
{
    return data.startsWith(sealMark);
}

QByteArray seal(const QByteArray &plain, const QByteArray &key)
{
    if (!ready() || key.size() != keyBytes)
        return {};
    // The layout is mark, header, ciphertext: 16 + 24 + (plain + 17) bytes, so 1000 plain bytes
    // become 1057 and an empty input still gives 57.
    QByteArray out(sealMark.size() + headerBytes + plain.size() + extraBytes, Qt::Uninitialized);
    std::memcpy(out.data(), sealMark.constData(), size_t(sealMark.size()));
    auto *header = reinterpret_cast<unsigned char *>(out.data() + sealMark.size());
    crypto_secretstream_xchacha20poly1305_state state;
    // Writes a fresh random header straight into out; open needs it, with the key, to set up the
    // same stream.
    crypto_secretstream_xchacha20poly1305_init_push(&state, header, reinterpret_cast<const unsigned char *>(key.constData()));
    unsigned long long written = 0;
    crypto_secretstream_xchacha20poly1305_push(&state, header + headerBytes, &written,
                                               reinterpret_cast<const unsigned char *>(plain.constData()),
                                               quint64(plain.size()), nullptr, 0,
                                               crypto_secretstream_xchacha20poly1305_TAG_FINAL);
    out.resize(sealMark.size() + headerBytes + qsizetype(written));
    return out;
}

std::optional<QByteArray> open(const QByteArray &sealed, const QByteArray &key)
{
    // Less than 57 bytes can't hold an empty message, and the size computed for plain below would
    // be negative.
    if (!ready() || key.size() != keyBytes || !isSealed(sealed) || sealed.size() < sealMark.size() + headerBytes + extraBytes)
        return std::nullopt;
    const auto *header = reinterpret_cast<const unsigned char *>(sealed.constData() + sealMark.size());
    crypto_secretstream_xchacha20poly1305_state state;
    if (crypto_secretstream_xchacha20poly1305_init_pull(&state, header, reinterpret_cast<const unsigned char *>(key.constData())) != 0)
        return std::nullopt;
    const qsizetype cipherSize = sealed.size() - sealMark.size() - headerBytes;
    QByteArray plain(cipherSize - extraBytes, Qt::Uninitialized);
    unsigned long long read = 0;
    unsigned char tag = 0;
    // The pull fails on a wrong key or altered bytes. The final tag is required too, since seal
    // pushes everything as one last message.
    if (crypto_secretstream_xchacha20poly1305_pull(&state, reinterpret_cast<unsigned char *>(plain.data()), &read, &tag,
                                                   header + headerBytes, quint64(cipherSize), nullptr, 0)
            != 0
        || tag != crypto_secretstream_xchacha20poly1305_TAG_FINAL)
        return std::nullopt;
    plain.resize(qsizetype(read));
    return plain;
}

bool sealFile(const QString &path, const QByteArray &key, QString *error)
{
    QByteArray data;
    if (!readWhole(path, &data, error))
        return false;
    if (isSealed(data))
        return true;
    const QByteArray sealed = seal(data, key);
    wipe(data);
    if (sealed.isEmpty()) {
        *error = QStringLiteral("%1 cannot be sealed").arg(path);
        return false;
    }
    return writeAside(path, sealed, error);
}

bool openFile(const QString &path, const QByteArray &key, QString *error)
{
    QByteArray data;
    if (!readWhole(path, &data, error))
        return false;
    if (!isSealed(data))
        return true;
    // An open empty file is a value holding no bytes, which is different from no value, so it is
    // still written back.
    std::optional<QByteArray> plain = open(data, key);
    if (!plain) {
        *error = QStringLiteral("%1 cannot be opened with this password").arg(path);
        return false;
    }
    const bool written = writeAside(path, *plain, error);
    wipe(*plain);
    return written;
}

} // namespace LockCrypto
