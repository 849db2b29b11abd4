#pragma once

#include "engine/WireCoding.h"

#include <QDateTime>

#include <utility>

// One photo of the library; identified by id.
struct ImageItem {
    qint64 id = 0;
    QString path;
    qint64 collectionId = 0;
    QString cachePath;
    qint64 width = 0;
    qint64 height = 0;
    qint64 userRotation = 0;
    std::optional<bool> editsApplied;
    std::optional<qint64> cacheVersion;
    QString phash; // 64-bit perceptual hash in hexadecimal; may be empty
    double vlmRating = 0;
    std::optional<QString> vlmReason;
    std::optional<QString> vlmFlags; // comma-separated quality flags
    double sharpness = 0;
    double exposure = 0;
    double noise = 0;
    double motionBlur = 0;
    double aesthetic = 0;
    QString clusterId; // empty when the photo has no cluster
    qint64 rankInCluster = 0;
    qint64 clusterSize = 0;
    bool representative = false;
    qint64 stars = 0;
    double softScore = 0;
    bool hardReject = false;
    QString reasons;
    QString userDecision; // "keep", "delete" or "" (none)
    qint64 userStars = 0;
    QString make;
    QString model;
    QString datetimeOriginal; // RFC 3339; empty or starting with "0001" means none
    qint64 iso = 0;           // 0 or less: none, as for the three below
    double fnumber = 0;
    double exposureTime = 0;
    double focalLength = 0;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<QString> sourceRef; // "applephotos:" + the photo library's local identifier

    static constexpr auto wireFields()
    {
        return std::tuple{
            WIRE_FIELD(ImageItem, id),           WIRE_FIELD(ImageItem, path),
            WIRE_FIELD(ImageItem, collectionId), WIRE_FIELD(ImageItem, cachePath),
            WIRE_FIELD(ImageItem, width),        WIRE_FIELD(ImageItem, height),
            WIRE_FIELD(ImageItem, userRotation), WIRE_FIELD(ImageItem, editsApplied),
            WIRE_FIELD(ImageItem, cacheVersion), WIRE_FIELD(ImageItem, phash),
            WIRE_FIELD(ImageItem, vlmRating),    WIRE_FIELD(ImageItem, vlmReason),
            WIRE_FIELD(ImageItem, vlmFlags),     WIRE_FIELD(ImageItem, sharpness),
            WIRE_FIELD(ImageItem, exposure),     WIRE_FIELD(ImageItem, noise),
            WIRE_FIELD(ImageItem, motionBlur),   WIRE_FIELD(ImageItem, aesthetic),
            WIRE_FIELD(ImageItem, clusterId),    WIRE_FIELD(ImageItem, rankInCluster),
            WIRE_FIELD(ImageItem, clusterSize),  WIRE_FIELD(ImageItem, representative),
            WIRE_FIELD(ImageItem, stars),        WIRE_FIELD(ImageItem, softScore),
            WIRE_FIELD(ImageItem, hardReject),   WIRE_FIELD(ImageItem, reasons),
            WIRE_FIELD(ImageItem, userDecision), WIRE_FIELD(ImageItem, userStars),
            WIRE_FIELD(ImageItem, make),         WIRE_FIELD(ImageItem, model),
            WIRE_FIELD(ImageItem, datetimeOriginal), WIRE_FIELD(ImageItem, iso),
            WIRE_FIELD(ImageItem, fnumber),      WIRE_FIELD(ImageItem, exposureTime),
            WIRE_FIELD(ImageItem, focalLength),  WIRE_FIELD(ImageItem, latitude),
            WIRE_FIELD(ImageItem, longitude),    WIRE_FIELD(ImageItem, sourceRef)};
    }
    WIRE_EQUALITY(ImageItem)
    WIRE_HASHING(ImageItem)

    // Display helpers, computed anew on every call; none of them fails.

    // "1/250s", "2.5s"; empty without a usable exposure time.
    QString shutterText() const;
    // The capture time, when it is a complete RFC 3339 date-time.
    std::optional<QDateTime> captureDate() const;
    // "4★", "3.5★".
    QString aiStarsText() const;
    // (label, value) rows of the inspector's EXIF section, in order; only the rows with a value.
    QList<std::pair<QString, QString>> exifRows() const;
    // "ISO 200  ƒ2.8  1/250s  35mm": the parts with a value, two spaces apart.
    QString exifLine() const;
    // The capture date as "17 May 2024" in the current locale.
    std::optional<QString> captureDateText() const;

    // ---- Status rules: what the views show and the filters compare ----

    // The AI quality flags: vlmFlags split at commas, blanks and tabs trimmed, empty pieces dropped;
    // order and repeats kept, no case folding.
    QStringList qualityIssues() const;
    // A flag is exactly one of "out_of_focus", "motion_blur", "overexposed", "underexposed".
    bool hasSevereIssue() const;
    // The AI stars shown and compared everywhere: at most 2 with a severe issue.
    qint64 shownStars() const;
    // The readable label of each quality flag, in flag order.
    QStringList issueLabels() const;
    static QString issueLabel(const QString &flag);
    // The hard-reject reasons in words, joined by " · "; empty when the photo is not hard-rejected.
    QString readableRejectReasons() const;
    // Whether the photo passes the status filter with this id ("survivors", "kept", "rejects",
    // "aiRejects", "toDelete"); every other id passes all photos.
    bool matchesStatusFilter(const QString &statusID) const;
    // Whether the comma-separated reasons name the photo a duplicate or a similar frame: pieces
    // compared exactly (no trimming), empty pieces ignored.
    bool isDuplicateByReasons() const;
    // Whether the photo passes a minimum of AI stars: a minimum above 0 compares the shown stars
    // and lets no hard-rejected photo through.
    bool meetsMinimumAIStars(double minimum) const;
};
