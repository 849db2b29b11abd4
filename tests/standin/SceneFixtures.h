#pragma once

// Synthetic scenes whose perceptual hashes fool a grouping by hash alone: smooth plasma
// backgrounds, shapes on them, bursts of frames a camera panned over, and pictures of little
// texture (a clear sky, snow, the night, a studio backdrop). Drawn the same on every run.

#include "PhotoFixtures.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QString>
#include <QTimeZone>

#include <cmath>

namespace scenes {

// A smooth field of five low waves between two colours; `amplitude` 1 spans them whole.
inline QImage plasmaField(int width, int height, quint32 seed, QColor low, QColor high, double amplitude = 1.0)
{
    QRandomGenerator random(seed);
    struct Wave
    {
        double fx, fy, phase, weight;
    };
    Wave waves[5];
    double total = 0;
    for (Wave &wave : waves) {
        wave = {random.generateDouble() * 3 + 0.5, random.generateDouble() * 3 + 0.5, random.generateDouble() * 6.283,
                random.generateDouble() + 0.3};
        total += wave.weight;
    }
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            double v = 0;
            for (const Wave &wave : waves)
                v += wave.weight * std::sin(wave.fx * 6.283 * x / width + wave.fy * 6.283 * y / height + wave.phase);
            v = 0.5 + 0.5 * amplitude * v / total;
            line[x] = qRgb(int(low.red() + (high.red() - low.red()) * v), int(low.green() + (high.green() - low.green()) * v),
                           int(low.blue() + (high.blue() - low.blue()) * v));
        }
    }
    return image;
}

inline QImage plasma(int width, int height, quint32 seed)
{
    QRandomGenerator random(seed ^ 0x5a5a);
    const QColor low = QColor::fromHsv(int(random.bounded(360)), 150 + int(random.bounded(100)), 40 + int(random.bounded(80)));
    const QColor high = QColor::fromHsv(int(random.bounded(360)), 80 + int(random.bounded(100)), 170 + int(random.bounded(80)));
    return plasmaField(width, height, seed, low, high);
}

// Shapes on a plasma: six large ones drawn from the seed, or `count` small ones (a twelfth of the
// picture) drawn from `placing` on the seed's plasma.
inline QImage shapes(int width, int height, quint32 seed, quint32 placing = 0, int count = 6)
{
    QImage image = plasma(width, height, seed);
    const bool small = placing != 0;
    QRandomGenerator random(small ? placing : seed * 7 + 1);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 200, 120 + int(random.bounded(130))));
        const QRectF box = small ? QRectF(random.bounded(width * 11 / 12), random.bounded(height * 11 / 12), width / 12.0, height / 12.0)
                                 : QRectF(random.bounded(width), random.bounded(height), width / 8 + random.bounded(width / 4),
                                          height / 8 + random.bounded(height / 4));
        if (i % 2)
            painter.drawEllipse(box);
        else
            painter.drawRect(box);
    }
    return image;
}

// Frame `frame` of a burst over a shapes scene: the camera pans `step` pixels a frame and a ball
// crosses the picture.
inline QImage burstFrame(int width, int height, quint32 seed, int frame, int step)
{
    const int margin = step * 12 + 1;
    const QImage wide = shapes(width + margin, height + margin / 2, seed);
    QImage image = wide.copy(frame * step, frame * step / 2, width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 240, 40));
    painter.drawEllipse(QPointF(width * (0.2 + 0.05 * frame), height * 0.6), width / 20.0, width / 20.0);
    return image;
}

// A clear sky darkening upwards, with faint clouds drawn from `clouds` (the seed when 0).
inline QImage sky(int width, int height, quint32 seed, quint32 clouds = 0)
{
    QImage image = plasmaField(width, height, seed, QColor(70, 120, 200), QColor(150, 190, 240), 0.12);
    QRandomGenerator random(clouds != 0 ? clouds : seed);
    QPainter painter(&image);
    QLinearGradient fade(0, 0, 0, height);
    fade.setColorAt(0, QColor(20, 60, 160, 120));
    fade.setColorAt(1, QColor(230, 240, 255, 120));
    painter.fillRect(image.rect(), fade);
    painter.setPen(Qt::NoPen);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(QColor(255, 255, 255, 60 + int(random.bounded(60))));
        painter.drawEllipse(QRectF(random.bounded(width), random.bounded(height / 2), width / 6 + random.bounded(width / 5),
                                   height / 12 + random.bounded(height / 10)));
    }
    return image;
}

// Snow with one small dark figure, placed from `figure` (the seed when 0).
inline QImage snow(int width, int height, quint32 seed, quint32 figure = 0)
{
    QImage image = plasmaField(width, height, seed, QColor(215, 220, 230), QColor(250, 250, 252), 0.5);
    QRandomGenerator random(figure != 0 ? figure : seed);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 180, 90));
    painter.drawRect(QRectF(random.bounded(width * 3 / 4), height / 3 + random.bounded(height / 2), width / 14.0, height / 6.0));
    return image;
}

// A night with a few lights.
inline QImage night(int width, int height, quint32 seed)
{
    QImage image = plasmaField(width, height, seed, QColor(4, 6, 14), QColor(24, 26, 44), 0.6);
    QRandomGenerator random(seed);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 5; ++i) {
        painter.setBrush(QColor(255, 200 + int(random.bounded(55)), 120 + int(random.bounded(100))));
        painter.drawEllipse(QPointF(random.bounded(width), height / 2 + random.bounded(height / 2)), 2.5, 2.5);
    }
    return image;
}

// A grey studio backdrop, lit in the middle, with a figure at `place` (0 left .. 1 right) in the
// colour of `hue`.
inline QImage studio(int width, int height, int grey, double place, int hue)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QRadialGradient backdrop(width / 2.0, height / 2.0, width * 0.7);
    backdrop.setColorAt(0, QColor(grey, grey, grey + 4));
    backdrop.setColorAt(1, QColor(grey / 3, grey / 3, grey / 3 + 4));
    painter.fillRect(image.rect(), backdrop);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv(hue, 120, 110));
    const double x = width * (0.2 + 0.6 * place);
    painter.drawEllipse(QPointF(x, height * 0.35), width / 16.0, width / 16.0);
    painter.drawRoundedRect(QRectF(x - width / 10.0, height * 0.45, width / 5.0, height * 0.6), 20, 20);
    return image;
}

// The image as a JPEG file's bytes, with an EXIF block when given.
inline QByteArray jpegBytes(const QImage &image, int quality = 90, const fixtures::Exif *exif = nullptr)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    if (exif)
        bytes.insert(2, fixtures::exifSegment(*exif));
    return bytes;
}

// The image after a round through a JPEG file, as a reader decodes it.
inline QImage throughJpeg(const QImage &image, int quality = 90)
{
    return QImage::fromData(jpegBytes(image, quality), "JPEG");
}

inline bool writeJpeg(const QString &path, const QImage &image, int quality = 90, const fixtures::Exif *exif = nullptr)
{
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray bytes = jpegBytes(image, quality, exif);
    QFile file(path);
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A capture time of EXIF: `seconds` after 2024-05-04 10:00:00.
inline fixtures::Exif shotAt(int seconds)
{
    fixtures::Exif exif;
    exif.make = QStringLiteral("Korimbel");
    exif.model = QStringLiteral("Test Camera");
    const QDateTime time = QDateTime(QDate(2024, 5, 4), QTime(10, 0), QTimeZone::utc()).addSecs(seconds);
    exif.dateTimeOriginal = time.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    return exif;
}

} // namespace scenes
