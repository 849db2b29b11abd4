/*
 * Keeps the last stamp noted for each path under a mutex; asking also replaces it, so a path's
 * first query answers false and later ones compare with the previous query.
 */
#include "disk/UnfinishedJpegs.h"

UnfinishedJpegs &UnfinishedJpegs::shared()
{
    static UnfinishedJpegs jpegs;
    return jpegs;
}

bool UnfinishedJpegs::unchangedSinceNoted(const QString &path, const FileStamp &stamp)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_noted.constFind(path);
    const bool unchanged = found != m_noted.cend() && found->sameAs(stamp);
    m_noted.insert(path, stamp);
    return unchanged;
}

void UnfinishedJpegs::forget(const QString &path)
{
    const std::lock_guard lock(m_mutex);
    m_noted.remove(path);
}
