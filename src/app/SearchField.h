#pragma once

#include <QFrame>

class ContentView;
class QLineEdit;
class QToolButton;

// The search field of the filter bar, bound to the window's search text: Return runs the search,
// and while the window is searching a clear button ends it. Typing alone changes nothing else.
class SearchField : public QFrame {
    Q_OBJECT
public:
    explicit SearchField(ContentView *content, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QToolButton *clearButton() const { return m_clear; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ContentView *m_content;
    QLineEdit *m_field;
    QToolButton *m_clear;
};
