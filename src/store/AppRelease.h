#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <optional>

// One release as the update feed describes it.
struct AppRelease {
    qint64 build = 0; // also its identity
    QString shortVersion;
    QUrl url;                     // the installer
    std::optional<QUrl> notesURL; // a page about the release
    // The installer's SHA-256 as 64 lower-case hex digits; the feed's "sha256", when it holds
    // exactly that (any other value counts as absent).
    std::optional<QString> sha256;

    // The feed's keys are written exactly as the field names; anything unreadable gives none.
    static std::optional<AppRelease> fromJson(const QByteArray &document);
    QJsonObject toJson() const;

    friend bool operator==(const AppRelease &, const AppRelease &) = default;
};

// Reads and decodes the feed (10-second timeout, never from a cache); none on any failure.
QCoro::Task<std::optional<AppRelease>> fetchLatestRelease(QUrl from);
