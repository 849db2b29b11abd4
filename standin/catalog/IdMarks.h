#pragma once

#include <QString>

// No id of a photo, album, person, smart collection, collection or duplicate group is ever given
// twice: the catalog keeps, per table, the highest id it ever gave (the table id_marks, raised by
// every insert), and refuses an album, person, smart collection, collection or group whose id is
// not above it. Every insert into these tables names its id with next().
namespace IdMarks {

// SQL of the id a new row of the table takes: the one after the highest ever given. The table is
// this engine's own text, never a caller's.
QString next(const QString &table);

} // namespace IdMarks
