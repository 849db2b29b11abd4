#pragma once

#include <QWidget>

class QLabel;

// The header above the exact or the likely groups: symbol, title, "· <count>" and a subtitle.
class DuplicateSectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit DuplicateSectionHeader(QWidget *parent = nullptr);

    void setContent(const QString &symbol, const QString &title, qsizetype count, const QString &subtitle);
    QString title() const;
    QString countText() const;
    QString subtitle() const;

    static int heightHint();
    static constexpr int topPadding = 8;

private:
    QLabel *m_symbol;
    QLabel *m_title;
    QLabel *m_count;
    QLabel *m_subtitle;
    QString m_symbolName;
};
