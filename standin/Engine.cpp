/*
 * Brings the engine up for one library and takes it down again. start() builds the parts in order
 * of need: catalog, locks, job queue, shared context, backups, server and routes, and begins to
 * listen only at the end. Those parts refer to each other by raw pointers while Engine owns them,
 * so stop() has to end the users before it frees what they use. The thread pools belong to Engine
 * too and are waited for before the catalog closes.
 */
#include "Engine.h"

#include "base/BuildId.h"
#include "catalog/Catalog.h"
#include "catalog/KeptAnswers.h"
#include "catalog/RepeatedRequests.h"
#include "files/DatabaseBackups.h"
#include "http/StandinServer.h"
#include "jobs/JobQueue.h"
#include "pictures/Galleries.h"
#include "protection/LockUpkeep.h"
#include "protection/SealedCollections.h"
#include "routes/AiRoutes.h"
#include "routes/AlbumRoutes.h"
#include "routes/CollectionRoutes.h"
#include "routes/DedupRoutes.h"
#include "routes/ExportRoutes.h"
#include "routes/HealthRoutes.h"
#include "routes/ImageRoutes.h"
#include "routes/JobRoutes.h"
#include "routes/OrganiseRoutes.h"
#include "routes/PersonRoutes.h"
#include "routes/PublishRoutes.h"
#include "routes/SettingsDocument.h"
#include "routes/SettingsRoutes.h"
#include "routes/SourceRoutes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <cstdio>

namespace {

bool writeLines(const QString &path, const QStringList &lines)
{
    // QSaveFile puts the new content in place only at commit(), so a failed open or write leaves
    // an earlier file untouched and a reader never sees half a table.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write((lines.join(u'\n') + u'\n').toUtf8()) >= 0 && file.commit();
}

} // namespace

Engine::Engine(ServeOptions options, Switches switches, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_switches(switches)
{
    // Backups share this pool with rendering. With at least two threads, a long copy does not hold
    // up the pictures even on a machine with one core.
    m_renderPool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    // A single thread makes the tasks of this pool run one after another.
    m_sealPool.setMaxThreadCount(1);
}

Engine::~Engine()
{
    // Works after an earlier stop() or a start() that failed half way: empty pointers are skipped
    // and idle pools return at once. Failures found here have no one to go to, so a caller who
    // wants them calls stop() first.
    stop();
}

QStringList Engine::stop()
{
    // Stop taking requests, let running jobs stop at their next item, close every protected
    // collection still open, then close the catalog.
    QStringList failures;
    // The server goes first because its handlers hold raw pointers to the repeats, the jobs and
    // the context.
    m_server.reset();
    m_repeats.reset();
    m_backups.reset(); // no new copy starts; one under way ends with the render pool
    // The jobs are told to stop before the waits below, which would otherwise last until the jobs
    // had finished all their items.
    if (m_jobs)
        m_jobs->shutdown();
    m_renderPool.waitForDone();
    m_hashPool.waitForDone();
    m_sealPool.waitForDone();
    m_analysisPool.waitForDone();
    // Nothing runs any more: what is still open closes, as at the next start.
    if (m_context)
        failures = LockUpkeep::closeAtStop(*m_catalog, m_context->cache, Galleries(m_context->library.galleryDir()), *m_context->keys);
    // The catalog goes last, since the job queue and the context both carry a raw pointer to it.
    m_jobs.reset();
    m_context.reset();
    m_catalog.reset();
    return failures;
}

bool Engine::start(QString *message)
{
    // Made absolute once, so messages, the secret and the routes all use the same path, whatever
    // way the library was given on the command line.
    const QString root = QDir::cleanPath(QFileInfo(m_options.library).absoluteFilePath());
    const Library library(root);
    if (!library.prepare(message))
        return false;
    m_catalog = std::make_unique<Catalog>(library.catalogFile());
    // migrate() runs only on an open catalog; the message below covers a failure of either.
    if (!m_catalog->isOpen() || !m_catalog->migrate()) {
        *message = QStringLiteral("cannot open the catalog %1: %2").arg(library.catalogFile(), m_catalog->lastError());
        return false;
    }
    // Every lock starts closed; a lock job a stop cut short is finished before anything is served.
    const QString closeFailed = LockUpkeep::startUp(*m_catalog, PreviewCache(library.previewDir(), library.thumbnailDir()),
                                                         Galleries(library.galleryDir()));
    if (!closeFailed.isEmpty()) {
        *message = QStringLiteral("cannot serve the library %1: %2").arg(root, closeFailed);
        return false;
    }
    KeptAnswers::dropExpired(*m_catalog, KeptAnswers::now());
    m_jobs = std::make_unique<JobQueue>(m_catalog.get(), std::chrono::milliseconds(m_switches.itemMs));
    // Set before restore(), so it is in place for the jobs that come back from the catalog.
    m_jobs->setSealer([](Catalog &catalog, qint64 id, bool *sealed) {
        return SealedCollections::sealIfClosed(catalog, QStringLiteral("jobs"), id, sealed);
    });
    m_jobs->restore();
    m_context = std::make_unique<EngineContext>(EngineContext{
        library, PreviewCache(library.previewDir(), library.thumbnailDir()), m_catalog.get(), m_jobs.get(),
        &m_analysisPool, &m_renderPool});
    m_context->hashPool = &m_hashPool;
    m_context->sealPool = &m_sealPool;
    if (!m_switches.ollamaHost.isEmpty())
        m_context->ollamaHost = m_switches.ollamaHost;
    m_context->applyThrottle(QStringLiteral("moderate"), false);
    m_backups = std::make_unique<DatabaseBackups>(library.catalogFile(), m_context->libraryName(), &m_renderPool, m_jobs.get(),
                                                  std::chrono::milliseconds(m_switches.minuteMs));
    // The true marks the start, so no copy is made right away; the first one comes after a full
    // interval.
    m_backups->configure(SettingsDocument::load(*m_catalog, m_context->libraryName()), true);
    m_context->backups = m_backups.get();

    // Only created here. It does not listen until start() at the end, so no request can arrive
    // while routes are still being added.
    m_server = std::make_unique<StandinServer>(m_options, m_switches.slowMs);
    Router &router = m_server->router();
    QString secretFailed;
    // Without a secret the engine refuses to serve, as the repeats below cannot be set up without
    // it.
    const QByteArray secret = KeptAnswers::librarySecret(root, &secretFailed);
    if (secret.isEmpty()) {
        *message = QStringLiteral("cannot serve the library %1: %2").arg(root, secretFailed);
        return false;
    }
    m_repeats = std::make_unique<RepeatedRequests>(m_catalog.get(), root, secret);
    // The handler is passed along rather than called, so answer() decides whether it runs. The
    // captured raw pointer is the reason stop() drops the server before m_repeats.
    router.setWriteFront([repeats = m_repeats.get()](const Request &request, const Router::Handler &handler) {
        return repeats->answer(request, handler);
    });
    HealthRoutes health;
    health.build = buildIdOfFile(QCoreApplication::applicationFilePath());
    health.library = root;
    health.loadPercent = [jobs = m_jobs.get()] { return jobs->loadPercent(); };
    // exit() only asks the event loop to end, so the request that triggers it is not torn down
    // from within its own handler.
    health.shutdown = [] { QCoreApplication::exit(0); };
    health.ignoreShutdown = m_switches.ignoreShutdown;
    health.registerOn(router);
    ImageRoutes::registerOn(router, *m_context);
    SourceRoutes::registerOn(router, *m_context);
    CollectionRoutes::registerOn(router, *m_context);
    AlbumRoutes::registerOn(router, *m_context);
    OrganiseRoutes::registerOn(router, *m_context);
    JobRoutes::registerOn(router, *m_context);
    SettingsRoutes::registerOn(router, *m_context);
    DedupRoutes::registerOn(router, *m_context);
    PersonRoutes::registerOn(router, *m_context);
    AiRoutes::registerOn(router, *m_context);
    ExportRoutes::registerOn(router, *m_context);
    PublishRoutes::registerOn(router, *m_context);
    // Written after the last registration, so the table holds every route added above.
    if (!m_switches.routeTableFile.isEmpty() && !writeLines(m_switches.routeTableFile, router.table())) {
        *message = QStringLiteral("cannot write the route table to %1").arg(m_switches.routeTableFile);
        return false;
    }

    // The last step that can fail. When start() returns false, the parts built so far stay in
    // place until stop() or the destructor clears them.
    if (!m_server->start(message))
        return false;
    std::fprintf(stderr, "korimbel: serving %s on %s port %u\n", qPrintable(root), qPrintable(m_options.host),
                 unsigned(m_server->port()));
    return true;
}

#include "moc_Engine.cpp"
