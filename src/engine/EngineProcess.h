#pragma once

#include "engine/DetachedProcess.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class Clock;
class Defaults;
class Diagnostics;
class ToolRunner;

// What an engine reports about itself on "/healthz".
struct EngineHealth {
    std::optional<QString> build;   // its build id
    std::optional<qint64> load;     // current load; a fraction is dropped
    std::optional<QString> library; // path of the library it serves
    // Names the running engine process, new at each start: a new one is an engine started again, by
    // anyone, with every protected collection closed. An engine that does not say leaves it none.
    std::optional<QString> instance;
};

// The supervisor of the engine executable: finds it, launches it for a library, adopts an engine
// that already listens on the port, replaces one that serves another library or comes from
// another build, stops it, and answers health questions. One per application; it lives until the
// application ends. Every operation runs on the main thread and never throws: outcomes are flags
// or absent values.
class EngineProcess : public QObject {
    Q_OBJECT
public:
    // What the supervisor reads from its surroundings; tests pass their own.
    struct Services {
        Defaults &defaults;
        Clock &clock;
        ToolRunner &tools;
        QString resourcesFolder; // where the shipped engine and its files are looked up first
        Diagnostics *diagnostics = nullptr; // the session log; none: the process-wide one
    };
    static Services systemServices();

    // The application's resources folder: "../share/korimbel" beside the executable when it
    // exists, else the executable's own folder (a build tree).
    static QString applicationResourcesFolder();

    // Host and port from the "engineHost" and "enginePort" defaults, read once, now.
    explicit EngineProcess(Services services = systemServices(), QObject *parent = nullptr);
    EngineProcess(QString host, int port, Services services = systemServices(), QObject *parent = nullptr);
    ~EngineProcess() override;

    static QString configuredHost(const Defaults &defaults); // "127.0.0.1" when unset or empty
    static int configuredPort(const Defaults &defaults);     // 8765 when unset or 0

    const QString &host() const { return m_host; }
    int port() const { return m_port; }

    // Only "127.0.0.1", "localhost" and "::1" (exactly so): the only hosts an engine is launched,
    // shut down or killed for.
    static bool isLocalHost(const QString &host);
    bool isLocal() const { return isLocalHost(m_host); }

    // The engine this application launched and still owns, if any.
    bool hasOwnProcess() const { return m_process.has_value(); }
    bool isOwnProcessRunning() const { return m_process && m_process->isRunning(); }
    std::optional<qint64> ownProcessID() const;
    std::optional<QString> servingLibrary() const { return m_servingLibrary; }

    // --- Health ---
    // One check of "/healthz": healthy for HTTP 200, and what the engine reported when its reply was
    // a JSON object.
    struct HealthAnswer {
        bool healthy = false;
        std::optional<EngineHealth> info;
    };
    QCoro::Task<HealthAnswer> healthCheck(std::chrono::milliseconds timeout);
    QCoro::Task<bool> isHealthy(std::chrono::milliseconds timeout);
    // None when the engine doesn't answer 200 with a JSON object.
    QCoro::Task<std::optional<EngineHealth>> healthInfo(std::chrono::milliseconds timeout);

    // --- Supervision ---
    // Makes sure an engine serving the library answers on the port; true when one does.
    QCoro::Task<bool> ensureRunning(QString library);
    // Replaces whatever engine runs by a new own engine for the library; false for an engine on
    // another host, which is not restarted from here.
    QCoro::Task<bool> restart(QString library);
    // Stops the engine, own or foreign; an engine on another host is left running.
    QCoro::Task<> stop();
    // Called when the application is about to quit: terminates the own engine unless
    // "keepEngineOnQuit" is on (unset counts as on). An adopted engine is never stopped here.
    Q_SLOT void applicationWillTerminate();
    // Whether the engine keeps running once the application has quit: any engine but an own one
    // that "keepEngineOnQuit" lets go.
    bool outlivesApplication() const;

    // A new engine process was launched; it starts with every collection lock closed.
    Q_SIGNAL void processLaunched();

    // --- The executable ---
    // The shipped engine in the resources folder, else the first executable candidate.
    std::optional<QString> findEngineExecutable() const;
    // The build id: the first 16 lower-case hex characters of the SHA-256 of the whole file,
    // computed off the main thread. None when the file can't be read.
    static QCoro::Task<std::optional<QString>> buildID(QString path);
    QCoro::Task<std::optional<QString>> localEngineBuildID() const;
    QProcessEnvironment engineEnvironment() const;
    QStringList engineArguments(const QString &library) const;
    // "host:port", the host bracketed when it is an IPv6 literal.
    QString engineAddress() const;

    // --- Steps of the supervision, public for tests ---
    // Launches an engine for the library and waits until it answers for it.
    QCoro::Task<bool> start(QString library);
    QCoro::Task<bool> shutdownRemote();   // true when the engine stopped answering
    QCoro::Task<bool> killPortListener(); // true when the engine stopped answering
    QCoro::Task<QList<qint32>> listeningPIDs();
    // The tool that lists the processes listening on a port: "/usr/sbin/lsof", else "/usr/bin/lsof"
    // when only that one is executable.
    static QString listingTool();
    QCoro::Task<bool> isEnginePID(qint32 pid);
    // The whole 32-bit decimal integers among the lines of a listing, in order.
    static QList<qint32> parsePIDs(const QString &listing);
    // True when the reported path is present, not empty, and differs from the wanted one once
    // both are normalised ("." and ".." resolved, symbolic links not followed).
    static bool libraryDiffers(const std::optional<QString> &reported, const QString &wanted);

    static constexpr std::chrono::milliseconds checkTimeout{1000};
    static constexpr std::chrono::milliseconds shutdownTimeout{2000};
    static constexpr std::chrono::milliseconds pollPause{200};
    static constexpr int startChecks = 25;
    static constexpr int stopChecks = 15;

private:
    // A request to supervise; one whose turn is no longer the latest stops. Once the supervisor is
    // destroyed every turn is superseded and it is gone: nothing of it may be touched any more.
    struct Turn {
        std::shared_ptr<const quint64> latest;
        quint64 number = 0;
        bool superseded() const { return *latest != number; }
        bool supervisorGone() const { return *latest == 0; }
    };
    Turn takeTurn();
    // The latest turn, for a step that waits on behalf of whichever request runs it.
    Turn currentTurn() const { return Turn{m_latestTurn, *m_latestTurn}; }
    QCoro::Task<bool> launch(QString library, Turn turn);
    // Healthy, and serving the library or not saying which.
    QCoro::Task<bool> answersFor(QString library);
    QUrl endpoint(const QString &path) const;
    void log(const QString &line) const;

    // Forgets the own process and sends it the termination request; never waits.
    void releaseOwnProcess();
    // Releases the own process and waits until it is gone, so that a successor can take the port.
    QCoro::Task<> releaseOwnProcessAndWait();
    QCoro::Task<> waitForExit(DetachedProcess process);

    Services m_services;
    std::optional<DetachedProcess> m_process;
    std::optional<QString> m_servingLibrary;
    std::shared_ptr<quint64> m_latestTurn = std::make_shared<quint64>(0);
    QString m_host;
    int m_port;
};
