#pragma once

#include <QCache>
#include <QFont>
#include <QHashFunctions>
#include <QStaticText>
#include <QString>

class QPainter;

// Single-line texts shaped once and kept by what they show (text, font, elision), so a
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

    explicit TileTextCache(qsizetype maxEntries = 4096) : m_lines(maxEntries), m_derived(maxEntries) {}

    // The text as shown in `font`, cut short with "…" to `elideWidth` when that is positive.
    const Line &line(const QString &text, const QFont &font, qreal elideWidth = 0,
                     Qt::TextElideMode mode = Qt::ElideRight)
    {
        const Key key{text, &font, qRound(elideWidth * 64), mode};
        if (const Line *cached = m_lines.object(key))
            return *cached;
        return store(key);
    }

    // The same for a text derived from `source` by `make` (called only when the derived text is not
    // cached); `kind` keeps derived texts apart from literal ones. Sources deriving the same text
    // (photos of one day) share its shaped line.
    template <class Make>
    const Line &line(Source kind, const QString &source, const QFont &font, qreal elideWidth, Qt::TextElideMode mode,
                     Make &&make)
    {
        if (kind == Source::text)
            return line(source, font, elideWidth, mode);
        const Derived key{kind, source};
        if (const QString *text = m_derived.object(key))
            return line(*text, font, elideWidth, mode);
        const QString text = make();
        m_derived.insert(key, new QString(text));
        return line(text, font, elideWidth, mode);
    }

    // Draws a line with its top-left corner at `topLeft`.
    static void draw(QPainter &painter, const QPointF &topLeft, const Line &line);

    qsizetype count() const { return m_lines.count(); }

private:
    struct Key {
        QString text;
        const QFont *font;
        int elideWidth; // 1/64 points
        Qt::TextElideMode mode;
        friend bool operator==(const Key &, const Key &) = default;
        friend size_t qHash(const Key &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.text, quintptr(key.font), key.elideWidth, int(key.mode));
        }
    };
    struct Derived {
        Source kind;
        QString source;
        friend bool operator==(const Derived &, const Derived &) = default;
        friend size_t qHash(const Derived &key, size_t seed = 0) { return qHashMulti(seed, int(key.kind), key.source); }
    };

    const Line &store(const Key &key);

    QCache<Key, Line> m_lines;
    QCache<Derived, QString> m_derived;
    Line m_uncached; // returned when the cache cannot hold a line (never with a positive size)
};
