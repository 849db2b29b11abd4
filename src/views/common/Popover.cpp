/*
 * Hosts one content widget in a popup frame beside an anchor. showAnchored() adjusts the size
 * first, because placement() computes the position from it, and hiding emits closed().
 */
#include "views/common/Popover.h"

#include <QHideEvent>
#include <QScreen>
#include <QVBoxLayout>

Popover::Popover(QWidget *parent) : QFrame(parent, Qt::Popup)
{
    setAttribute(Qt::WA_NoMouseReplay);
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
}

void Popover::setContent(QWidget *content)
{
    // Without this, setting the same widget again would schedule it for deletion.
    if (m_content == content)
        return;
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

void Popover::showAnchored(QWidget *anchor)
{
    m_anchor = anchor;
    adjustSize();
    if (anchor) {
        const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        const QScreen *screen = anchor->screen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        move(placement(anchorRect, size(), area));
    }
    show();
}

QPoint Popover::placement(const QRect &anchorRect, const QSize &size, const QRect &screen)
{
    int x = anchorRect.left() + (anchorRect.width() - size.width()) / 2;
    int y = anchorRect.bottom() + 1;
    if (screen.isValid()) {
        // Flips above only when the popover does not fit below but does fit above. The + 1 is
        // there because QRect::bottom() is top + height - 1.
        if (y + size.height() > screen.bottom() + 1 && anchorRect.top() - size.height() >= screen.top())
            y = anchorRect.top() - size.height();
        x = std::max(screen.left(), std::min(x, screen.right() + 1 - size.width()));
        y = std::max(screen.top(), y);
    }
    return {x, y};
}

void Popover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    emit closed();
}

#include "moc_Popover.cpp"
