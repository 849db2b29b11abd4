#include "catalog/KnownFiles.h"

#include "catalog/Catalog.h"
#include "disk/RealPath.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

// The file's folder resolved, its name as it is (RealFolders::ofFileIn), for a clean absolute path
// without building a QFileInfo: read for every photo of the library.
QString realPathOf(const QString &path, RealFolders &real)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0)
        return real.ofFileIn(path);
    return real.of(path.left(slash)) + path.mid(slash);
}

} // namespace

KnownFiles KnownFiles::read(Catalog &catalog, RealFolders &)
{
    KnownFiles known;
    QSqlQuery rows = catalog.run(QStringLiteral("SELECT id, path, size, mod_time, missing FROM files"));
    while (rows.next()) {
        const qsizetype at = known.m_files.size();
        known.m_files.append({rows.value(0).toLongLong(), rows.value(1).toString(), rows.value(2).toLongLong(),
                              rows.value(3).toLongLong(), rows.value(4).toLongLong() != 0});
        known.m_index.insert(known.m_files.last().path, at);
    }
    return known;
}

const KnownFiles::File *KnownFiles::find(const QString &file, RealFolders &real) const
{
    auto found = m_index.constFind(file);
    if (found != m_index.cend())
        return &m_files.at(*found);
    if (!m_realIndexed) {
        // The kept spelling wins over another photo's real path.
        for (qsizetype at = 0; at < m_files.size(); ++at) {
            const QString realPath = realPathOf(m_files.at(at).path, real);
            if (!m_index.contains(realPath) && !m_realIndex.contains(realPath))
                m_realIndex.insert(realPath, at);
        }
        m_realIndexed = true;
    }
    // Under its real path: a photo kept under that very path first, else one kept under another.
    const QString realPath = realPathOf(file, real);
    found = m_index.constFind(realPath);
    if (found == m_index.cend()) {
        found = m_realIndex.constFind(realPath);
        if (found == m_realIndex.cend())
            return nullptr;
    }
    return &m_files.at(*found);
}
