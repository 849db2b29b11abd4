#include "catalog/SourceDrives.h"

#include "catalog/Catalog.h"
#include "disk/DestinationFolder.h"
#include "disk/DiskFile.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QVariant>

namespace SourceDrives {
namespace {

// The nearest folder above the path that is there.
QString nearestThere(const QString &path)
{
    QString current = path;
    for (;;) {
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            return current;
        current = parent;
        if (DiskFile::look(current).present())
            return current;
    }
}

} // namespace

bool note(Catalog &catalog, qint64 source, const QString &folder)
{
    const std::optional<DestinationFolder::Drive> drive = DestinationFolder::driveOf(folder);
    if (source <= 0 || !drive)
        return catalog.ok();
    catalog.run(QStringLiteral("INSERT OR REPLACE INTO source_drives (source_id, drive) VALUES (?, ?)"),
                {source, QString::fromUtf8(QJsonDocument(drive->toJson()).toJson(QJsonDocument::Compact))});
    return catalog.ok();
}

QStringList goneFromTheirDrive(Catalog &catalog, const QStringList &folders)
{
    QStringList gone;
    for (const QString &folder : folders) {
        if (!DiskFile::look(folder).gone())
            continue;
        const QVariant noted = catalog.scalar(
            QStringLiteral("SELECT d.drive FROM source_drives d JOIN sources s ON s.id = d.source_id WHERE s.path = ?"), {folder});
        const std::optional<DestinationFolder::Drive> was =
            noted.isValid() ? DestinationFolder::Drive::fromJson(QJsonDocument::fromJson(noted.toString().toUtf8()).object())
                            : std::nullopt;
        // The folder above it that is there must be on its drive: an empty mount point is on the
        // disk above, another drive mounted there is another drive.
        const std::optional<DestinationFolder::Drive> there = DestinationFolder::driveOf(nearestThere(folder));
        if (was && there && was->sameAs(*there))
            gone.append(folder);
    }
    return gone;
}

} // namespace SourceDrives
