#pragma once

#include "engine/models/SmartCollection.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A smart collection's tests over a reply that lists photos: the whole library, or the engine's
// answer to the collection's search. Only the fields the tests read are taken from each record (its
// id, stars, quality flags, hard reject, decision and the user's stars), not the whole photo. Runs
// on any thread.
namespace SmartCollectionMatch {

// The ids of the photos that pass, in the reply's order; empty when the reply is not a photo list
// or one of those fields is missing or of the wrong type.
QList<qint64> matchingIDs(const QByteArray &body, const SmartCollection &smart);

// The words the window searches for when it opens the smart collection: its search with spaces and
// tabs trimmed off both ends. Empty when there is no search, also when the search holds nothing but
// spaces of any kind.
QString searchWords(const SmartCollection &smart);

} // namespace SmartCollectionMatch
