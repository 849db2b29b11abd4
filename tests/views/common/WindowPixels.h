#pragma once

#include "store/StoreFixture.h"
#include "support/FakeEngine.h"

#include <QCoreApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

namespace testing {

// What the window shows of the widget now: its backing store, as the widget's repaints left it.
inline QImage shownInWindow(QWidget *widget)
{
    const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
    return widget->screen()
        ->grabWindow(widget->window()->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// What a whole new paint of the widget shows.
inline QImage paintedAfresh(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// How many pixels of two pictures of one size differ.
inline qsizetype differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return qsizetype(a.width()) * a.height() + qsizetype(b.width()) * b.height();
    qsizetype differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *one = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *other = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            differing += one[x] != other[x];
    }
    return differing;
}

// Spins until nothing is loading (`busy`), the engine has no request to answer and the repaints
// asked for are in the window; false when `busy` never ends.
template <class Busy>
bool settleRepaints(FakeEngine &engine, QWidget *widget, Busy busy)
{
    do {
        if (!eventually([&] { return !busy(); }))
            return false;
        engine.waitForQuiet();
        QCoreApplication::processEvents();
    } while (busy());
    widget->repaint(QRect()); // nothing of its own: the window's pending repaints are flushed first
    QCoreApplication::processEvents();
    return true;
}

} // namespace testing
