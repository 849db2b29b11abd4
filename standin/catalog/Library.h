#pragma once

#include <QString>

// The library package on disk: a folder holding the catalog and the preview cache.
class Library
{
public:
    explicit Library(QString root);

    // Creates the package folders when missing; false with *message when that fails.
    bool prepare(QString *message) const;

    const QString &root() const { return m_root; }
    QString catalogFile() const;
    QString cacheDir() const;
    QString previewDir() const;
    QString thumbnailDir() const;
    QString exportDir() const;
    // The web galleries this engine serves.
    QString galleryDir() const;

private:
    QString m_root;
};
