/*
 * Reduces a Qt key event to a small value that can be compared and passed on without the event.
 */
#include "views/browse/KeyPress.h"

#include <QKeyEvent>

namespace {

KeyPress::Key keyOf(int key)
{
    switch (key) {
    case Qt::Key_Left: return KeyPress::Key::left;
    case Qt::Key_Right: return KeyPress::Key::right;
    case Qt::Key_Up: return KeyPress::Key::up;
    case Qt::Key_Down: return KeyPress::Key::down;
    case Qt::Key_Return:
    case Qt::Key_Enter: return KeyPress::Key::returnKey;
    case Qt::Key_Space: return KeyPress::Key::space;
    case Qt::Key_Backspace: return KeyPress::Key::backspace;
    case Qt::Key_Delete: return KeyPress::Key::forwardDelete;
    case Qt::Key_Escape: return KeyPress::Key::escape;
    // Letters and digits end here too; they are told apart by the text, not the key.
    default: return KeyPress::Key::other;
    }
}

} // namespace

KeyPress KeyPress::from(const QKeyEvent &event)
{
    KeyPress press;
    press.key = keyOf(event.key());
    press.text = event.text();
    // Shift is left out on purpose of this test, so a shifted character still counts as plain
    // typing.
    press.withCommandModifier = bool(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    return press;
}
