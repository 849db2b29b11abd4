#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class Catalog;

// The looks of the photos' pictures (PictureLook), kept in a table of their own so that the photos'
// rows stay small: a look is read only where pictures are compared (the duplicate scan, the groups
// of similar photos, a file read again). A new or changed look makes the groups of similar photos
// due to be made again, as a new hash does.
namespace PictureLooks {

// The look of the photo `alias` of "files", as an SQL expression; NULL when it has none.
QString sql(const QString &alias);
// Inside a write: keeps the photo's look; an empty one drops what it had.
bool store(Catalog &catalog, qint64 photo, const QByteArray &look);

} // namespace PictureLooks
