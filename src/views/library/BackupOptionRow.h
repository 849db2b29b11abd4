#pragma once

#include <QAbstractButton>

class QLabel;
class QRadioButton;

// One choice of the backup sheet: a radio mark, a title with a size beside it and a wrapping
// subtitle. A click anywhere in the row chooses it.
class BackupOptionRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit BackupOptionRow(QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const;
    void setTexts(const QString &title, const QString &size, const QString &subtitle);
    QString title() const;
    QString size() const;
    QString subtitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRadioButton *m_mark;
    QLabel *m_title;
    QLabel *m_size;
    QLabel *m_subtitle;
};
