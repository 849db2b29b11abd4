#pragma once

// A volume in a temporary folder whose Trash is a folder beside its files, for tests that change
// the world while a move is under way: `duringTheMove` runs once on the UI thread while the first
// file waits to be moved (the move itself runs on a pool thread).

#include "platform/Trasher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <utility>

namespace testing {

struct HookedVolume {
    QTemporaryDir folder;
    std::function<void()> duringTheMove;
    QSemaphore moveMayGoOn;

    std::shared_ptr<const Trasher> trasher()
    {
        const QString root = folder.path();
        auto backend = [this, root](const QString &path, QString *pathInTrash) {
            if (std::function<void()> change = std::exchange(duringTheMove, nullptr)) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [this, change] { change(); moveMayGoOn.release(); }, Qt::QueuedConnection);
                moveMayGoOn.acquire();
            }
            const QString target = root + QStringLiteral("/.trash/") + QFileInfo(path).fileName();
            QDir().mkpath(QFileInfo(target).absolutePath());
            *pathInTrash = target;
            return QFile::rename(path, target);
        };
        auto resolver = [root](const QString &path) -> std::optional<Trasher::Volume> {
            if (path.startsWith(root + u'/'))
                return Trasher::Volume{root, QStringLiteral("Test")};
            return std::nullopt;
        };
        return std::make_shared<const Trasher>(backend, resolver);
    }

    // A photo file on the volume.
    QString file(const QString &name)
    {
        const QString path = folder.filePath(name);
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write("photo");
        return path;
    }
};

} // namespace testing
