#pragma once

#include <QWidget>

class QLabel;

// The centred panel a view shows instead of empty content: a large symbol, a title and one line
// of description.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString &symbol, const QString &title, const QString &description, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    void setTitle(const QString &title);
    void setDescription(const QString &description);
    QString title() const;
    QString description() const;

private:
    QLabel *m_symbol;
    QLabel *m_title;
    QLabel *m_description;
};
