#pragma once

#include <QImage>
#include <QObject>
#include <QSize>

class QThreadPool;
template <typename T>
class QFutureWatcher;

// Scales a picture smoothly to the size it is shown at, on a thread pool, so a view that changes
// size never scales on the UI thread. One refit runs at a time: while it runs, newer requests
// replace each other and only the last one starts next; a refit that is no longer wanted when it
// ends (another size, another picture) is dropped.
class PictureRefit : public QObject {
    Q_OBJECT
public:
    explicit PictureRefit(QThreadPool *pool, QObject *parent = nullptr);
    explicit PictureRefit(QObject *parent = nullptr);
    ~PictureRefit() override;

    // Wants `picture` at `size`. Nothing starts when that refit is the one kept or the one running.
    void request(const QImage &picture, const QSize &size);
    // The refit of `picture` (the same QImage data) at `size` when it is the one kept; else null.
    QImage result(const QImage &picture, const QSize &size) const;
    // The refit kept for `picture`, whatever its size (a quick frame scales it); else null.
    QImage latest(const QImage &picture) const;
    // Wants nothing: drops the kept refit, and the running one when it ends.
    void clear();
    bool isRunning() const { return m_running; }

    // The smooth copy of `picture` at `size` (aspect not kept); safe on any thread.
    static QImage scaled(const QImage &picture, const QSize &size);

signals:
    // The refit last asked for is there.
    void ready();

private:
    struct Wanted {
        QImage picture;
        QSize size;
        bool matches(const QImage &other, const QSize &otherSize) const
        {
            return !picture.isNull() && picture.cacheKey() == other.cacheKey() && size == otherSize;
        }
    };
    void start();
    void finished();

    QThreadPool *m_pool;
    QFutureWatcher<QImage> *m_watcher;
    Wanted m_wanted;  // the refit last asked for; a null picture when none is
    Wanted m_runs;    // the refit running, while m_running
    bool m_running = false;
    Wanted m_kept;    // the last refit that ended while still wanted
    QImage m_result;
};
