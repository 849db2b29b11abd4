/*
 * Keeps at most one stamp for each device and inode it notes in `unfinished_jpegs`, going through
 * the caller's Catalog and holding no state of its own.
 */
#include "catalog/UnfinishedJpegs.h"

#include "catalog/Catalog.h"

namespace UnfinishedJpegs {

bool unchangedSinceNoted(Catalog &catalog, const FileStamp &stamp)
{
    // Identities are kept as SQLite's signed integers, bit for bit.
    const QVariant device = qint64(stamp.device);
    const QVariant inode = qint64(stamp.inode);
    QSqlQuery noted = catalog.run(QStringLiteral("SELECT size, time_ns FROM unfinished_jpegs WHERE device = ? AND inode = ?"), {device, inode});
    // Compared before the row is replaced below. A file with no row yet gives false.
    const bool unchanged = noted.next() && noted.value(0).toLongLong() == stamp.size && noted.value(1).toLongLong() == stamp.exactTimeNs;
    noted.finish();
    // Written whatever the comparison said, so the next look is held against this stamp: sizes
    // 1000, 5000, 5000, the last two with the same time, give false, false, true.
    catalog.run(QStringLiteral("INSERT OR REPLACE INTO unfinished_jpegs (device, inode, size, time_ns) VALUES (?, ?, ?, ?)"),
                {device, inode, stamp.size, stamp.exactTimeNs});
    return unchanged;
}

bool any(Catalog &catalog)
{
    return catalog.scalar(QStringLiteral("SELECT 1 FROM unfinished_jpegs LIMIT 1")).isValid();
}

void forget(Catalog &catalog, const FileStamp &stamp)
{
    catalog.run(QStringLiteral("DELETE FROM unfinished_jpegs WHERE device = ? AND inode = ?"), {qint64(stamp.device), qint64(stamp.inode)});
}

} // namespace UnfinishedJpegs
