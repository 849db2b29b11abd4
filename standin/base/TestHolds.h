#pragma once

#include <QString>
#include <QtGlobal>

// Points where the engine of a build with the tests waits for the test that runs it, so that the
// test can change the world at an exact moment of a job or a reply (close a collection between a
// pass's read and its write). KORIMBEL_STANDIN_HOLD_AT names the points (comma-separated) and
// KORIMBEL_STANDIN_HOLD_DIR the folder where the engine and the test meet: at a named point the
// engine writes "<point>.<n>.waiting" holding `note`, and goes on once the test has made
// "<point>.<n>.go" (n counts the arrivals at that point from 1). Nothing waits in other builds or
// without the switch.
namespace TestHolds {

void reach(const char *point, const QString &note = QString());

// Whether the test asks the step to fail as it would on a full disk: a file "<step>.fail" in the
// folder of KORIMBEL_STANDIN_HOLD_DIR, looked for at each call. Never in other builds.
bool fails(const char *step);

// What the test adds to every device number the engine reads, and to every file system id a drive
// is told by, as after the drives were mounted again as other ones: the number in the file
// "device-shift" of the folder of KORIMBEL_STANDIN_HOLD_DIR, read at each call (so a test shifts
// them while the engine runs, or before it starts). 0 without it, and in other builds.
quint64 deviceShift();

// What the test adds to the device numbers of the files below a folder, as if that folder were a
// second mount of a file system the engine reads elsewhere too: the lines "<number> <folder>" of the
// file "device-shift-below" in the folder of KORIMBEL_STANDIN_HOLD_DIR, read at each call. 0
// without it, and in other builds.
quint64 deviceShiftBelow(const QString &path);

} // namespace TestHolds
