#pragma once

#include <QIcon>
#include <QString>

// Icons named after the symbols the windows use. The large screen symbols ("photo.stack",
// "bolt.horizontal.circle") are drawn here in one colour; button icons ("folder", "clock", ...) come
// from the desktop's icon theme, with a built-in style icon as the fallback.
namespace SystemSymbol {

QIcon icon(const QString &symbol);
// The symbol at `size` device-independent pixels; drawn symbols take the tint (else the text colour).
QPixmap pixmap(const QString &symbol, int size, const QColor &tint = QColor(), qreal devicePixelRatio = 1.0);

} // namespace SystemSymbol
