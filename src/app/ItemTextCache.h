#pragma once

#include <QCache>
#include <QFont>
#include <QHashFunctions>
#include <QString>

class QPainter;
class QRect;
class QTextLayout;

// The style's one-line item texts (labels, buttons) shaped once and kept by text and font:
// QPainter::drawText lays its text out again on every paint, and the header and inspector labels
// repaint on every step of the cursor. A kept text is drawn where drawText would draw it, pixel for
// pixel (tst_itemtextcache compares the two). UI thread only.
class ItemTextCache {
public:
    explicit ItemTextCache(qsizetype maxEntries = 512);
    ~ItemTextCache();

    // Whether the text and flags are drawn here: one line, left to right, plainly aligned, without
    // mnemonics, tabs or word wrap. Others are left to drawText.
    static bool handles(const QPainter &painter, int flags, const QString &text);
    // Draws as painter.drawText(rect, flags, text) does, with the painter's pen and font.
    void draw(QPainter &painter, const QRect &rect, int flags, const QString &text);

private:
    struct Key {
        QString text;
        QFont font;
        int dpi = 0;
        friend bool operator==(const Key &a, const Key &b)
        {
            return a.dpi == b.dpi && a.text == b.text && a.font == b.font;
        }
        friend size_t qHash(const Key &key, size_t seed = 0) { return qHashMulti(seed, key.text, key.font, key.dpi); }
    };
    struct Shaped;

    QCache<Key, Shaped> m_shaped;
};
