#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// A symbol on a rounded square of its own colour at 12 % opacity: the icon tiles of the sheets.
class SymbolTile : public QWidget {
public:
    SymbolTile(const QString &symbol, const QColor &colour, int side, int symbolSize, int radius, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override { return QSize(m_side, m_side); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_colour;
    int m_side;
    int m_symbolSize;
    int m_radius;
};
