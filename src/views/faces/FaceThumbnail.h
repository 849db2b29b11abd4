#pragma once

#include "engine/models/Person.h"

#include <QWidget>

class LibraryStore;

// A person's cover face as a square of the given size. For now a grey square: the people views
// crop the face from the cover photo's cached preview.
class FaceThumbnail : public QWidget {
    Q_OBJECT
public:
    FaceThumbnail(LibraryStore *store, const Person &person, int size, QWidget *parent = nullptr);

    const Person &person() const { return m_person; }
    int thumbnailSize() const { return m_size; }
    QSize sizeHint() const override { return {m_size, m_size}; }

    // Draws the thumbnail of the person into `rect`; list delegates draw rows with it.
    static void paint(QPainter &painter, const QRect &rect, LibraryStore *store, const Person &person);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LibraryStore *m_store;
    Person m_person;
    int m_size;
};
