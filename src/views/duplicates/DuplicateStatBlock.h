#pragma once

#include <QWidget>

class QLabel;

// One figure of the duplicate summary: a bold value, its label and a detail line.
class DuplicateStatBlock : public QWidget {
    Q_OBJECT
public:
    explicit DuplicateStatBlock(const QString &label, QWidget *parent = nullptr);

    void setValue(const QString &value, const QString &detail);
    QString value() const;
    QString label() const;
    QString detail() const;

private:
    QLabel *m_value;
    QLabel *m_label;
    QLabel *m_detail;
};
