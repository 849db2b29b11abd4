#pragma once

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QString>

// Texts that come from the engine (names, captions, reasons, paths) shown in the place they are
// given, however long they are: a damaged or hostile reply may hold megabytes in one name, and
// the font machinery lays out every character it is handed. Only as many characters as the place
// could ever show reach it, so a name of 5 MB costs what a short one does.
namespace ElidedText {

// The text on one line of `width`, cut with "…" where `mode` says.
QString line(const QString &text, const QFontMetrics &metrics, int width, Qt::TextElideMode mode = Qt::ElideRight);
QString line(const QString &text, const QFontMetricsF &metrics, qreal width, Qt::TextElideMode mode = Qt::ElideRight);

// At most `maxCharacters` of the text, its end replaced by "…" when it is longer: for a label that
// wraps over several lines (a caption of a few dozen lines), and for a tooltip.
constexpr qsizetype defaultMaxCharacters = 2000;
QString bounded(const QString &text, qsizetype maxCharacters = defaultMaxCharacters);

// What `line` hands the font metrics: the text's two ends, each long enough to fill `characters`
// narrow characters, with "…" between them; the text itself when it is not longer than that.
QString cutForLine(const QString &text, qsizetype characters, Qt::TextElideMode mode);

} // namespace ElidedText
