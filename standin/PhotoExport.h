#pragma once

#include "JobControl.h"

#include <QList>
#include <QString>

// The export job: copies originals, or renders JPEG, PNG or TIFF files at full size with
// the user's rotation. Existing files in the destination are never overwritten.
class PhotoExport
{
public:
    struct Item
    {
        QString path;
        int rotation = 0;
    };

    static bool isFormat(const QString &format);
    static JobOutcome run(const QList<Item> &items, const QString &dest, const QString &format, int quality, JobControl &control);
    // dest/name, or dest/"base (2).ext" and so on when that is taken.
    static QString freeName(const QString &dest, const QString &fileName);
};
