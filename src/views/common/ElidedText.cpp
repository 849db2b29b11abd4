#include "views/common/ElidedText.h"

#include <algorithm>
#include <cmath>

namespace {

const QString ellipsis = QStringLiteral("…");

// A cut that never splits a surrogate pair: the end of the part kept from the front ...
qsizetype frontCut(const QString &text, qsizetype at)
{
    if (at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate())
        --at;
    return at;
}

// ... and the start of the part kept from the back.
qsizetype backCut(const QString &text, qsizetype at)
{
    if (at > 0 && at < text.size() && text.at(at).isLowSurrogate())
        ++at;
    return at;
}

// How many characters a line of `width` could show at most: each at least an eighth of the line's
// height wide (a line of "i"s and "l"s still fills it). The height is at hand; the font's average
// width would be worked out on every call.
qsizetype charactersFor(double width, double lineHeight)
{
    const double narrowest = std::max(1.0, lineHeight / 8);
    return qsizetype(std::ceil(std::max(0.0, width) / narrowest)) + 8;
}

} // namespace

namespace ElidedText {

QString cutForLine(const QString &text, qsizetype characters, Qt::TextElideMode mode)
{
    if (text.size() <= 2 * characters)
        return text;
    switch (mode) {
    case Qt::ElideLeft:
        return ellipsis + text.sliced(backCut(text, text.size() - characters));
    case Qt::ElideMiddle:
        return text.left(frontCut(text, characters)) + ellipsis + text.sliced(backCut(text, text.size() - characters));
    case Qt::ElideRight:
    case Qt::ElideNone:
        break;
    }
    return text.left(frontCut(text, characters)) + ellipsis;
}

QString line(const QString &text, const QFontMetrics &metrics, int width, Qt::TextElideMode mode)
{
    const QString cut = cutForLine(text, charactersFor(width, metrics.height()), mode);
    return mode == Qt::ElideNone ? cut : metrics.elidedText(cut, mode, width);
}

QString line(const QString &text, const QFontMetricsF &metrics, qreal width, Qt::TextElideMode mode)
{
    const QString cut = cutForLine(text, charactersFor(width, metrics.height()), mode);
    return mode == Qt::ElideNone ? cut : metrics.elidedText(cut, mode, width);
}

QString bounded(const QString &text, qsizetype maxCharacters)
{
    if (text.size() <= maxCharacters)
        return text;
    return text.left(frontCut(text, std::max<qsizetype>(0, maxCharacters - 1))) + ellipsis;
}

} // namespace ElidedText
