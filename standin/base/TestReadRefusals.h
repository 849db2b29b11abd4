#pragma once

#include <QString>

// Paths that the engine of a build with the tests treats as it treats a file or folder whose
// permissions keep it out, for tests that run as root (where permissions stop no read):
// KORIMBEL_STANDIN_UNREADABLE lists them, separated by ':', as the engine spells them. Nothing is
// refused in other builds or without the switch.
namespace TestReadRefusals {

bool refuses(const QString &path);

} // namespace TestReadRefusals
