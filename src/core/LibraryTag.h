#pragma once

#include <QByteArray>
#include <QString>

// What names a library inside a write's Idempotency-Key, so that an engine serving another library
// refuses a repeat made for the first: the key is "<random part>;library=<tag>". The application's
// link writes it and the engine reads it; both name a library by its path.
namespace LibraryTag {

inline constexpr char separator[] = ";library=";

// The first 16 lower-case hex digits of the SHA-256 of the library's path, made absolute and
// clean ("." and ".." resolved, symbolic links not followed).
QByteArray of(const QString &library);

// The tag a key names; empty when it names none.
QByteArray inKey(const QString &key);

} // namespace LibraryTag
