#pragma once

#include "engine/models/Person.h"

#include <QString>

// The words every people view uses for a person.
namespace PersonText {

inline bool isNamed(const Person &person) { return !person.name.isEmpty(); }
inline bool isPet(const Person &person) { return person.kind == QLatin1String("pet"); }

// The name; "Unnamed pet" or "Unnamed" without one.
QString displayName(const Person &person);
// "1 photo", "<n> photos".
QString photoCount(qint64 count);

} // namespace PersonText
