/*
 * Derives each path of the library from the one root by joining text, so the getters neither touch
 * the disk nor promise that a folder exists. Only prepare() creates folders, and it has to succeed
 * before the preview folders can be relied on.
 */
#include "catalog/Library.h"

#include <QDir>
#include <QFileInfo>

Library::Library(QString root) : m_root(std::move(root)) {}

bool Library::prepare(QString *message) const
{
    const QFileInfo info(m_root);
    // A plain file at the root is caught here, so that the message names the real cause rather
    // than a failed folder creation.
    if (info.exists() && !info.isDir()) {
        *message = QStringLiteral("the library %1 exists but is not a folder").arg(m_root);
        return false;
    }
    // mkpath() creates missing parents and succeeds on a folder already there, so cacheDir() needs
    // no entry and a repeated call does no harm. The export and gallery folders are not created
    // here.
    for (const QString &dir : {m_root, previewDir(), thumbnailDir()}) {
        if (!QDir().mkpath(dir)) {
            *message = QStringLiteral("cannot create the folder %1").arg(dir);
            return false;
        }
    }
    return true;
}

QString Library::catalogFile() const { return m_root + QStringLiteral("/catalog.sqlite"); }
QString Library::cacheDir() const { return m_root + QStringLiteral("/cache"); }
QString Library::previewDir() const { return cacheDir() + QStringLiteral("/previews"); }
QString Library::thumbnailDir() const { return cacheDir() + QStringLiteral("/thumbs"); }
QString Library::exportDir() const { return m_root + QStringLiteral("/exports"); }

QString Library::galleryDir() const
{
    return m_root + QStringLiteral("/galleries");
}
