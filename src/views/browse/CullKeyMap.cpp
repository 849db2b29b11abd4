/*
 * Turns one key press into a cursor move, a decision or a preview call. The public handlers all
 * end in handle() and differ in where decisions go and whether a boundary handler is passed. State
 * is read through the bindings at the time of the press, and the targets are gathered before the
 * sink is called. The shortcut guard asks overridesShortcut(), which relies on the same
 * typedDecision() as handle(), so a new typed key needs adding in one place, while a new named key
 * must go into both handle() and isMapKey().
 */
#include "views/browse/CullKeyMap.h"

#include "store/LibraryStore.h"

#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

namespace CullKeyMap {

namespace {

using Key = KeyPress::Key;

// An empty decision takes back an earlier one; it is what 0 and c produce.
struct Decision {
    QString decision;
    int stars = 0;
};

// The decision a typed character stands for (rows 0/c/C, x/X and 1–5 of the map).
std::optional<Decision> typedDecision(const QString &text)
{
    const std::optional<QChar> first = firstCharacter(text);
    if (!first)
        return std::nullopt;
    const QChar c = *first;
    if (c == u'c' || c == u'C')
        return Decision{QString(), 0};
    if (c == u'x' || c == u'X')
        return Decision{QStringLiteral("delete"), 0};
    // digitValue() is -1 for a character that is no digit, so letters and signs pass both tests
    // below and end as no decision, as do 6 to 9. It also knows the decimal digits of other
    // scripts.
    const int digit = c.digitValue();
    if (digit == 0)
        return Decision{QString(), 0};
    if (digit >= 1 && digit <= 5)
        return Decision{QStringLiteral("keep"), digit};
    return std::nullopt;
}

QList<ImageItem> targetsOf(const PhotoRowList &items, const QSet<qint64> &selection, int focus)
{
    // The focus must be a valid index here; handle() clamps it first.
    if (selection.isEmpty())
        return {items.at(focus)};
    // Selected ids not shown here are skipped; the list may end up empty. The ids are read from the
    // photos' facts, not from their records.
    QList<ImageItem> targets;
    // Walking the list rather than the set gives the targets in the order shown.
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (selection.contains(items.factsAt(i).id))
            targets.append(items.at(i));
    }
    return targets;
}

bool isArrow(Key key)
{
    return key == Key::left || key == Key::right || key == Key::up || key == Key::down;
}

Result handle(const KeyPress &press, const PhotoRowList &items, const CullBindings &bindings,
              const DecisionSink &decide, const std::function<void()> &onPreview, int columns,
              const BoundaryHandler *onBoundary)
{
    // Besides having nothing to act on, an empty list would make `last` -1 and give the clamp
    // below reversed bounds, which is undefined.
    if (items.isEmpty())
        return Result::ignored;
    const int last = int(items.size()) - 1;

    if (isArrow(press.key)) {
        // An arrow drops the selection and anchor before the cursor moves, even when the cursor
        // then stays at an end or the boundary handler takes over.
        bindings.setSelection({});
        bindings.setAnchor(std::nullopt);
        // With fewer than two columns, Up and Down step by one photo, like Left and Right.
        const int step = columns >= 2 ? columns : 1;
        const int cursor = bindings.cursor();
        switch (press.key) {
        case Key::left:
            // The handler is asked only when the cursor is already at the end. The pointer may be
            // null and the function it points to may be empty; calling an empty one would throw.
            // When it answers false, moveFocus() runs and its limits apply.
            if (onBoundary && *onBoundary && cursor <= 0 && (*onBoundary)(-1))
                break;
            moveFocus(-1, bindings, items);
            break;
        case Key::right:
            if (onBoundary && *onBoundary && cursor >= last && (*onBoundary)(+1))
                break;
            moveFocus(+1, bindings, items);
            break;
        // A step past the list stops at its end instead of being refused: with 5 columns and 12
        // photos, Up from 3 goes to 0 and Down from 9 goes to 11.
        case Key::up: moveFocus(-step, bindings, items); break;
        default: moveFocus(+step, bindings, items); break;
        }
        return Result::handled;
    }

    // The cursor may lie outside a list that has shrunk. It is clamped for choosing the target
    // only and not written back.
    const int focus = std::clamp(bindings.cursor(), 0, last);
    const auto decideFor = [&](const QString &decision, int stars) {
        if (decide)
            decide(decision, stars, targetsOf(items, bindings.selection(), focus));
        return Result::handled;
    };

    switch (press.key) {
    case Key::returnKey: {
        const QList<ImageItem> targets = targetsOf(items, bindings.selection(), focus);
        // Return works as a toggle over the whole group: if each target is kept, the decisions are
        // cleared; if even one is not, all become "keep". Either way 0 stars are sent, also for
        // photos that had some.
        const bool allKept = std::all_of(targets.cbegin(), targets.cend(),
                                         [](const ImageItem &item) { return item.userDecision == u"keep"; });
        if (decide)
            decide(allKept ? QString() : QStringLiteral("keep"), 0, targets);
        return Result::handled;
    }
    case Key::space:
        // Space counts as handled even without a preview callback, so it goes no further.
        if (onPreview)
            onPreview();
        return Result::handled;
    case Key::backspace:
    case Key::forwardDelete:
        return decideFor(QStringLiteral("delete"), 0);
    default:
        break;
    }
    if (press.text.isEmpty())
        return Result::ignored;
    if (const std::optional<Decision> typed = typedDecision(press.text))
        return decideFor(typed->decision, typed->stars);
    return Result::ignored;
}

DecisionSink storeSink(LibraryStore *store)
{
    // The store is held as a plain pointer. The handlers build a sink for each press and use it
    // within that call. With a null store the sink still exists, so keys count as handled, but
    // applyDecision() does nothing.
    return [store](const QString &decision, int stars, const QList<ImageItem> &targets) {
        applyDecision(decision, stars, targets, store);
    };
}

// Accepts the shortcut override of the culling keys for the widget it filters.
class ShortcutGuard : public QObject {
public:
    ShortcutGuard(bool withEscape, QObject *parent) : QObject(parent), m_withEscape(withEscape) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends this event before it matches shortcuts; accepting it makes the key arrive as an
        // ordinary key press instead.
        if (event->type() == QEvent::ShortcutOverride) {
            const KeyPress press = KeyPress::from(*static_cast<QKeyEvent *>(event));
            // Escape is not in the map, so its modifier test is made here separately.
            if (overridesShortcut(press) || (m_withEscape && press.key == Key::escape && !press.withCommandModifier)) {
                event->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_withEscape;
};

} // namespace

void moveFocus(int delta, const CullBindings &bindings, const PhotoRowList &items)
{
    const int last = int(items.size()) - 1;
    // The order of min and max matters: for an empty list `last` is -1, and the outer max still
    // brings the cursor to 0.
    bindings.setCursor(std::max(0, std::min(bindings.cursor() + delta, last)));
}

std::optional<QChar> firstCharacter(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text.front();
}

void applyDecision(const QString &decision, int stars, const QList<ImageItem> &targets, LibraryStore *store)
{
    if (!store)
        return;
    QList<qint64> ids;
    ids.reserve(targets.size());
    for (const ImageItem &item : targets)
        ids.append(item.id);
    // The store's tasks start at once and report their own failures; nobody waits for them.
    if (ids.size() == 1)
        store->setDecision(ids.front(), decision, stars);
    else
        store->setDecision(ids, decision, stars);
}

Result handleCullKey(const KeyPress &press, const PhotoRowList &items, const CullBindings &bindings,
                     LibraryStore *store, const std::function<void()> &onPreview, int columns)
{
    return handle(press, items, bindings, storeSink(store), onPreview, columns, nullptr);
}

Result handleReviewerKey(const KeyPress &press, const PhotoRowList &items, const CullBindings &bindings,
                         LibraryStore *store, const std::function<void()> &onPreview, int columns,
                         const BoundaryHandler &onBoundary)
{
    return handle(press, items, bindings, storeSink(store), onPreview, columns, &onBoundary);
}

Result handleCullKey(const KeyPress &press, const PhotoRowList &items, const CullBindings &bindings,
                     const DecisionSink &decide, const std::function<void()> &onPreview, int columns)
{
    return handle(press, items, bindings, decide, onPreview, columns, nullptr);
}

Result handleReviewerKey(const KeyPress &press, const PhotoRowList &items, const CullBindings &bindings,
                         const DecisionSink &decide, const std::function<void()> &onPreview, int columns,
                         const BoundaryHandler &onBoundary)
{
    return handle(press, items, bindings, decide, onPreview, columns, &onBoundary);
}

bool isMapKey(const KeyPress &press)
{
    switch (press.key) {
    case Key::left:
    case Key::right:
    case Key::up:
    case Key::down:
    case Key::returnKey:
    case Key::space:
    case Key::backspace:
    case Key::forwardDelete: return true;
    // Any other key counts by the character it types.
    default: return typedDecision(press.text).has_value();
    }
}

bool overridesShortcut(const KeyPress &press)
{
    return !press.withCommandModifier && isMapKey(press);
}

void guardShortcuts(QWidget *view, bool withEscape)
{
    // Each call adds another filter, so one call per view is enough.
    view->installEventFilter(new ShortcutGuard(withEscape, view));
}

CullBindings withoutSelection(const CullBindings &bindings)
{
    // Writes to the selection or anchor are swallowed, so decisions always fall on the photo at
    // the cursor. observeSelection stays empty and must be tested before it is called.
    CullBindings b;
    b.cursor = bindings.cursor;
    b.setCursor = bindings.setCursor;
    b.selection = [] { return QSet<qint64>(); };
    b.setSelection = [](const QSet<qint64> &) {};
    b.anchor = [] { return std::optional<int>(); };
    b.setAnchor = [](std::optional<int>) {};
    b.observeCursor = bindings.observeCursor;
    return b;
}

} // namespace CullKeyMap
