/*
 * Answers height questions from a small ring of measured widths and asks QLabel only for a new
 * one; a change of text, font or margins, or word wrap being off, empties the ring.
 */
#include "views/inspector/WrappingLabel.h"

WrappingLabel::WrappingLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setWordWrap(true);
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins() + QMargins(margin(), margin(), margin() + indent(), margin());
    if (text() != m_knownText || font() != m_knownFont || margins != m_knownMargins || !wordWrap()) {
        for (Known &known : m_known)
            known = Known{};
        m_knownText = text();
        m_knownFont = font();
        m_knownMargins = margins;
    }
    for (const Known &known : m_known) {
        if (known.width == width)
            return known.height;
    }
    const int height = QLabel::heightForWidth(width);
    m_known[m_next] = Known{width, height};
    // Overwrites the oldest entry next: slot 3 is followed by slot 0.
    m_next = (m_next + 1) % keptWidths;
    return height;
}

#include "moc_WrappingLabel.cpp"
