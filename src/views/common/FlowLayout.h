#pragma once

#include <QLayout>
#include <QList>
#include <QRect>

#include <optional>

// Places its items left to right at their ideal sizes and wraps them into rows when the width runs
// out; each row's items are centred vertically. A row is never justified, and an item wider than
// the width gets a row of its own and overflows it.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 10, int lineSpacing = 8);
    ~FlowLayout() override;

    int spacing() const { return m_spacing; }
    int lineSpacing() const { return m_lineSpacing; }

    // The size the items ask for within `width` (none: unlimited).
    static QSize measure(const QList<QSize> &sizes, std::optional<int> width, int spacing, int lineSpacing);
    // Where each item goes within `bounds`, in order.
    static QList<QRect> place(const QList<QSize> &sizes, const QRect &bounds, int spacing, int lineSpacing);

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // The ideal sizes of the shown items, and those items.
    QList<QSize> idealSizes(QList<QLayoutItem *> *shown = nullptr) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
    int m_lineSpacing;
};
