#pragma once

#include "engine/models/SmartCollection.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What a smart collection stands for, the one rule for every reader of its photos: the window that
// opens it, its Export…, Back Up…, Publish to Web…, AI descriptions and face scan, and every count
// of them. One that holds a search stands for the engine's answer to that search as the search
// results page shows it: unfiltered, for the Show filter and the star floors act only on the loaded
// photos. One without a search stands for the library's photos that pass its Show filter and star
// floors. Only the fields the tests read are taken from each record (its id, stars, quality flags,
// hard reject, decision and the user's stars), not the whole photo. Runs on any thread.
namespace SmartCollectionMatch {

// The words the window searches for when it opens the smart collection: its search with spaces and
// tabs trimmed off both ends. Empty when there is no search, also when the search holds nothing but
// spaces of any kind: the collection then stands for the filtered library.
QString searchWords(const SmartCollection &smart);

// The ids of the smart collection's photos in the engine's reply to what it reads (the search for
// its words, or else the whole library), in the reply's order; empty when the reply is not a photo
// list or one of those fields is missing or of the wrong type.
QList<qint64> matchingIDs(const QByteArray &body, const SmartCollection &smart);

} // namespace SmartCollectionMatch
