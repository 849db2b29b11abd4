#pragma once

#include <QObject>
#include <QSet>

#include <optional>

// A plain owner of the culling state, for a view shown on its own (tests, benchmarks, a panel with
// a cursor of its own); bind it in with CullBindings::of.
class CullState : public QObject {
    Q_OBJECT
public:
    explicit CullState(QObject *parent = nullptr) : QObject(parent) {}

    int cursor() const { return m_cursor; }
    void setCursor(int value);
    const QSet<qint64> &selection() const { return m_selection; }
    void setSelection(const QSet<qint64> &value);
    std::optional<int> selectionAnchor() const { return m_anchor; }
    void setSelectionAnchor(std::optional<int> value);

signals:
    void cursorChanged();
    void selectionChanged();
    void selectionAnchorChanged();

private:
    int m_cursor = 0;
    QSet<qint64> m_selection;
    std::optional<int> m_anchor;
};
