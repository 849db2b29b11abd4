#pragma once

#include <QPushButton>

class QHBoxLayout;

// A flat button whose face is a row of small widgets (a status dot, a word, a gauge and a value)
// rather than one text and icon. The row's widgets let clicks through to the button.
class RowButton : public QPushButton {
    Q_OBJECT
public:
    explicit RowButton(int spacing, QWidget *parent = nullptr);

    // Adds a widget to the face.
    void add(QWidget *widget);
    void addSpacing(int points);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    QHBoxLayout *m_row;
};
