#pragma once

#include "views/inspector/LabelTextHeights.h"

#include <QFont>
#include <QLabel>

// The header's one-line file name: cut to the width it gets (in the middle, so the extension
// stays) with the whole name as its tooltip when cut. Its size is the one line's: the column's
// layout does not lay the name out again whenever it asks.
class FileNameLabel : public QLabel {
    Q_OBJECT
public:
    explicit FileNameLabel(Qt::TextElideMode mode, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_full; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    Qt::TextElideMode m_mode;
    QString m_full;
    int m_cutWidth = -1; // the width and font m_full was last cut for
    QFont m_cutFont;
    mutable int m_height = -1; // of the line shown, measured once per text rather than at every layout question
    mutable LabelTextHeights m_heights;
};
