/*
 * Runs at most one smooth scale at a time on a pool and keeps the last result that was still
 * wanted. A request records the wish, and starting copies it to m_runs; when the watcher reports
 * the end, the image is either kept and announced or dropped for the newest wish. Pictures are
 * compared by cacheKey, so equal pixels in another image count as different.
 */
#include "views/browse/PictureRefit.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

PictureRefit::PictureRefit(QObject *parent) : PictureRefit(QThreadPool::globalInstance(), parent) {}

PictureRefit::PictureRefit(QThreadPool *pool, QObject *parent)
    : QObject(parent), m_pool(pool), m_watcher(new QFutureWatcher<QImage>(this))
{
    connect(m_watcher, &QFutureWatcher<QImage>::finished, this, &PictureRefit::finished);
}

// A refit still running ends on its own: it holds its own copy of the picture and answers nobody.
PictureRefit::~PictureRefit() = default;

void PictureRefit::request(const QImage &picture, const QSize &size)
{
    if (picture.isNull() || size.isEmpty()) {
        clear();
        return;
    }
    m_wanted = {picture, size};
    // A match with the kept refit returns without ready(); the running one emits it when it ends.
    if (m_kept.matches(picture, size) || (m_running && m_runs.matches(picture, size)))
        return;
    // With A running, requests for B and then C leave only C for finished() to start.
    if (!m_running)
        start();
}

QImage PictureRefit::result(const QImage &picture, const QSize &size) const
{
    return m_kept.matches(picture, size) ? m_result : QImage();
}

QImage PictureRefit::latest(const QImage &picture) const
{
    return m_kept.matches(picture, m_kept.size) ? m_result : QImage();
}

void PictureRefit::clear()
{
    // m_runs and m_running stay, as the pool work goes on; finished() then matches nothing and
    // drops its image.
    m_wanted = {};
    m_kept = {};
    m_result = QImage();
}

QImage PictureRefit::scaled(const QImage &picture, const QSize &size)
{
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void PictureRefit::start()
{
    m_runs = m_wanted;
    m_running = true;
    m_watcher->setFuture(QtConcurrent::run(m_pool, [picture = m_runs.picture, size = m_runs.size] {
        return scaled(picture, size);
    }));
}

void PictureRefit::finished()
{
    // Reset before ready() is emitted, so a slot may call request() and start the next refit.
    m_running = false;
    const QImage image = m_watcher->future().result();
    const Wanted done = std::exchange(m_runs, {});
    if (m_wanted.matches(done.picture, done.size)) {
        m_kept = done;
        m_result = image;
        emit ready();
        return;
    }
    // Stale: the size or the picture changed while it ran. The newest wish goes next.
    if (!m_wanted.picture.isNull() && !m_kept.matches(m_wanted.picture, m_wanted.size))
        start();
}

#include "moc_PictureRefit.cpp"
