#include "views/common/ElidedLineLabel.h"

#include "views/common/ElidedText.h"

#include <QEvent>
#include <QFontMetrics>

#include <cmath>

ElidedLineLabel::ElidedLineLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFullText(text);
}

void ElidedLineLabel::setFullText(const QString &text)
{
    if (text == m_fullText)
        return;
    m_fullText = text;
    updateGeometry();
    elide();
}

QSize ElidedLineLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // Whole pixels around the text's exact width, so the whole text fits the width asked for.
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(m_fullText))) + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize ElidedLineLabel::minimumSizeHint() const
{
    // As a label's: a layout gives it less only when it cannot give every part its least room.
    return sizeHint();
}

void ElidedLineLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        elide();
    }
}

void ElidedLineLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLineLabel::elide()
{
    const QString shown = ElidedText::line(m_fullText, fontMetrics(), std::max(0, contentsRect().width()));
    if (shown != text())
        setText(shown);
    const QString tip = shown == m_fullText ? QString() : m_fullText;
    if (tip != toolTip())
        setToolTip(tip);
}

#include "moc_ElidedLineLabel.cpp"
