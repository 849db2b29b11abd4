#pragma once

#include <QListView>
#include <QTimer>

class FaceImageLoader;
class PeopleGridDelegate;
class PeopleGridModel;

// The lazy grid of the people screen: a list view in icon mode with as many columns of at least
// 110 points as fit, 16 points apart. A click on a face and a double click on a name are handed
// to the owner; the faces of cells far out of view are let go, so that the faces held stay a
// few screenfuls however many persons the grid scrolls past.
class PeopleGridView : public QListView {
    Q_OBJECT
public:
    PeopleGridView(PeopleGridModel *model, PeopleGridDelegate *delegate, FaceImageLoader *loader, QWidget *parent = nullptr);

    // How many columns fit in `width`, and how wide each is (its share of the spacing included).
    static int columnCount(int width);
    // Rows whose faces are kept: those on screen and a screenful either side.
    QPair<int, int> keptRows() const;
    QPair<int, int> visibleRows() const;

signals:
    void faceClicked(const QModelIndex &index);
    void nameDoubleClicked(const QModelIndex &index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateGrid();
    void dropFarFaces();

    PeopleGridModel *m_model;
    PeopleGridDelegate *m_delegate;
    FaceImageLoader *m_loader;
    QTimer m_dropTimer;
};
