#pragma once

#include "store/PhotoRowList.h"
#include "engine/models/ImageItem.h"
#include "views/browse/CullBindings.h"
#include "views/browse/KeyPress.h"

#include <QChar>
#include <QList>

#include <functional>
#include <optional>

class LibraryStore;
class QEvent;
class QWidget;

// The one keyboard handler of every culling view: arrows move the cursor, Return, Delete, x, 0, c
// and the digits 1–5 decide the targeted photos, Space previews. It keeps no state: the cursor,
// selection and anchor come in as bindings, the decisions go to the store.
namespace CullKeyMap {

enum class Result { handled, ignored };

// Where a decision goes: the store through applyDecision, or a test's recorder.
using DecisionSink = std::function<void(const QString &decision, int stars, const QList<ImageItem> &targets)>;
// The reviewer's answer at an end of the list (-1 before the first, +1 past the last): true when
// it dealt with the arrow itself.
using BoundaryHandler = std::function<bool(int direction)>;

// Moves the cursor by `delta` from its raw value, kept to 0 … count − 1.
void moveFocus(int delta, const CullBindings &bindings, const PhotoRowList &items);
std::optional<QChar> firstCharacter(const QString &text);
// Sends the decision for the targets through the store's one-photo setter (exactly one target) or
// its several-photo setter, and returns at once.
void applyDecision(const QString &decision, int stars, const QList<ImageItem> &targets, LibraryStore *store);

Result handleCullKey(const KeyPress &press, const PhotoRowList &items, const CullBindings &bindings,
                     LibraryStore *store, const std::function<void()> &onPreview, int columns);
// The reviewer's variant: Left on the first photo and Right on the last ask `onBoundary` first.
Result handleReviewerKey(const KeyPress &press, const PhotoRowList &items, const CullBindings &bindings,
                         LibraryStore *store, const std::function<void()> &onPreview, int columns,
                         const BoundaryHandler &onBoundary);

// The same two with the decisions handed to `decide`.
Result handleCullKey(const KeyPress &press, const PhotoRowList &items, const CullBindings &bindings,
                     const DecisionSink &decide, const std::function<void()> &onPreview, int columns);
Result handleReviewerKey(const KeyPress &press, const PhotoRowList &items, const CullBindings &bindings,
                         const DecisionSink &decide, const std::function<void()> &onPreview, int columns,
                         const BoundaryHandler &onBoundary);

// Whether the map acts on the press when the list is not empty.
bool isMapKey(const KeyPress &press);
// Whether a culling view takes the press ahead of application shortcuts: the map's keys without
// Ctrl, Alt or Meta, so an action bound to Return or a digit cannot take them while the menus'
// Ctrl shortcuts still work.
bool overridesShortcut(const KeyPress &press);
// Makes `view` accept the shortcut override of the map's keys (and of Escape when
// `withEscape`). The filter is a child of the view.
void guardShortcuts(QWidget *view, bool withEscape = false);

// Bindings for a view without a selection: a constant empty set and a constant "none" anchor over
// the cursor of `bindings`.
CullBindings withoutSelection(const CullBindings &bindings);

} // namespace CullKeyMap
