/*
 * Reads a mark from two SQLite counters through prepared statements, leaving the catalog's own
 * bookkeeping out of the first.
 */
#include "catalog/CatalogMark.h"

#include "catalog/Catalog.h"

CatalogMark CatalogMark::read(Catalog &catalog)
{
    CatalogMark mark;
    QSqlQuery &changed = catalog.runPrepared(QStringLiteral("SELECT total_changes()"), {});
    // Ten changes, two of them bookkeeping, give 8; no row gives -1, which makes known() false.
    mark.changes = changed.next() ? changed.value(0).toLongLong() - catalog.bookkeepingChanges() : -1;
    changed.finish();
    QSqlQuery &version = catalog.runPrepared(QStringLiteral("PRAGMA data_version"), {});
    mark.dataVersion = version.next() ? version.value(0).toLongLong() : -1;
    version.finish();
    mark.connection = catalog.connectionName();
    return mark;
}
