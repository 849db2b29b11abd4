#include "views/inspector/FileNameLabel.h"

#include "views/common/ElidedText.h"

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

QSize FileNameLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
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
    const QString shown = ElidedText::line(m_full, fontMetrics(), std::max(0, width()), m_mode);
    setText(shown);
    setToolTip(shown == m_full ? QString() : m_full);
}

#include "moc_FileNameLabel.cpp"
