#pragma once

#include "http/Reply.h"
#include "http/WriteKey.h"

#include <QString>

#include <optional>

// Look-alike consolidation: persons of one kind whose faces come within the distance (each kind's
// own threshold when none is given) are merged into the lower id, which takes the other's name
// when it has none. Persons with different names stay apart, and so do pairs the user declared
// different. Only faces on photos that no closed collection hides count, so a person seen only in
// a closed collection is neither merged nor lends its name.
//
// The faces, names and declared pairs are read with one query each and compared in memory; the
// merges are then written in one short transaction, each checked against the catalog as it is at
// that moment (a person renamed, merged or declared different meanwhile is left as it is; a lock
// opened or closed meanwhile makes the plan again). A merged person's faces that a closed collection
// holds stay with it.
namespace PersonConsolidation {

// Runs on the calling thread with its own connection to the catalog: {"merged": n}, kept under `key`
// with the merges, or the failure of the catalog.
Reply run(const QString &catalogFile, std::optional<double> max, const WriteKeyPtr &key);

} // namespace PersonConsolidation
