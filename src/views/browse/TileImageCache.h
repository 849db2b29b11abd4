#pragma once

#include <QCache>
#include <QColor>
#include <QHashFunctions>
#include <QImage>
#include <QPainter>
#include <QRgb>
#include <QString>

#include <cmath>
#include <utility>

// Antialiased pieces of a tile (rounded backdrops, borders, badges, symbols) drawn once into
// images and kept by what they look like, so a tile painted again copies pixels and fills no path.
// Filling a path spreads its spans over worker threads and waits for them, which costs more than
// the fill itself for shapes this small. One cache serves every tile a painter draws; UI thread only.
class TileImageCache {
public:
    // What an image shows; the painter that makes it defines the meaning of the fields.
    struct Key {
        int kind = 0;
        QString text;
        QRgb colour = 0;
        int a = 0; // sizes and other numbers, in 1/64 points where they are lengths
        int b = 0;
        int c = 0;
        int dpr = 64; // device pixel ratio, in 1/64
        friend bool operator==(const Key &, const Key &) = default;
        friend size_t qHash(const Key &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.kind, key.text, key.colour, key.a, key.b, key.c, key.dpr);
        }
    };

    // A kept image and the rectangle of it, in its pixels, that its drawing left transparent; of an
    // opaque one, the rectangle that is one colour throughout, and that colour.
    struct Kept {
        QImage image;
        QRect clear;
        QRect uniform;
        QRgb colour = 0;
    };

    static int fixed(qreal points) { return int(std::lround(points * 64)); }

    explicit TileImageCache(qsizetype maxEntries = 1024) : m_images(maxEntries) {}

    // The image of `size` points at `devicePixelRatio` under `key`, drawn by `draw(QPainter &)`
    // (antialiased, on transparent) when it is not kept yet.
    template <class Draw>
    QImage image(Key key, const QSizeF &size, qreal devicePixelRatio, Draw &&draw)
    {
        return kept(key, size, devicePixelRatio, QRectF(), std::forward<Draw>(draw)).image;
    }

    // The same drawn on `ground`, an opaque colour, and kept opaque: painting it copies its pixels
    // instead of blending them (a tile's backdrop, on the ground the tile is painted on). The part
    // of `uniform` (in points) expected to be one colour is checked once, when the image is made,
    // and kept when every pixel there is that colour: drawAround fills it instead of copying it.
    template <class Draw>
    Kept opaque(Key key, const QSizeF &size, qreal devicePixelRatio, const QColor &ground, const QRectF &uniform,
                Draw &&draw)
    {
        key.dpr = fixed(devicePixelRatio);
        key.c = int(ground.rgba());
        if (const Kept *found = m_images.object(key))
            return *found;
        auto *made = new Kept{blank(size, devicePixelRatio), {}, {}, 0};
        if (!made->image.isNull()) {
            made->image.fill(ground);
            {
                QPainter painter(&made->image);
                painter.setRenderHint(QPainter::Antialiasing);
                draw(painter);
            }
            made->image = made->image.convertToFormat(QImage::Format_RGB32);
            made->image.setDevicePixelRatio(devicePixelRatio);
            made->uniform = uniformPart(made->image, uniform, &made->colour);
        }
        return store(key, made);
    }

    // The same, with the part of `clear` (in points) the drawing is expected to leave empty: it is
    // checked once, when the image is made, and kept only when every pixel under it is transparent.
    template <class Draw>
    Kept kept(Key key, const QSizeF &size, qreal devicePixelRatio, const QRectF &clear, Draw &&draw)
    {
        key.dpr = fixed(devicePixelRatio);
        if (const Kept *found = m_images.object(key))
            return *found; // shares the pixels
        auto *made = new Kept{blank(size, devicePixelRatio), {}, {}, 0};
        if (!made->image.isNull()) {
            {
                QPainter painter(&made->image);
                painter.setRenderHint(QPainter::Antialiasing);
                draw(painter);
            }
            made->clear = transparentPart(made->image, clear);
        }
        return store(key, made);
    }

    // Draws a kept image with its top-left corner at `topLeft`, moved to the nearest device pixel,
    // so it is copied as it is, never resampled.
    static void draw(QPainter &painter, const QPointF &topLeft, const QImage &image);
    // The same, leaving out the pixels of `hole` (in the image's pixels): transparent ones, or ones
    // something opaque covers. Draws the rows above and below it and the columns beside it.
    static void drawAround(QPainter &painter, const QPointF &topLeft, const QImage &image, const QRect &hole);
    // The same for a kept image, filling its one-colour part: a fill only writes, a copy also reads.
    static void drawAround(QPainter &painter, const QPointF &topLeft, const Kept &kept, const QRect &hole);

    qsizetype count() const { return m_images.count(); }

private:
    static QImage blank(const QSizeF &size, qreal devicePixelRatio);
    // `points` in the image's pixels when all of them are transparent there, else an empty rectangle.
    static QRect transparentPart(const QImage &image, const QRectF &points);
    // `points` in the image's pixels when all of them are one colour there (put in `colour`), else an
    // empty rectangle.
    static QRect uniformPart(const QImage &image, const QRectF &points, QRgb *colour);
    Kept store(const Key &key, Kept *kept);

    QCache<Key, Kept> m_images;
};
