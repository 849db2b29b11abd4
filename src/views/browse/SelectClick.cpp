/*
 * Turns one click on a list row into a new selection, cursor and anchor, read and written through
 * the bindings. Ctrl is tested before Shift, so a click with both held toggles.
 */
#include "views/browse/SelectClick.h"

#include <algorithm>

void selectClick(int index, const PhotoRowList &items, const CullBindings &bindings,
                 Qt::KeyboardModifiers modifiers)
{
    const int count = int(items.size());
    if (index < 0 || index >= count)
        return;
    const qint64 clicked = items.at(index).id;

    if (modifiers.testFlag(Qt::ControlModifier)) {
        QSet<qint64> selection = bindings.selection();
        const int cursor = bindings.cursor();
        // With nothing selected and the cursor on row 2, a Ctrl click on row 5 selects both; one
        // on row 2 adds it, then removes it again.
        if (selection.isEmpty() && cursor >= 0 && cursor < count)
            selection.insert(items.at(cursor).id);
        if (!selection.remove(clicked))
            selection.insert(clicked);
        bindings.setSelection(selection);
        bindings.setCursor(index);
        bindings.setAnchor(index);
        return;
    }

    if (modifiers.testFlag(Qt::ShiftModifier)) {
        // An anchor set before the list shrank may lie outside it: the range starts at the nearest
        // end instead of reaching past the list.
        const int start = std::clamp(bindings.anchor().value_or(bindings.cursor()), 0, count - 1);
        QSet<qint64> selection = bindings.selection();
        for (int i = std::min(start, index); i <= std::max(start, index); ++i)
            selection.insert(items.at(i).id);
        bindings.setSelection(selection);
        // The anchor stays put: from anchor 3, Shift clicks on 6 and then 4 leave 3 to 6 selected.
        bindings.setCursor(index);
        return;
    }

    bindings.setSelection({});
    bindings.setCursor(index);
    bindings.setAnchor(index);
}
