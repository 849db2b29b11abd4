#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// The one pending spring-loading of the sidebar: a single-shot wait after which a collapsed row that
// a drag still hovers opens. Starting it again replaces the pending one. Tests give the view one
// they fire themselves.
class SpringLoadTimer : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds delay{600};

    explicit SpringLoadTimer(QObject *parent = nullptr);

    virtual void start();
    virtual void cancel();
    virtual bool isPending() const;

signals:
    void fired();

private:
    QTimer m_timer;
};
