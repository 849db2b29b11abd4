#pragma once

#include <QString>

// The build id of an executable: the first 16 lower-case hex characters of the SHA-256
// of the whole file. The application computes the same id to recognise its own engine.
QString buildIdOfFile(const QString &path);
