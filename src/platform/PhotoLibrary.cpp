/*
 * Supplies the default for libraries that don't recognise originals: false.
 */
#include "platform/PhotoLibrary.h"

PhotoLibrary::~PhotoLibrary() = default;

bool PhotoLibrary::isOriginal(const QString &) const
{
    return false;
}
