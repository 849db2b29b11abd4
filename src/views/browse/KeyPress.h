#pragma once

#include <QString>

class QKeyEvent;

// One key press as the culling key map sees it: which of the keys it knows by name, and the
// characters it types. Auto-repeats are presses like any other.
struct KeyPress {
    enum class Key { other, left, right, up, down, returnKey, space, backspace, forwardDelete, escape };

    Key key = Key::other;
    QString text; // the typed characters; empty for keys that type nothing
    bool withCommandModifier = false; // Ctrl, Alt or Meta held

    // Return and the keypad's Enter are both returnKey; Backspace is the "Delete" key of the map,
    // Delete its forward delete.
    static KeyPress from(const QKeyEvent &event);
};
