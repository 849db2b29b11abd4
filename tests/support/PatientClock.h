#pragma once

#include "core/Clock.h"

namespace testing {

// The clock for a supervisor of a real engine process. Its checks while an engine starts or stops
// span 5 and 3 seconds on the real clock; every pause here lasts five times as long, so they span
// half a minute: time a busy machine running sanitizer builds may need, and only spent when it
// does.
class PatientClock : public ScaledClock {
public:
    PatientClock() : ScaledClock(5.0) {}
};

} // namespace testing
