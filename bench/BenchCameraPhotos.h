/*
 * Fills the folder on the shared thread pool, one JPEG per index, each a scaled, cropped and
 * sometimes mirrored sample. Files already present are left alone, so a later run makes only what
 * is absent.
 */
#pragma once

// Camera-sized test photos for the benchmarks that read the stand-in's previews.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QtConcurrent>

#include <algorithm>
#include <numeric>

// Camera-sized frames (4032 × 3024) from the demo samples, each a little different.
inline bool makeCameraPhotos(const QString &samples, const QString &folder, int count)
{
    QStringList sources;
    QDirIterator it(samples, {QStringLiteral("*.jpg"), QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        sources << it.next();
    if (sources.isEmpty())
        return false;
    // Directory order is not fixed; sorting ties index i to the same sample on each run.
    std::sort(sources.begin(), sources.end());
    QDir().mkpath(folder);
    QList<int> indices(count);
    std::iota(indices.begin(), indices.end(), 0);
    QtConcurrent::blockingMap(indices, [&](int i) {
        const QString target = QStringLiteral("%1/camera_%2.jpg").arg(folder).arg(i, 4, 10, QLatin1Char('0'));
        if (QFile::exists(target))
            return;
        QImage image = QImage(sources.at(i % sources.size())).convertToFormat(QImage::Format_RGB32);
        image = image.scaled(4032, 3024, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // A 6000 × 4000 sample scales to 4536 × 3024, so dx stays within 0 to 504; i = 20 gives
        // 740 % 505 = 235.
        const int dx = (i * 37) % std::max(1, image.width() - 4032 + 1);
        image = image.copy(dx, 0, 4032, 3024);
        if (i / sources.size() % 2)
            image = image.mirrored(true, false);
        image.save(target, "JPEG", 90);
    });
    return true;
}

