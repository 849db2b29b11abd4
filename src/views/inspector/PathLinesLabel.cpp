#include "views/inspector/PathLinesLabel.h"

#include "views/common/ElidedText.h"

#include <QEvent>
#include <QRect>
#include <QFontMetricsF>
#include <QStringList>
#include <QVarLengthArray>

PathLinesLabel::PathLinesLabel(int maxLines, QWidget *parent)
    : QLabel(parent), m_maxLines(std::max(1, maxLines))
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void PathLinesLabel::setPath(const QString &path, int width)
{
    if (path == m_path && width == m_width && font() == m_font)
        return;
    m_path = path;
    m_width = width;
    m_font = font();
    // Each character is measured once, in fractions of a pixel: whole pixels per character add up to
    // more than the line the path is cut for, and a long path would take a line too many.
    const QFontMetricsF metrics(m_font);
    const qreal room = width * m_maxLines - metrics.averageCharWidth() * 6;
    // A path well inside the room is not laid out whole to find that it needs no cut.
    QVarLengthArray<qreal, 512> advances;
    qreal natural = 0;
    if (path.size() <= 512) {
        for (const QChar c : path) {
            advances.append(c.isSurrogate() ? qreal(1e9) : metrics.horizontalAdvance(c));
            natural += advances.last();
        }
    }
    const bool whole = path.size() <= 512 && natural + metrics.averageCharWidth() * 2 <= room;
    const QString cut = whole ? path : ElidedText::line(path, metrics, room, Qt::ElideMiddle);
    QStringList lines;
    QString line;
    qreal lineWidth = 0;
    for (qsizetype i = 0; i < cut.size(); ++i) {
        const QChar c = cut.at(i);
        const qreal advance = whole ? advances.at(i) : metrics.horizontalAdvance(c);
        if (!line.isEmpty() && lineWidth + advance > width) {
            lines << line;
            line.clear();
            lineWidth = 0;
        }
        line += c;
        lineWidth += advance;
    }
    if (!line.isEmpty())
        lines << line;
    const QString shown = lines.join(u'\n');
    if (shown == text())
        return;
    setText(shown);
    // Measured once here, as the label lays its lines out, rather than by every question the
    // layout asks.
    const int height = m_heights.of(lines, m_font, int(alignment() & ~(Qt::AlignVCenter | Qt::AlignHCenter)));
    if (height != m_height) {
        m_height = height;
        updateGeometry();
    }
}

QSize PathLinesLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return {std::max(0, m_width) + margins.left() + margins.right(), m_height + margins.top() + margins.bottom()};
}

QSize PathLinesLabel::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void PathLinesLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        m_width = -1; // cut again for the new font at the next setPath
}

#include "moc_PathLinesLabel.cpp"
