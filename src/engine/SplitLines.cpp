/*
 * Scans the text once from left to right; each break closes the piece that began at the last cut,
 * and whatever follows the final cut becomes the last piece.
 */
#include "engine/SplitLines.h"

namespace {

// The length of the line break at `i`, 0 when there is none.
qsizetype breakLength(const QString &text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    // Tested before the single characters, or CR LF would count as two breaks.
    if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
        return 2;
    if ((c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029)
        return 1;
    return 0;
}

} // namespace

QStringList splitLines(const QString &text, int maxSplits, bool omittingEmptySubsequences)
{
    QStringList result;
    qsizetype start = 0;
    auto append = [&](qsizetype end) {
        if (start == end && omittingEmptySubsequences)
            return false;
        result.append(text.mid(start, end - start));
        return true;
    };

    if (maxSplits <= 0 || text.isEmpty()) {
        append(text.size());
        return result;
    }

    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype length = breakLength(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        const bool appended = append(i);
        i += length;
        start = i;
        // With maxSplits 1, "\na\n\nb" drops the empty first piece uncounted, cuts off "a" and
        // leaves "\nb" as the rest.
        if (appended && result.size() == maxSplits)
            break;
    }
    // "a\n" ends in an empty piece only when empty ones are kept.
    if (start != text.size() || !omittingEmptySubsequences)
        result.append(text.mid(start));
    return result;
}
