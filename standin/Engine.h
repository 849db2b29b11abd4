#pragma once

#include "base/HashPool.h"
#include "http/ServeOptions.h"
#include "routes/EngineContext.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

class Catalog;
class DatabaseBackups;
class JobQueue;
class RepeatedRequests;
class StandinServer;

// Wires the engine together: the library package and its catalog, the worker pools,
// the job queue, and the HTTP server with every route group.
class Engine : public QObject
{
    Q_OBJECT
public:
    struct Switches
    {
        int slowMs = 0;
        bool ignoreShutdown = false;
        int itemMs = 0; // every job item lasts at least this long
        QString ollamaHost; // host:port of Ollama
        int minuteMs = 60000; // one minute of the backup interval
        QString routeTableFile; // where the route table is written at start (builds with the tests)
    };

    Engine(ServeOptions options, Switches switches, QObject *parent = nullptr);
    ~Engine() override;

    // Opens (or creates) the library and starts listening; false with *message on failure.
    bool start(QString *message);
    // Stops taking requests, lets running jobs stop and closes every protected collection still
    // open, then the catalog. What could not be closed or emptied, each naming its collection and
    // the reason. The destructor stops an engine not stopped yet.
    QStringList stop();

private:
    ServeOptions m_options;
    Switches m_switches;
    QThreadPool m_analysisPool;
    QThreadPool m_renderPool;
    HashPool m_hashPool;
    QThreadPool m_sealPool; // one close or open of a protected collection at a time
    std::unique_ptr<Catalog> m_catalog;
    std::unique_ptr<JobQueue> m_jobs;
    std::unique_ptr<EngineContext> m_context;
    std::unique_ptr<DatabaseBackups> m_backups;
    std::unique_ptr<RepeatedRequests> m_repeats;
    std::unique_ptr<StandinServer> m_server;
};
