/*
 * Runs a change through the catalog's write and turns a false result into an error reply carrying
 * lastError().
 */
#include "SaveReply.h"

#include "Catalog.h"

Reply SaveReply::failed(const Catalog &catalog)
{
    return Reply::error(QStringLiteral("cannot save: %1").arg(catalog.lastError()), 500);
}

Reply SaveReply::write(Catalog &catalog, const std::function<bool()> &change)
{
    if (!catalog.write(change))
        return failed(catalog);
    return Reply::json(QJsonObject{});
}
