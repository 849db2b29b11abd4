#pragma once

#include <QEvent>
#include <QObject>

namespace testing {

// Counts the layout requests a watched widget receives: a relayout that climbed up to it.
struct LayoutRequests : QObject {
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::LayoutRequest ? 1 : 0;
        return false;
    }
};

} // namespace testing
