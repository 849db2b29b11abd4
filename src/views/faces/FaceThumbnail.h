#pragma once

#include "engine/models/Person.h"

#include <QImage>
#include <QWidget>

class FaceImageLoader;
class LibraryStore;

// The square picture of a person's cover face: the face cut with a margin out of the cover photo's
// cached preview, or a placeholder symbol until it has arrived and whenever it can't be made.
// The picture is loaded again only when the person's cover face changes; the old face stays
// meanwhile.
class FaceThumbnail : public QWidget {
    Q_OBJECT
public:
    static constexpr double margin = 0.35;   // of the box's own size, on every side
    static constexpr qreal cornerRadius = 8;

    FaceThumbnail(LibraryStore *store, const Person &person, int size, QWidget *parent = nullptr);

    void setPerson(const Person &person);
    const Person &person() const { return m_person; }
    int thumbnailSize() const { return m_size; }
    QImage image() const;
    bool isLoading() const;
    FaceImageLoader *loader() const { return m_loader; }
    QSize sizeHint() const override { return {m_size, m_size}; }

    // The pixels of a picture of `imageSize` to cut for the face box (x, y, width, height as
    // fractions, y from the top; any other count of numbers: the whole picture), widened by the
    // margin, rounded out to whole pixels and clipped to the picture. Empty when what is left is
    // not wider and taller than 1 pixel.
    static QRect cropRect(const QSize &imageSize, const QList<double> &bbox);

    // Draws the face (aspect fill) or the placeholder into `rect`, clipped to the rounded square
    // with its outline; list delegates draw their cells with it.
    static void paint(QPainter &painter, const QRectF &rect, const Person &person, const QImage &image);
    // The placeholder of the person, for views that load no faces.
    static void paint(QPainter &painter, const QRect &rect, LibraryStore *store, const Person &person);
    // "pawprint" for a pet, "person.fill" for anyone else.
    static QString placeholderSymbol(const Person &person);

signals:
    void imageChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Person m_person;
    int m_size;
    FaceImageLoader *m_loader;
};
