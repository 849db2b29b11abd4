#pragma once

#include "views/inspector/LabelTextHeights.h"

#include <QFont>
#include <QLabel>
#include <QList>

// A file path shown over at most a few lines of the width it is given: a path has no blanks to
// wrap at, so it is cut into lines that fit, the middle left out when it is longer. The lines fit
// by construction, so a new path is measured once, character by character, and its height once;
// the column's layout never lays its text out again to learn its size.
class PathLinesLabel : public QLabel {
    Q_OBJECT
public:
    explicit PathLinesLabel(int maxLines, QWidget *parent = nullptr);

    // Shows the path cut into lines of `width`; the same path, width and font change nothing.
    void setPath(const QString &path, int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    int m_maxLines;
    QString m_path;
    int m_width = -1;
    QFont m_font;
    int m_height = 0; // of the lines shown, measured once per path
    LabelTextHeights m_heights;
};
