#include "Engine.h"

#include "BuildId.h"
#include "HealthRoutes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

Engine::Engine(ServeOptions options, Switches switches, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_switches(switches)
{
}

Engine::~Engine() = default;

bool Engine::start(QString *message)
{
    m_libraryPath = QDir::cleanPath(QFileInfo(m_options.library).absoluteFilePath());
    const QFileInfo info(m_libraryPath);
    if (info.exists() && !info.isDir()) {
        *message = QStringLiteral("the library %1 exists but is not a folder").arg(m_libraryPath);
        return false;
    }
    if (!QDir().mkpath(m_libraryPath)) {
        *message = QStringLiteral("cannot create the library folder %1").arg(m_libraryPath);
        return false;
    }

    m_server = std::make_unique<StandinServer>(m_options, m_switches.slowMs);
    HealthRoutes health;
    health.build = buildIdOfFile(QCoreApplication::applicationFilePath());
    health.library = m_libraryPath;
    health.loadPercent = [] { return 0; };
    health.shutdown = [] { QCoreApplication::exit(0); };
    health.ignoreShutdown = m_switches.ignoreShutdown;
    health.registerOn(m_server->router());

    if (!m_server->start(message))
        return false;
    std::fprintf(stderr, "korimbel: serving %s on %s port %u\n", qPrintable(m_libraryPath),
                 qPrintable(m_options.host), unsigned(m_server->port()));
    return true;
}
