#pragma once

#include "JobControl.h"

#include <QString>

// Finds exact duplicates: photos whose files have the same content hash. The copy to keep
// is the one the user kept, else the one with the shortest path, else the oldest in the
// catalog; the others are proposed for deletion. Copies the user declared distinct stay out.
class DuplicateScan
{
public:
    static JobOutcome run(const QString &catalogFile, qint64 collection, JobControl &control);
};
