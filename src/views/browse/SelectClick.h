#pragma once

#include "store/PhotoRowList.h"
#include "engine/models/ImageItem.h"
#include "views/browse/CullBindings.h"

#include <QList>

// The one click rule of photo lists. Ctrl toggles the clicked photo (keeping the photo at the
// cursor selected when nothing was selected yet); Shift adds the range from the anchor (or the
// cursor) to the clicked photo; a plain click empties the selection. Alt and Meta are ignored. The
// modifiers are the click event's own.
void selectClick(int index, const PhotoRowList &items, const CullBindings &bindings,
                 Qt::KeyboardModifiers modifiers);
