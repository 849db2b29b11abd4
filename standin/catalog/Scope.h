#pragma once

#include "http/Reply.h"

#include <QString>
#include <QVariantList>

#include <optional>

class Catalog;

// Which photos a request is about: the whole library, a collection with everything
// below it, or an album. A closed collection's photos are not in the catalog, so no scope holds
// them (SealedCollections). The SQL is fixed text; ids are always bound values.
struct Scope
{
    QString join;  // joined after "FROM files f"
    QString where; // a condition on f, "1" for all photos
    QVariantList values;
    QString count; // a statement that counts the scope's photos, with the same values

    static Scope all();
    static Scope collectionTree(qint64 collectionId);
    static Scope album(qint64 albumId);

    // The scope of a collection id a request names: 0 or less is the whole library.
    // An unknown collection or album sets *bad to its 404.
    static std::optional<Scope> ofCollection(Catalog &catalog, qint64 collectionId, Reply *bad);
    static std::optional<Scope> ofAlbum(Catalog &catalog, qint64 albumId, Reply *bad);
};
