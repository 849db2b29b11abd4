#include "views/inspector/FileNameLabel.h"

#include "views/common/ElidedText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QRect>
#include <QResizeEvent>

FileNameLabel::FileNameLabel(Qt::TextElideMode mode, QWidget *parent) : QLabel(parent), m_mode(mode)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void FileNameLabel::setFullText(const QString &text)
{
    // The inspector hands the name over again on every refresh of the same photo (a decision, a
    // page); one already cut for this width and font is not shaped again.
    if (text == m_full && m_cutWidth == width() && m_cutFont == font())
        return;
    m_full = text;
    elide();
}

QSize FileNameLabel::sizeHint() const
{
    if (m_height < 0) {
        const QMargins margins = contentsMargins();
        m_height = m_heights.of({text()}, font(), int(alignment() & ~(Qt::AlignVCenter | Qt::AlignHCenter)))
                   + margins.top() + margins.bottom();
    }
    return {width(), m_height};
}

QSize FileNameLabel::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void FileNameLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange)
        m_height = -1;
}

void FileNameLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void FileNameLabel::elide()
{
    m_cutWidth = width();
    m_cutFont = font();
    // A name well inside the line is not laid out whole to find that it needs no cut.
    const QFontMetricsF metrics(font());
    qreal natural = 0;
    if (m_full.size() <= 256) {
        for (const QChar c : std::as_const(m_full))
            natural += c.isSurrogate() ? qreal(1e9) : metrics.horizontalAdvance(c);
    }
    const QString shown = m_full.size() <= 256 && natural + metrics.averageCharWidth() <= width()
                              ? m_full
                              : ElidedText::line(m_full, fontMetrics(), std::max(0, width()), m_mode);
    if (const QString tip = shown == m_full ? QString() : m_full; tip != toolTip())
        setToolTip(tip);
    if (shown == text())
        return;
    m_height = -1;
    setText(shown);
}

#include "moc_FileNameLabel.cpp"
