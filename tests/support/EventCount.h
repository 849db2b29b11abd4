#pragma once

#include <QEvent>
#include <QObject>

namespace testing {

// Counts the events of one type the watched objects receive: layout requests (a relayout that
// climbed up to a widget), paints, ...
struct EventCount : QObject {
    const QEvent::Type type;
    int count = 0;

    explicit EventCount(QEvent::Type counted) : type(counted) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == type ? 1 : 0;
        return false;
    }
};

} // namespace testing
