#pragma once

#include <QLabel>

// One line of text that asks for its whole width and, given less (a window too narrow for all its
// parts), is cut at the end with an ellipsis, the whole text then in its tooltip, instead of
// running off the edge.
class ElidedLineLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLineLabel(const QString &text, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString m_fullText;
};
