#include "disk/RowShrinker.h"

#include "disk/PicturePages.h"

#include <algorithm>
#include <utility>

namespace {

// The result's row or column a source one falls in: blocks of whole source rows (columns).
int shrunkIndexOf(qint64 index, int from, int to)
{
    return int(index * to / from);
}

} // namespace

RowShrinker::RowShrinker(QSize from, QSize to, bool alpha)
    : m_from(from), m_to(to.boundedTo(from).expandedTo(QSize(1, 1))), m_alpha(alpha),
      m_made(PicturePages::make(m_to, formatFor(alpha))),
      m_columnOf(size_t(std::max(from.width(), 0))), m_columns(size_t(m_to.width()), 0), m_sums(size_t(m_to.width()) * 4, 0)
{
    for (int x = 0; x < from.width(); ++x) {
        m_columnOf[size_t(x)] = shrunkIndexOf(x, from.width(), m_to.width());
        ++m_columns[size_t(m_columnOf[size_t(x)])];
    }
}

qint64 RowShrinker::bytesFor(QSize from, QSize to)
{
    const QSize made = to.boundedTo(from).expandedTo(QSize(1, 1));
    const qint64 working = qint64(from.width()) * qint64(sizeof(int))
                           + qint64(made.width()) * qint64(4 * sizeof(qint64) + sizeof(quint32) + 2 * sizeof(quint64));
    // Both of its formats are 32 bits a pixel.
    return working + qint64(made.width()) * 4 * made.height();
}

QImage::Format RowShrinker::formatFor(bool alpha)
{
    return alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

void RowShrinker::addRow(const QRgb *row)
{
    if (m_made.isNull() || m_rowsIn >= m_from.height())
        return;
    qint64 *sums = m_sums.data();
    const int *columnOf = m_columnOf.data();
    if (m_alpha) {
        for (int x = 0; x < m_from.width(); ++x) {
            const QRgb p = row[x];
            const quint32 a = qAlpha(p);
            qint64 *s = sums + 4 * columnOf[x];
            s[0] += qRed(p) * a;
            s[1] += qGreen(p) * a;
            s[2] += qBlue(p) * a;
            s[3] += a;
        }
    } else {
        for (int x = 0; x < m_from.width(); ++x) {
            const QRgb p = row[x];
            qint64 *s = sums + 4 * columnOf[x];
            s[0] += qRed(p);
            s[1] += qGreen(p);
            s[2] += qBlue(p);
        }
    }
    ++m_rowsGathered;
    ++m_rowsIn;
    if (m_rowsIn == m_from.height() || shrunkIndexOf(m_rowsIn, m_from.height(), m_to.height()) != m_rowOut)
        finishRow();
}

void RowShrinker::finishRow()
{
    auto *out = reinterpret_cast<QRgb *>(m_made.scanLine(m_rowOut));
    const quint64 *reciprocals = reciprocalsFor(quint32(std::max(m_rowsGathered, 1)));
    for (int x = 0; x < m_to.width(); ++x) {
        qint64 *s = m_sums.data() + 4 * x;
        const quint64 reciprocal = reciprocals[x];
        const auto mean = [reciprocal](qint64 sum) { return int((quint64(sum) * reciprocal + (quint64(1) << 31)) >> 32); };
        if (m_alpha) {
            // Premultiplied: each colour is its share of the block's light, the alpha its coverage.
            const int alpha = mean(s[3]);
            out[x] = qRgba(std::min(alpha, mean(s[0] / 255)), std::min(alpha, mean(s[1] / 255)), std::min(alpha, mean(s[2] / 255)), alpha);
        } else {
            out[x] = qRgb(mean(s[0]), mean(s[1]), mean(s[2]));
        }
        // Emptied while at hand, for the next block of rows.
        s[0] = s[1] = s[2] = s[3] = 0;
    }
    m_rowsGathered = 0;
    ++m_rowOut;
}

// The block's mean by multiplying with 2^32 / its size: a division per channel and pixel would cost
// more than the rest of the shrinking. Sums stay below 2^40, products below 2^64.
const quint64 *RowShrinker::reciprocalsFor(quint32 rows)
{
    for (const Reciprocals &kept : m_reciprocals) {
        if (kept.rows == rows)
            return kept.values.data();
    }
    Reciprocals &made = m_reciprocals[m_olderReciprocals];
    m_olderReciprocals = 1 - m_olderReciprocals;
    made.rows = rows;
    made.values.resize(size_t(m_to.width()));
    // Blocks come in at most two widths: the reciprocal is worked out again only where the width changes.
    quint64 count = 0;
    quint64 reciprocal = 0;
    for (int x = 0; x < m_to.width(); ++x) {
        if (const quint64 blockSize = quint64(m_columns[size_t(x)]) * rows; blockSize != count) {
            count = blockSize;
            reciprocal = ((quint64(1) << 32) + count - 1) / count; // rounded up: a half rounds up, as it should
        }
        made.values[size_t(x)] = reciprocal;
    }
    return made.values.data();
}

QImage RowShrinker::take()
{
    if (m_rowsIn < m_from.height())
        return {};
    return std::exchange(m_made, QImage());
}
