#pragma once

#include "catalog/PhotoPages.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class Catalog;
class ImageJsonCache;
struct Scope;

// What changed in the photo list since the client last read it. The catalog numbers every write or
// removal of a photo row (the triggers of its schema); a mark ("<token>.<epoch>.<seq>") says how
// far the numbering was when a list was read. Asked for the changes since a mark, the list answers
// with the photos of the scope changed since, in the order, each with the id of the photo just
// before it in the order (0 for the first), and the ids changed since that the scope no longer
// holds; its size does not grow with the scope's. A mark of another catalog, of an older epoch
// (collections moved, locks changed) or one that cannot be read gets no such answer: the list is
// then answered whole, as without a mark. Used on the HTTP thread only.
class CatalogChanges
{
public:
    // Past this many changes the list is answered whole.
    static constexpr qint64 mostTold = 5000;

    struct Mark
    {
        QString token;
        qint64 epoch = -1;
        qint64 seq = -1;
        QString text() const;
        static std::optional<Mark> parse(const QString &text);
    };

    // Where the numbering stands; read before the list it marks, so that a change made while the
    // list is read is told again next time rather than never. None when it cannot be read.
    static std::optional<Mark> now(Catalog &catalog);

    // The reply body of the changes since `since` up to `now`, for the scope and order; none when
    // they cannot be told as changes (another catalog or epoch, more changes than `most`, the
    // catalog unreadable): then the list is answered whole.
    static std::optional<QByteArray> since(Catalog &catalog, const Scope &scope, const PhotoPages::Order &order,
                                           const Mark &since, const Mark &now, qint64 total, qint64 most,
                                           const QString &previewDir, ImageJsonCache &cache);

    // A list reply (`{"count":…,"images":[…]}`) with the mark added.
    static QByteArray withMark(QByteArray list, const Mark &mark);
};
