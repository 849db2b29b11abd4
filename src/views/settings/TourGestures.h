#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QPointF>

#include <optional>

// Which way a gesture over the feature tour turns it.
enum class TourTurn { none, advance, goBack };

// Pages the tour by trackpad swipes: one page per gesture, once the horizontal movement of the
// gesture adds up to more than the threshold. A negative delta moves the content left (advance).
struct TourSwipe {
    enum class Phase { began, ended, other };

    static constexpr double threshold = 35;
    // Touchpads under X11 send no phases: a pause this long also begins a new gesture.
    static constexpr qint64 pauseMs = 300;

    double accumX = 0;
    bool swipeFired = false;
    std::optional<QDateTime> lastEvent;

    TourTurn handle(Phase phase, double deltaX, double deltaY, const QDateTime &at);
};

// Pages the tour by mouse drags: the turn a finished drag makes by its translation.
struct TourDrag {
    static constexpr double startDistance = 24; // a drag begins after this much movement
    static constexpr double threshold = 40;

    static bool started(QPointF translation);
    static TourTurn turn(QPointF translation);
};

Q_DECLARE_METATYPE(TourTurn)
