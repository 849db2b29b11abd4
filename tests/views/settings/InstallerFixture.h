#pragma once

// A fake download server on 127.0.0.1 and a temporary home folder whose Downloads folder receives
// the installer; openings through the desktop are recorded, never carried out.

#include "store/AppRelease.h"
#include "support/FakeEngine.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

namespace testing {

// What the desktop was asked to open. A test class registers a public slot of its own as the
// "file" handler (QDesktopServices::setUrlHandler) that appends here.
inline QList<QUrl> openedFiles;

struct InstallerFixture {
    QTemporaryDir home;
    QByteArray savedHome = qgetenv("HOME");
    QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    FakeEngine server;
    const QByteArray installer = QByteArray("!<arch>\ndebian-binary   ") + QByteArray(200000, 'k');
    const QString path = QStringLiteral("releases/Korimbel_0.2.0_amd64.deb");

    explicit InstallerFixture(bool withDownloads = true)
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        qunsetenv("XDG_CONFIG_HOME"); // no user-dirs.dirs: Downloads is $HOME/Downloads
        if (withDownloads)
            QDir(home.path()).mkpath(QStringLiteral("Downloads"));
        server.on("GET", path, FakeResponse::raw(installer, 200, "application/vnd.debian.binary-package"));
        openedFiles.clear();
    }
    ~InstallerFixture()
    {
        qputenv("HOME", savedHome);
        if (savedConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfig);
    }

    QString downloads() const { return home.filePath(QStringLiteral("Downloads")); }
    QString savedFile() const { return downloads() + QStringLiteral("/Korimbel_0.2.0_amd64.deb"); }
    QStringList downloadsEntries() const
    {
        return QDir(downloads()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    static QString sha256(const QByteArray &bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    AppRelease release(const QString &urlPath = {}) const
    {
        AppRelease r;
        r.build = 1234;
        r.shortVersion = QStringLiteral("0.2.0");
        r.url = server.baseURL().resolved(QUrl(urlPath.isEmpty() ? path : urlPath));
        r.sha256 = sha256(installer);
        return r;
    }
};

} // namespace testing
