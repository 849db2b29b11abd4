#pragma once

#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

// The culling state the photo views share but do not own: the cursor (index of the focused photo
// in the view's list), the selection (photo ids; empty means the photo at the cursor counts as
// selected) and the selection anchor (index where a shift range starts). The owner (the main
// window) binds its own state in; views read and write through these functions and repaint on the
// owner's change signals.
struct CullBindings {
    using Observer = std::function<QMetaObject::Connection(QObject *context, std::function<void()> slot)>;

    std::function<int()> cursor;
    std::function<void(int)> setCursor;
    std::function<QSet<qint64>()> selection;
    std::function<void(const QSet<qint64> &)> setSelection;
    std::function<std::optional<int>()> anchor;
    std::function<void(std::optional<int>)> setAnchor;
    // Run `slot` in `context` after each change of the cursor, or of the selection or anchor.
    Observer observeCursor;
    Observer observeSelection;

    // Bindings to an owner with cursor()/setCursor(int), selection()/setSelection(QSet),
    // selectionAnchor()/setSelectionAnchor(optional<int>) and the signals cursorChanged(),
    // selectionChanged() and selectionAnchorChanged(). The owner must outlive the bindings' use.
    template <class Owner>
    static CullBindings of(Owner *owner)
    {
        CullBindings b;
        b.cursor = [owner] { return owner->cursor(); };
        b.setCursor = [owner](int value) { owner->setCursor(value); };
        b.selection = [owner] { return owner->selection(); };
        b.setSelection = [owner](const QSet<qint64> &value) { owner->setSelection(value); };
        b.anchor = [owner] { return owner->selectionAnchor(); };
        b.setAnchor = [owner](std::optional<int> value) { owner->setSelectionAnchor(value); };
        b.observeCursor = [owner](QObject *context, std::function<void()> slot) {
            return QObject::connect(owner, &Owner::cursorChanged, context, std::move(slot));
        };
        b.observeSelection = [owner](QObject *context, std::function<void()> slot) {
            QObject::connect(owner, &Owner::selectionAnchorChanged, context, slot);
            return QObject::connect(owner, &Owner::selectionChanged, context, std::move(slot));
        };
        return b;
    }

    bool isBound() const { return bool(cursor); }
};
