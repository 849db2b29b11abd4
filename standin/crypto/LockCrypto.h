#pragma once

#include "crypto/SecretKey.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The password work of collection locks, on libsodium: an Argon2id verifier (crypto_pwhash_str,
// whose text names the limits it was made with) and an Argon2id key from a stored salt at the same
// limits, and whole files sealed with secretstream. Slow (up to 256 MiB of memory and about a
// second per hash): never on the HTTP thread.
namespace LockCrypto {

// False when libsodium cannot start; nothing here works then.
bool ready();

// Passwords are hashed as the UTF-8 bytes of their NFC form.
QByteArray passwordBytes(const QString &password);

// How often a verifier is checked. A collection's password guards its key and is checked once per
// unlock: its verifier takes Argon2id's moderate limits (an offline guess costs as much as an
// unlock). A gallery's password is checked on every request of its pages: the interactive ones.
// Catalogs whose collection verifiers were made at the interactive limits stay readable: a
// verifier names its own limits. (KORIMBEL_STANDIN_FAST_LOCKS, in builds with the tests only,
// makes new collection verifiers at libsodium's least limits, so that a lock takes milliseconds.)
enum class Checked { oncePerUnlock, everyRequest };

// The verifier text to store; empty when hashing failed (out of memory).
QByteArray makeVerifier(const QString &password, Checked checked);
bool verify(const QByteArray &verifier, const QString &password);

QByteArray newSalt();
// The file key of a password and salt, derived at the limits the collection's verifier names; none
// when it names none this engine accepts or hashing failed.
std::optional<SecretKey> deriveKey(const QString &password, const QByteArray &salt, const QByteArray &verifier);

// Sealed data starts with a mark no JPEG, PNG or TIFF starts with.
bool isSealed(const QByteArray &data);
QByteArray seal(const QByteArray &plain, const SecretKey &key);
// None when the key is wrong or the data was changed.
std::optional<QByteArray> open(const QByteArray &sealed, const SecretKey &key);

// What a closed collection takes out of the catalog rests sealed to the public half of a key pair
// whose private half is made from its file key: a close needs the public half only (every start
// closes every lock, and has no password), and only the password opens it again.
// The public half of the file key's pair.
QByteArray publicSealKey(const SecretKey &key);
// Sealed to a public half; empty when it can't be (libsodium failed to start, a wrong key).
QByteArray sealTo(const QByteArray &plain, const QByteArray &publicKey);
// None when the file key is not the pair's, or the data was changed.
std::optional<QByteArray> openSealedTo(const QByteArray &sealed, const SecretKey &key);

// Seal or open a file in place: the new content is written aside, then renamed over it, so a
// kill leaves the old file or the new one, never half of either. A file already in the wanted
// form is left alone. False when the file can't be read, written or opened with the key.
bool sealFile(const QString &path, const SecretKey &key, QString *error);
bool openFile(const QString &path, const SecretKey &key, QString *error);

// Overwrites the bytes where they are before they are let go (never a copy made for the purpose):
// for plaintext that no other array shares.
void wipe(QByteArray &bytes);

} // namespace LockCrypto
