#include "catalog/PictureLooks.h"

#include "catalog/Catalog.h"

namespace PictureLooks {

QString sql(const QString &alias)
{
    return QStringLiteral("(SELECT look FROM picture_looks WHERE file_id = %1.id)").arg(alias);
}

bool store(Catalog &catalog, qint64 photo, const QByteArray &look)
{
    if (look.isEmpty()) {
        catalog.run(QStringLiteral("DELETE FROM picture_looks WHERE file_id = ?"), {photo});
        return catalog.ok();
    }
    // Written only when it changed: a look written again unchanged makes no group due.
    catalog.runPrepared(QStringLiteral("INSERT INTO picture_looks (file_id, look) VALUES (?, ?)"
                                       " ON CONFLICT (file_id) DO UPDATE SET look = excluded.look WHERE look IS NOT excluded.look"),
                        {photo, look});
    return catalog.ok();
}

} // namespace PictureLooks
