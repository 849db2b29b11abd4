#include "views/faces/FaceThumbnail.h"

#include <QPainter>

FaceThumbnail::FaceThumbnail(LibraryStore *store, const Person &person, int size, QWidget *parent)
    : QWidget(parent), m_store(store), m_person(person), m_size(size)
{
    setFixedSize(size, size);
}

void FaceThumbnail::paint(QPainter &painter, const QRect &rect, LibraryStore *store, const Person &person)
{
    Q_UNUSED(store);
    Q_UNUSED(person);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(128, 128, 128, 90));
    painter.drawRoundedRect(QRectF(rect), rect.width() * 0.15, rect.width() * 0.15);
    painter.restore();
}

void FaceThumbnail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), m_store, m_person);
}
