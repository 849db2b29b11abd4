#pragma once

#include "ServeOptions.h"
#include "StandinServer.h"

#include <QObject>
#include <QString>

#include <memory>

// Wires the engine together: the library package, the HTTP server and its routes.
class Engine : public QObject
{
    Q_OBJECT
public:
    struct Switches
    {
        int slowMs = 0;
        bool ignoreShutdown = false;
    };

    Engine(ServeOptions options, Switches switches, QObject *parent = nullptr);
    ~Engine() override;

    // Creates or opens the library and starts listening; false with *message on failure.
    bool start(QString *message);

private:
    ServeOptions m_options;
    Switches m_switches;
    QString m_libraryPath;
    std::unique_ptr<StandinServer> m_server;
};
