#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// Fills the main window while the engine cannot be reached, with the reason and a way to try again.
class DisconnectedView : public QWidget {
    Q_OBJECT
public:
    DisconnectedView(const QString &message, std::function<void()> retry, QWidget *parent = nullptr);

    QString message() const { return m_message; }
    QPushButton *restartButton() const { return m_restart; }

private:
    QString m_message;
    std::function<void()> m_retry;
    QPushButton *m_restart;
};
