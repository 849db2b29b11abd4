#pragma once

namespace testing {

// How long a test waits for what it expects before it calls it a hang. A test waits on the
// condition it checks, never on a window of time: this bound is only reached when the test fails,
// and it is generous because a busy 2-core machine running sanitizer builds can take seconds for a
// step that is quick here. Use it for QTRY_*_WITH_TIMEOUT and QSignalSpy::wait, whose own defaults
// (5 seconds) are short enough to be missed.
inline constexpr int hangGuardMs = 60000;

} // namespace testing
