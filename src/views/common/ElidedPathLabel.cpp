/*
 * Keeps the full text apart from the shown one and cuts it anew when the text is set or the label
 * resized.
 */
#include "views/common/ElidedPathLabel.h"

#include "views/common/ElidedText.h"

#include <QFontMetrics>

ElidedPathLabel::ElidedPathLabel(QWidget *parent) : QLabel(parent)
{
    // The hinted width is ignored, so a long path doesn't widen the layout.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void ElidedPathLabel::setFullText(const QString &text)
{
    m_fullText = text;
    setToolTip(text);
    updateElided();
}

QSize ElidedPathLabel::minimumSizeHint() const
{
    // Zero width lets the label shrink below its text.
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedPathLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateElided();
}

void ElidedPathLabel::updateElided()
{
    setText(ElidedText::line(m_fullText, fontMetrics(), std::max(0, width()), Qt::ElideMiddle));
}

#include "moc_ElidedPathLabel.cpp"
