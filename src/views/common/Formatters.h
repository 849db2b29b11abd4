#pragma once

#include <QString>

// Short texts shared by several views.

// A remaining time: "45s", "2m 5s", "25h 1m" (seconds rounded half away from zero; hours uncapped;
// digits not localised).
QString formatDuration(double seconds);

// A byte count in decimal units for the user's locale: "532 kB", "1.2 GB".
QString byteSizeText(qint64 bytes);
