/*
 * Finds the height of a block of lines, reusing one remembered height per number of lines when
 * every line passes the plain Latin check; a new font or new flags empties what is remembered.
 */
#include "views/inspector/LabelTextHeights.h"

#include "views/common/TextStyle.h"

#include <QFontMetrics>
#include <QRect>
#include <QStringList>

#include <algorithm>

int LabelTextHeights::of(const QStringList &lines, const QFont &font, int flags)
{
    if (font != m_font || flags != m_flags) {
        m_font = font;
        m_flags = flags;
        m_plain.clear();
    }
    const QFontMetrics metrics(font);
    const auto measure = [&](const QString &text) {
        return metrics.boundingRect(QRect(0, 0, 100000, 2000), flags, text).height();
    };
    const bool plain = !lines.isEmpty() && std::all_of(lines.cbegin(), lines.cend(), TextStyle::plainLatin);
    if (!plain)
        return measure(lines.join(u'\n'));
    if (m_plain.size() < lines.size())
        m_plain.resize(lines.size(), -1);
    // Slot n - 1 belongs to n lines, so three lines use index 2; the list is not empty here.
    int &known = m_plain[lines.size() - 1];
    if (known < 0) {
        QStringList rows;
        rows.fill(QStringLiteral("X"), lines.size());
        known = measure(rows.join(u'\n'));
    }
    return known;
}
