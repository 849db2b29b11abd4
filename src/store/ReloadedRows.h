#pragma once

#include "store/PhotoList.h"

#include <QList>

#include <optional>

// Which photos of a list read again from the engine differ from the list shown, when the reply
// holds the shown photos row for row: a reload of the list shown (each job follow cycle makes one)
// then writes those rows alone instead of replacing the list.
class ReloadedRows {
public:
    // The rows whose record in `reply` differs from `shown`'s, when `reply` holds `shown`'s ids at
    // the same rows, perhaps with more photos after them; none when it does not.
    static std::optional<QList<qsizetype>> compare(const PhotoList &shown, const QList<ImageItem> &reply);
    // The same rows for `now`, written row by row since its copy `compared` was compared (rows
    // `changed`) with `reply`: only the blocks written since are compared again.
    static QList<qsizetype> since(const PhotoList &now, const PhotoList &compared, const QList<qsizetype> &changed,
                                  const QList<ImageItem> &reply);
};
