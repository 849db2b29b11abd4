#pragma once

#include "engine/models/Album.h"
#include "engine/models/PhotoCollection.h"

#include <QList>
#include <QSet>
#include <QString>

// The candidates of the "Move to" menus and the order they are listed in: the file manager's name
// order (case-insensitive, digit runs by value: "img2" before "img10"), stable, with different names
// never equal (a case-sensitive comparison breaks the tie). Not the trees' order.
namespace MoveTargets {

bool menuNameLess(const QString &a, const QString &b);

QSet<qint64> collectionDescendantIDs(const QList<PhotoCollection> &collections, qint64 id);
QSet<qint64> albumDescendantIDs(const QList<Album> &albums, qint64 id);

// Every collection but the collection itself, those below it and its current parent, in menu order.
QList<PhotoCollection> collectionMoveTargets(const QList<PhotoCollection> &collections, const PhotoCollection &collection);
QList<Album> albumMoveTargets(const QList<Album> &albums, const Album &album);

} // namespace MoveTargets
