#pragma once

#include <QJsonObject>

class Catalog;

// Learning from the user's decisions: a floor on the soft score that best separates the photos
// kept from the ones marked for deletion. With enough of both it is fitted and applied (photos
// without a decision below it are rejected, those the last floor rejected are reconsidered);
// otherwise nothing changes. Answers the summary the application shows.
namespace SoftFloor {

inline constexpr int enoughOfEach = 5;

QJsonObject learn(Catalog &catalog);

// The floor that classifies the most decisions right (keep at or above, delete below); the lowest
// of equally good floors.
double fit(const QList<double> &keeps, const QList<double> &deletes);

} // namespace SoftFloor
