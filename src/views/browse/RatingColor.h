#pragma once

#include "engine/models/ImageItem.h"

#include <QColor>

// The colour of a photo's rating badge: red for a hard reject, orange for a severe issue at 3 or
// more stars, else by stars: 3 yellow, 4 light green, 5 green, anything else orange.
QColor ratingColor(const ImageItem &item);
