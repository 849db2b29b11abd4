#pragma once

// Two temporary folders acting as two volumes for the Trasher: "good" has a Trash of its own (a
// folder the backend moves into), "bad" refuses every file unless told otherwise.

#include "platform/Trasher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace testing {

inline bool writeVolumeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readVolumeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Two volumes in temporary folders: "good" has a Trash (a folder of its own that the backend moves
// into), "bad" refuses every file.
struct TwoVolumes {
    QTemporaryDir good;
    QTemporaryDir bad;
    QStringList trashCalls;
    bool reportLocation = true;
    bool badAccepts = false;

    QString goodTrash() const { return good.filePath(QStringLiteral(".trash")); }
    QString badFallback() const { return bad.filePath(Trasher::fallbackFolderName); }

    Trasher trasher()
    {
        auto backend = [this](const QString &path, QString *pathInTrash) {
            trashCalls.append(path);
            const bool onGood = path.startsWith(good.path() + u'/');
            if (!onGood && !badAccepts)
                return false;
            const QString target = (onGood ? goodTrash() : bad.filePath(QStringLiteral(".trash"))) + u'/'
                                   + QFileInfo(path).fileName();
            QDir().mkpath(QFileInfo(target).absolutePath());
            if (!QFile::rename(path, target))
                return false;
            if (reportLocation)
                *pathInTrash = target;
            return true;
        };
        auto resolver = [this](const QString &path) -> std::optional<Trasher::Volume> {
            if (path.startsWith(good.path() + u'/'))
                return Trasher::Volume{good.path(), QStringLiteral("Good")};
            if (path.startsWith(bad.path() + u'/'))
                return Trasher::Volume{bad.path(), QString()};
            return std::nullopt;
        };
        return Trasher(backend, resolver);
    }

    QString badFile(const QString &relative, const QByteArray &bytes = "photo")
    {
        const QString path = bad.filePath(relative);
        writeVolumeFile(path, bytes);
        return path;
    }
    QString goodFile(const QString &relative, const QByteArray &bytes = "photo")
    {
        const QString path = good.filePath(relative);
        writeVolumeFile(path, bytes);
        return path;
    }
};

} // namespace testing
