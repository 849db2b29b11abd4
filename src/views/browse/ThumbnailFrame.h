#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The frame a thumbnail is shown in, in device pixels, with its corner radius: the picture is
// fitted into it once (scaled, aspect kept, centred, the frame's rounded corners cut where the
// picture reaches them), so painting it is a plain copy of pixels, with no scaling and no clip.
struct ThumbnailFrame {
    QSize size;
    qreal cornerRadius = 0;
    // The picture may be read only at the size it takes in the frame (see ThumbnailLoader::decode),
    // for views whose tiles ask for more pixels than they show. How it is read, not where: frames
    // that differ only in this are the same frame.
    bool readToSize = false;

    bool isEmpty() const { return size.isEmpty(); }
    friend bool operator==(const ThumbnailFrame &a, const ThumbnailFrame &b)
    {
        return a.size == b.size && a.cornerRadius == b.cornerRadius;
    }

    // The cache key of the picture under `pictureKey` fitted into this frame.
    QString cacheKey(const QString &pictureKey) const;
    // Where a fitted picture of `fitted` pixels sits inside the frame (whole pixels).
    QPoint offset(const QSize &fitted) const;
    // The size, in pixels, of a picture of `picture` pixels fitted into the frame.
    QSize fittedSize(const QSize &picture) const;
    // Whether a fitted picture of `fitted` pixels reaches into the frame's rounded corners.
    bool cutsCorners(const QSize &fitted) const;
    // The picture fitted into the frame: opaque (RGB32) when the picture is and no corner is cut,
    // else premultiplied ARGB; null for a null picture or an empty frame. Safe on any thread.
    QImage fit(const QImage &picture) const;
};
