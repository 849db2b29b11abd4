#pragma once

#include <QListView>

class FaceCellDelegate;
class FaceCellModel;
class FaceImageLoader;

// A row (or a wrapping grid) of face cells. A click on a face or on one of a cell's buttons is
// handed to the owner; the faces of cells that left the model are let go.
class FaceCellView : public QListView {
    Q_OBJECT
public:
    FaceCellView(FaceCellModel *model, FaceCellDelegate *delegate, FaceImageLoader *loader, bool wrapping,
                 QWidget *parent = nullptr);

    FaceCellModel *cellModel() const { return m_model; }
    FaceCellDelegate *cellDelegate() const { return m_delegate; }
    // The height that shows one row of cells.
    int rowHeight() const;
    QSize sizeHint() const override;

signals:
    void faceClicked(int row);
    void actionClicked(int row, int action);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void dropGoneFaces();

    FaceCellModel *m_model;
    FaceCellDelegate *m_delegate;
    FaceImageLoader *m_loader;
    bool m_wrapping;
};
