#pragma once

#include <QFont>
#include <QList>
#include <QStringList>

// The height a label's lines take in its font. A character from a fallback font may make a line
// taller than the font's own, so a text is measured as it is laid out; lines of Latin letters are
// as tall as any others of as many lines, and are measured once per font and number of lines.
class LabelTextHeights {
public:
    // `flags` are the label's text flags, without its vertical and horizontal centring.
    int of(const QStringList &lines, const QFont &font, int flags);

private:
    QFont m_font;
    int m_flags = -1;
    QList<int> m_plain; // of 1, 2, … lines of Latin letters; -1 until measured
};
