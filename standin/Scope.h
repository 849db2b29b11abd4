#pragma once

#include <QString>
#include <QVariantList>

// Which photos a request is about: the whole library, a collection with everything
// below it, or an album. The SQL is fixed text; ids are always bound values.
struct Scope
{
    QString join;  // joined after "FROM files f"
    QString where; // a condition on f, "1" for all photos
    QVariantList values;

    static Scope all();
    static Scope collectionTree(qint64 collectionId);
    static Scope album(qint64 albumId);

    // SQL naming the ids of a collection and all collections below it; binds one id.
    static QString subtreeSql();
};
