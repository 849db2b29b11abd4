#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The password work of collection locks, on libsodium: an Argon2id verifier (crypto_pwhash_str)
// and an Argon2id key from a stored salt, both at the interactive limits, and whole files sealed
// with secretstream. Slow (tens of megabytes of memory per hash): never on the HTTP thread.
namespace LockCrypto {

// False when libsodium cannot start; nothing here works then.
bool ready();

// Passwords are hashed as the UTF-8 bytes of their NFC form.
QByteArray passwordBytes(const QString &password);

// The verifier text to store; empty when hashing failed (out of memory).
QByteArray makeVerifier(const QString &password);
bool verify(const QByteArray &verifier, const QString &password);

QByteArray newSalt();
// The 32-byte file key of a password and salt; none when hashing failed.
std::optional<QByteArray> deriveKey(const QString &password, const QByteArray &salt);

// Sealed data starts with a mark no JPEG, PNG or TIFF starts with.
bool isSealed(const QByteArray &data);
QByteArray seal(const QByteArray &plain, const QByteArray &key);
// None when the key is wrong or the data was changed.
std::optional<QByteArray> open(const QByteArray &sealed, const QByteArray &key);

// Seal or open a file in place: the new content is written aside, then renamed over it, so a
// kill leaves the old file or the new one, never half of either. A file already in the wanted
// form is left alone. False when the file can't be read, written or opened with the key.
bool sealFile(const QString &path, const QByteArray &key, QString *error);
bool openFile(const QString &path, const QByteArray &key, QString *error);

// Overwrites the bytes before they are let go.
void wipe(QByteArray &bytes);

} // namespace LockCrypto
