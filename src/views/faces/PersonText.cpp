/*
 * Words a person's name and photo count for display, with a fallback for empty names; zero gives
 * "0 photos".
 */
#include "views/faces/PersonText.h"

namespace PersonText {

QString displayName(const Person &person)
{
    if (isNamed(person))
        return person.name;
    return isPet(person) ? QStringLiteral("Unnamed pet") : QStringLiteral("Unnamed");
}

QString photoCount(qint64 count)
{
    return count == 1 ? QStringLiteral("1 photo") : QStringLiteral("%1 photos").arg(count);
}

} // namespace PersonText
