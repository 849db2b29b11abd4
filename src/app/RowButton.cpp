/*
 * Lays child widgets out in a row on a flat push button and reports that row's size as the
 * button's own.
 */
#include "app/RowButton.h"

#include <QHBoxLayout>

RowButton::RowButton(int spacing, QWidget *parent) : QPushButton(parent), m_row(new QHBoxLayout(this))
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    m_row->setContentsMargins(6, 2, 6, 2);
    m_row->setSpacing(spacing);
}

void RowButton::add(QWidget *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_row->addWidget(widget, 0, Qt::AlignVCenter);
    updateGeometry();
}

void RowButton::addSpacing(int points)
{
    m_row->addSpacing(points);
}

QSize RowButton::sizeHint() const
{
    // QPushButton would measure its text and icon, and none is set here.
    return m_row->sizeHint();
}

#include "moc_RowButton.cpp"
