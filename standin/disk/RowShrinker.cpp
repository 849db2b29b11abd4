#include "disk/RowShrinker.h"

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
      m_made(m_to, formatFor(alpha)),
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
    const qint64 working = qint64(from.width()) * qint64(sizeof(int)) + qint64(made.width()) * qint64(4 * sizeof(quint64) + sizeof(quint32));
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
    quint64 *sums = m_sums.data();
    const int *columnOf = m_columnOf.data();
    if (m_alpha) {
        for (int x = 0; x < m_from.width(); ++x) {
            const QRgb p = row[x];
            const quint32 a = qAlpha(p);
            quint64 *s = sums + 4 * columnOf[x];
            s[0] += qRed(p) * a;
            s[1] += qGreen(p) * a;
            s[2] += qBlue(p) * a;
            s[3] += a;
        }
    } else {
        for (int x = 0; x < m_from.width(); ++x) {
            const QRgb p = row[x];
            quint64 *s = sums + 4 * columnOf[x];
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
    for (int x = 0; x < m_to.width(); ++x) {
        quint64 *s = m_sums.data() + 4 * x;
        const quint64 count = quint64(m_columns[size_t(x)]) * quint64(m_rowsGathered);
        if (count == 0) {
            out[x] = m_alpha ? 0 : qRgb(0, 0, 0);
            continue;
        }
        if (m_alpha) {
            // Premultiplied: each colour is its share of the block's light, the alpha its coverage.
            const quint64 scale = count * 255;
            out[x] = qRgba(int((s[0] + scale / 2) / scale), int((s[1] + scale / 2) / scale), int((s[2] + scale / 2) / scale),
                           int((s[3] + count / 2) / count));
        } else {
            out[x] = qRgb(int((s[0] + count / 2) / count), int((s[1] + count / 2) / count), int((s[2] + count / 2) / count));
        }
        s[0] = s[1] = s[2] = s[3] = 0;
    }
    m_rowsGathered = 0;
    ++m_rowOut;
}

QImage RowShrinker::take()
{
    if (m_rowsIn < m_from.height())
        return {};
    return std::exchange(m_made, QImage());
}
