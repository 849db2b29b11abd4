#pragma once

// Small JPEG files for the benchmarks that import into the stand-in engine: each a flat colour with
// a sprinkle of noise, so that every file differs.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QRandomGenerator>
#include <QString>

inline void makeSmallPhotos(const QString &folder, int count)
{
    QDir().mkpath(folder);
    QRandomGenerator random(7);
    for (int i = 0; i < count; ++i) {
        QImage image(160, 120, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(random.generate()));
        for (int y = 0; y < 120; y += 8)
            for (int x = 0; x < 160; x += 8)
                image.setPixel(x, y, random.generate());
        image.save(QStringLiteral("%1/small_%2.jpg").arg(folder).arg(i, 4, 10, QLatin1Char('0')), "JPEG", 80);
    }
}
