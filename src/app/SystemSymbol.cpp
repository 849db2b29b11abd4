/*
 * Turns a symbol name into an icon through a fixed table: each entry lists theme icon names in
 * order of preference and a standard style icon for when the theme has none of them. pixmap()
 * builds on icon() and can recolour the result. Both draw on the application's theme and style, so
 * they need a running QApplication.
 */
#include "app/SystemSymbol.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace SystemSymbol {

namespace {

struct Mapping {
    QStringList themeNames;
    QStyle::StandardPixmap fallback;
};

const QHash<QString, Mapping> &mappings()
{
    static const QHash<QString, Mapping> table = {
        {QStringLiteral("photo.stack"), {{QStringLiteral("folder-pictures"), QStringLiteral("image-x-generic")},
                                         QStyle::SP_DirIcon}},
        {QStringLiteral("bolt.horizontal.circle"),
         {{QStringLiteral("network-offline"), QStringLiteral("dialog-warning")}, QStyle::SP_MessageBoxWarning}},
        {QStringLiteral("folder"), {{QStringLiteral("folder-open"), QStringLiteral("folder")}, QStyle::SP_DirOpenIcon}},
        {QStringLiteral("folder.badge.plus"), {{QStringLiteral("folder-new")}, QStyle::SP_FileDialogNewFolder}},
        {QStringLiteral("clock"), {{QStringLiteral("document-open-recent")}, QStyle::SP_FileDialogDetailedView}},
    };
    return table;
}

} // namespace

QIcon icon(const QString &symbol)
{
    // A name outside the table gives a null icon, and pixmap() then returns a null pixmap without
    // trying to tint it.
    const auto it = mappings().constFind(symbol);
    if (it == mappings().cend())
        return {};
    // "folder" gives folder-open if the theme has it, else the theme's folder, else
    // SP_DirOpenIcon.
    for (const QString &name : it->themeNames) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return QApplication::style()->standardIcon(it->fallback);
}

QPixmap pixmap(const QString &symbol, int size, const QColor &tint, qreal devicePixelRatio)
{
    QPixmap image = icon(symbol).pixmap(QSize(size, size), devicePixelRatio);
    if (!tint.isValid() || image.isNull())
        return image;
    // Keep the shape, paint it in the tint.
    QPainter painter(&image);
    // SourceIn keeps the alpha already in the image and replaces its colour; a plain fill would
    // leave a solid square.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    return image;
}

} // namespace SystemSymbol
