#pragma once

#include "store/AppRelease.h"

#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <optional>

// Fetching a release's installer, a Debian package, into the Downloads folder and handing it to the
// desktop's package installer, which asks before it installs anything. The file is checked against
// the feed's SHA-256 before it takes its name; it is never run or made executable.
namespace InstallerDownload {

// An https address, or http to this machine (tests).
bool isAllowedSource(const QUrl &url);
// The installer's file name: the address's last path component, fully decoded; none unless it is a
// plain ".deb" name (no "/", no NUL, no leading ".", at most 255 bytes).
std::optional<QString> fileName(const QUrl &url);
// The user's Downloads folder when it exists, else the temporary folder.
QString downloadsFolder();

} // namespace InstallerDownload

// Downloads the release's installer, verifies it and opens it; the saved file's address, or none
// (and no file left behind, an earlier file of that name untouched) when anything failed.
QCoro::Task<std::optional<QUrl>> downloadInstaller(AppRelease release);
