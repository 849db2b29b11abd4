#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>

class FaceImageLoader;

// Paints one cell of the people grid: the face (asked for from the loader as the cell is painted,
// so only cells on screen load), the name, the count line and, in selection mode, the marks. Its
// editor is the in-place name field; a commit goes to the owner once per open editor.
class PeopleGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int faceSize = 104;
    static constexpr int nameSpacing = 6;
    static constexpr int rowSpacing = 16;
    static constexpr int minimumColumnWidth = 110;
    static constexpr int columnSpacing = 16;

    struct Selection {
        bool selecting = false;
        QSet<qint64> selected;
    };

    explicit PeopleGridDelegate(FaceImageLoader *loader, QObject *parent = nullptr);

    void setSelection(const Selection &selection) { m_selection = selection; }
    // The grid's cell, which every item fills.
    void setCellSize(const QSize &size) { m_cellSize = size; }
    // Called with the person's id and the editor's text when the editor commits (Return, or the
    // focus leaving it).
    void setOnCommit(std::function<void(qint64, const QString &)> onCommit) { m_onCommit = std::move(onCommit); }

    // The parts of a cell, centred in its rectangle.
    static QRect faceRect(const QRect &cell);
    static QRect nameRect(const QRect &cell);
    static QRect countRect(const QRect &cell);
    // The height of a cell, row spacing included.
    static int cellHeight();

    QLineEdit *openEditor() const { return m_editor; }
    // Closes an open editor without a commit.
    void discardEditor();

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    FaceImageLoader *m_loader;
    Selection m_selection;
    QSize m_cellSize;
    std::function<void(qint64, const QString &)> m_onCommit;
    mutable QPointer<QLineEdit> m_editor;
};
