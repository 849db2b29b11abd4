/*
 * Hands out one process-wide instance, built on the first call to shared().
 */
#include "app/Diagnostics.h"

Diagnostics &Diagnostics::shared()
{
    static Diagnostics diagnostics;
    return diagnostics;
}

void Diagnostics::start(const QString &) {}

void Diagnostics::log(const QString &) {}
