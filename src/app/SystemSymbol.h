#pragma once

#include <QIcon>
#include <QString>

// Icons named after the symbols the windows use ("photo.stack", "folder", ...), taken from the
// desktop's icon theme with a built-in style icon as the fallback.
namespace SystemSymbol {

QIcon icon(const QString &symbol);
// The icon at `size` device-independent pixels, optionally drawn in one colour.
QPixmap pixmap(const QString &symbol, int size, const QColor &tint = QColor(), qreal devicePixelRatio = 1.0);

} // namespace SystemSymbol
