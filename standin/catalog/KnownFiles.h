#pragma once

#include <QHash>
#include <QList>
#include <QString>

class Catalog;
class RealFolders;

// The catalog's photos as an import meets their files again: found by the path the catalog keeps
// or by its real path (folders resolved, so a file met under another spelling is known), each with
// the size and time its file had when it was last read.
class KnownFiles
{
public:
    struct File
    {
        qint64 id = 0;
        QString path; // as the catalog keeps it
        qint64 size = 0;
        qint64 modTimeNs = 0;
        bool missing = false;
    };

    static KnownFiles read(Catalog &catalog, RealFolders &real);

    template<typename Visit>
    void forEach(Visit visit) const
    {
        for (const File &file : m_files)
            visit(file);
    }

    // Nothing when the catalog holds no photo of that file.
    const File *find(const QString &file, RealFolders &real) const;

private:
    QList<File> m_files;
    QHash<QString, qsizetype> m_index;
    // By real path, made at the first file not found by its kept path: an unchanged library never
    // needs it.
    mutable QHash<QString, qsizetype> m_realIndex;
    mutable bool m_realIndexed = false;
};
