/*
 * Builds the list group by group, a cluster or a single frame at a time, from one seeded generator
 * and one running clock. The same count and seed therefore give the same photos, with ids from 1
 * up and capture times that only increase.
 */
#pragma once

// Synthetic photo lists for the benchmarks.

#include "engine/models/ImageItem.h"

#include <QDateTime>
#include <QList>
#include <QRandomGenerator>

// A shoot the way the engine reports it: about half the frames in clusters of 2 to 8, bursts a
// second apart or slower, some with matching hashes, and every text field filled.
inline QList<ImageItem> benchLibrary(int count, quint32 seed = 42)
{
    QRandomGenerator random(seed);
    QList<ImageItem> list;
    list.reserve(count);
    const QDateTime start(QDate(2023, 1, 1), QTime(8, 0), Qt::UTC);
    qint64 clock = 0;
    int cluster = 0;
    while (list.size() < count) {
        const bool clustered = random.bounded(2) == 0;
        // bounded(7) yields 0 to 6, hence 2 to 8 frames.
        const int size = clustered ? 2 + int(random.bounded(7)) : 1;
        const QString clusterId = clustered ? QStringLiteral("c%1").arg(++cluster) : QString();
        const quint64 hash = random.generate64();
        const int gap = random.bounded(3) == 0 ? 5 : 1;
        for (int i = 0; i < size && list.size() < count; ++i) {
            ImageItem item;
            item.id = list.size() + 1;
            item.path = QStringLiteral("/Volumes/Photos/2023/Shoot %1/IMG_%2.CR3").arg(cluster).arg(item.id, 6, 10, QLatin1Char('0'));
            item.cachePath = QStringLiteral("cache/%1.jpg").arg(item.id);
            item.width = 6000;
            item.height = 4000;
            // Two frames in three keep the group's hash; the others have three neighbouring bits
            // flipped. The shift stops at 59, so all three bits stay inside the 64.
            item.phash = QString::number(random.bounded(3) ? hash : hash ^ (quint64(7) << (i % 60)), 16);
            item.vlmRating = random.bounded(50) / 10.0;
            item.sharpness = random.generateDouble();
            item.clusterId = clusterId;
            item.clusterSize = clustered ? size : 0;
            item.rankInCluster = i;
            item.representative = clustered && i == 0;
            item.reasons = QStringLiteral("sharp, well exposed");
            item.make = QStringLiteral("Canon");
            item.model = QStringLiteral("EOS R5");
            clock += gap;
            item.datetimeOriginal = start.addSecs(clock).toString(Qt::ISODate);
            list.append(item);
        }
        // Ten minutes separate groups: with a gap of 1 the next group's first frame comes 601
        // seconds after this one's last.
        clock += 600;
    }
    return list;
}
