#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The centred panel a view shows instead of empty content: a large symbol, a title and one line
// of description, and optionally one prominent button under it.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString &symbol, const QString &title, const QString &description, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    void setTitle(const QString &title);
    void setDescription(const QString &description);
    QString title() const;
    QString description() const;
    // The button under the description, made on first call with the title; its clicked() is the
    // action.
    QPushButton *setAction(const QString &title);
    QPushButton *action() const { return m_action; }

private:
    QLabel *m_symbol;
    QLabel *m_title;
    QLabel *m_description;
    QPushButton *m_action = nullptr;
};
