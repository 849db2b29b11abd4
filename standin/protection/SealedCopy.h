#pragma once

#include "catalog/Library.h"

#include <QString>

#include <optional>

// A copy of the library's catalog for a save-as or a backup, holding every protected collection
// closed, open or not when the copy was made. The snapshot is taken into a scratch file beside the
// catalog (the library's disk already holds what an open collection shows); there every lock is
// closed as at an engine start, and only then is the copy written, compact, to its destination,
// which so never receives a record of a protected collection in the clear.
class SealedCopy
{
public:
    // Takes a consistent snapshot of the catalog, also while a write is under way.
    explicit SealedCopy(const QString &catalogFile);
    ~SealedCopy();
    SealedCopy(const SealedCopy &) = delete;
    SealedCopy &operator=(const SealedCopy &) = delete;

    // What failed so far; empty while all is well.
    const QString &error() const { return m_error; }

    // Closes and seals every protected collection of the copy, then writes it to `target`, which
    // must not exist. `package` is the library the copy belongs to, when its preview cache was
    // copied too: what it holds of a closed collection's pictures in the clear goes, as at an
    // engine start. False with error() when the copy could not be sealed; nothing is then left
    // at `target`.
    bool writeTo(const QString &target, const std::optional<Library> &package = std::nullopt);

    // The scratch files a stop in the middle of a copy left beside the catalog; for the engine's
    // start, when no copy is under way.
    static void removeLeftovers(const QString &catalogFile);
    // A new scratch name beside the catalog, for a copy written there first: the next start
    // removes it when a stop leaves it behind.
    static QString scratchFile(const QString &catalogFile);

private:
    QString m_scratch;
    QString m_error;
};
