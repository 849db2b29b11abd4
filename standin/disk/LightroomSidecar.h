#pragma once

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// A photo's Lightroom sidecar ("name.xmp" or "name.ext.xmp" beside it): its rating, colour label
// and the develop settings this engine can show and render. Read with a size limit; the photo
// file itself is never touched.
struct LightroomSidecar
{
    QString path;
    std::optional<qint64> rating;
    std::optional<QString> label;
    // Develop settings in the order they are listed; only the ones the sidecar sets.
    QList<QPair<QString, double>> tone; // crs name ("Exposure2012", ...) and value
    bool hasCrop = false;
    double cropTop = 0;
    double cropLeft = 0;
    double cropBottom = 1;
    double cropRight = 1;
    double cropAngle = 0; // degrees

    static constexpr qint64 maxBytes = 4 * 1024 * 1024;

    // The sidecar of the photo, when one exists beside it.
    static std::optional<QString> find(const QString &photoPath);
    // The photo's sidecar read; none without one. A sidecar that cannot be read or parsed is
    // present with nothing in it.
    static std::optional<LightroomSidecar> read(const QString &photoPath);
    static LightroomSidecar parse(const QByteArray &xml, const QString &path);

    // Something to render: a crop, a straightening or a tone change.
    bool hasDevelopEdits() const;
    // The develop settings as label and text, for "api/images/<id>/lightroom".
    QList<QPair<QString, QString>> adjustments() const;
    // {"present", "sidecar_path", "rating", "label", "adjustments"}.
    QJsonObject info() const;

    // The picture with the edits: straightened about its centre, then cropped to the sidecar's
    // rectangle (fractions of the straightened picture), then the tone changed roughly.
    QImage apply(const QImage &image) const;
};
