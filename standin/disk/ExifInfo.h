#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The EXIF fields the catalog keeps, read with libexif from a JPEG's bytes.
struct ExifInfo
{
    QString make;
    QString model;
    QString datetimeOriginal; // RFC 3339, empty when unknown
    qint64 takenAt = 0;       // seconds since 1970, 0 when unknown
    int iso = 0;
    double fnumber = 0;
    double exposureTime = 0;
    double focalLength = 0;
    std::optional<double> latitude;
    std::optional<double> longitude;
    int orientation = 1;

    static ExifInfo read(const QByteArray &fileBytes);
};
