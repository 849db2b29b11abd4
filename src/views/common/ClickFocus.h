#pragma once

#include <functional>

class QAbstractScrollArea;
class QPoint;
class QWidget;

// Who gets the keyboard from a click. The photo views take it from any click on them; a menu or a
// popover opened anywhere else leaves it where it was, as the desktop the app follows does, so the
// keys go on reaching the photo the frame shows. Tab still reaches every control.
namespace ClickFocus {

// A control that opens a menu or a popover: a click never takes the keys.
void leaveOnClick(QWidget *control);

// A list with context menus: a primary click gives it the keys, unless `opensPopover` says the
// point is a button of the list's own that opens a popover; a secondary click (the menu's) never does.
void takeOnPrimaryClick(QAbstractScrollArea *list, std::function<bool(const QPoint &)> opensPopover = {});

} // namespace ClickFocus
