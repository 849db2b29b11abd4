#pragma once

#include <QFrame>

class QLabel;
class QVBoxLayout;

// A plainly labelled stand-in for a view that is still to come: its name as the title, a line
// saying what it was given, and room below for the few controls it needs to be usable meanwhile.
class PlaceholderView : public QFrame {
    Q_OBJECT
public:
    explicit PlaceholderView(const QString &title, QWidget *parent = nullptr);

    QString title() const;
    QString details() const;
    void setDetails(const QString &details);
    // Where the stand-in puts its own controls, below the details.
    QVBoxLayout *body() const { return m_body; }

private:
    QLabel *m_title;
    QLabel *m_details;
    QVBoxLayout *m_body;
};
