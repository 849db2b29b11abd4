#pragma once

#include <QCache>
#include <QFont>
#include <QHashFunctions>
#include <QStaticText>
#include <QString>

class QPainter;

// Single-line texts shaped once and kept by what they show (source text, font, elision), so a
// tile painted again lays out no text and measures nothing. One cache serves every tile a painter
// draws; UI thread only. Fonts are told apart by address: pass the long-lived fonts of the
// painters, never a temporary.
class TileTextCache {
public:
    // What a key's text is made from: the text itself, or a value the shown text is derived from.
    enum class Source { text, fileName, captureDate };

    struct Line {
        QStaticText shaped;
        qreal width = 0;  // of the shown (possibly cut short) text
        qreal height = 0; // the font's line height
    };

    explicit TileTextCache(qsizetype maxEntries = 4096) : m_lines(maxEntries) {}

    // The text as shown in `font`, cut short with "…" to `elideWidth` when that is positive.
    const Line &line(const QString &text, const QFont &font, qreal elideWidth = 0,
                     Qt::TextElideMode mode = Qt::ElideRight)
    {
        return line(Source::text, text, font, elideWidth, mode, [&text] { return text; });
    }

    // The same for a text derived from `source` by `make` (called only when the line is not cached);
    // `kind` keeps derived texts apart from literal ones.
    template <class Make>
    const Line &line(Source kind, const QString &source, const QFont &font, qreal elideWidth, Qt::TextElideMode mode,
                     Make &&make)
    {
        const Key key{kind, source, &font, qRound(elideWidth * 64), mode};
        if (const Line *cached = m_lines.object(key))
            return *cached;
        return store(key, make());
    }

    // Draws a line with its top-left corner at `topLeft`.
    static void draw(QPainter &painter, const QPointF &topLeft, const Line &line);

    qsizetype count() const { return m_lines.count(); }

private:
    struct Key {
        Source kind;
        QString source;
        const QFont *font;
        int elideWidth; // 1/64 points
        Qt::TextElideMode mode;
        friend bool operator==(const Key &, const Key &) = default;
        friend size_t qHash(const Key &key, size_t seed = 0)
        {
            return qHashMulti(seed, int(key.kind), key.source, quintptr(key.font), key.elideWidth, int(key.mode));
        }
    };

    const Line &store(const Key &key, const QString &text);

    QCache<Key, Line> m_lines;
    Line m_uncached; // returned when the cache cannot hold a line (never with a positive size)
};
