#include "views/common/ClickFocus.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>

#include <utility>

namespace {

// Gives the list the keys on a primary press in its viewport. It sees the press before the list
// does, as the application's own click focus would have given them.
class PrimaryClickFocus : public QObject {
public:
    PrimaryClickFocus(QAbstractScrollArea *list, std::function<bool(const QPoint &)> opensPopover)
        : QObject(list), m_list(list), m_opensPopover(std::move(opensPopover))
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            const auto *press = static_cast<QMouseEvent *>(event);
            if (press->button() == Qt::LeftButton && m_list->isEnabled()
                && !(m_opensPopover && m_opensPopover(press->position().toPoint())))
                m_list->setFocus(Qt::MouseFocusReason);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractScrollArea *m_list;
    std::function<bool(const QPoint &)> m_opensPopover;
};

} // namespace

namespace ClickFocus {

void leaveOnClick(QWidget *control)
{
    control->setFocusPolicy(Qt::TabFocus);
}

void takeOnPrimaryClick(QAbstractScrollArea *list, std::function<bool(const QPoint &)> opensPopover)
{
    // No click focus of the platform's: it would come with the secondary button too.
    list->setFocusPolicy(Qt::TabFocus);
    list->viewport()->installEventFilter(new PrimaryClickFocus(list, std::move(opensPopover)));
}

} // namespace ClickFocus
