#pragma once

#include "engine/models/SmartCollection.h"

#include <QByteArray>
#include <QList>

// A smart collection's tests over a reply that lists every photo of the library. Only the fields
// the tests read are taken from each record (its id, stars, quality flags, hard reject, decision
// and the user's stars), not the whole photo. Runs on any thread.
namespace SmartCollectionMatch {

// The ids of the photos that pass, in the reply's order; empty when the reply is not a photo list
// or one of those fields is missing or of the wrong type.
QList<qint64> matchingIDs(const QByteArray &body, const SmartCollection &smart);

} // namespace SmartCollectionMatch
