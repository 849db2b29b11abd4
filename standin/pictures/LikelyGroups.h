#pragma once

#include <QList>
#include <QPair>
#include <QSet>
#include <QtGlobal>

#include <functional>

// Groups pictures by their 64-bit perceptual hashes so that every two pictures of a group differ in
// at most `distance` bits and pass a second comparison when one is given (the hash alone lets
// pictures of little texture pass for one another): a run of frames each close to the next (a
// burst) is not one group. The groups are disjoint and hold at least two pictures; two pictures
// declared distinct never share one. Two pictures left out of every group are never within the
// distance of each other, unless declared distinct or told apart by the second comparison.
//
// Close pairs are found by multi-index hashing rather than by comparing every pair: two hashes
// within 6 bits agree in at least two of their eight bytes, so for each of the 28 pairs of bytes
// the hashes are ordered by those two bytes and only those that agree on both are compared.
// Each group grows from a leader (the picture with the most close neighbours first) by taking its
// nearest neighbours that are close to every picture taken so far.
namespace LikelyGroups {

struct Picture {
    qint64 id = 0;
    quint64 bits = 0;
};

// The largest distance the lookup finds every pair for.
constexpr int maxDistance = 6;

// Whether the pictures at two indices of `pictures` are alike, asked only of pairs within the distance.
using Confirm = std::function<bool(qsizetype, qsizetype)>;

// Groups of indices into `pictures`, each in ascending order, ordered by their first index.
// `distinct` holds pairs of ids, the lower first.
QList<QList<qsizetype>> find(const QList<Picture> &pictures, int distance, const QSet<QPair<qint64, qint64>> &distinct,
                             const Confirm &confirm = {});

} // namespace LikelyGroups
