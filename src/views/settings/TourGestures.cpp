/*
 * Turns raw swipe and drag movement into at most one page turn per gesture; the swipe keeps state
 * between events, the drag keeps none.
 */
#include "views/settings/TourGestures.h"

#include <cmath>

TourTurn TourSwipe::handle(Phase phase, double deltaX, double deltaY, const QDateTime &at)
{
    const bool paused = lastEvent && lastEvent->msecsTo(at) > pauseMs;
    lastEvent = at;
    if (phase == Phase::began || paused) {
        accumX = 0;
        swipeFired = false;
    }
    accumX += deltaX;
    TourTurn turn = TourTurn::none;
    // Deltas of -20 and -20 add up to -40, past 35, and advance once; further events then give
    // none until a new gesture.
    if (!swipeFired && std::abs(accumX) > threshold && std::abs(deltaX) >= std::abs(deltaY)) {
        swipeFired = true;
        turn = accumX < 0 ? TourTurn::advance : TourTurn::goBack;
    }
    if (phase == Phase::ended) {
        accumX = 0;
        swipeFired = false;
    }
    return turn;
}

bool TourDrag::started(QPointF translation)
{
    return std::hypot(translation.x(), translation.y()) >= startDistance;
}

TourTurn TourDrag::turn(QPointF translation)
{
    // A diagonal counts as no turn: (-50, 50) gives none, (-50, 10) advances.
    if (std::abs(translation.x()) <= std::abs(translation.y()))
        return TourTurn::none;
    if (translation.x() < -threshold)
        return TourTurn::advance;
    if (translation.x() > threshold)
        return TourTurn::goBack;
    return TourTurn::none;
}
