#pragma once

#include <QString>
#include <QStringList>

#include <limits>

// Cuts a text into lines at every line break: LF, VT, FF, CR, NEL, LINE SEPARATOR and PARAGRAPH
// SEPARATOR, a CR LF pair counting as one break. At most `maxSplits` cuts are made; the rest of the
// text, breaks included, is the last piece. With `omittingEmptySubsequences`, empty pieces are
// dropped and do not count as cuts.
QStringList splitLines(const QString &text, int maxSplits = std::numeric_limits<int>::max(),
                       bool omittingEmptySubsequences = true);
