#include "store/LibraryStore.h"

#include "core/Diagnostics.h"
#include "core/AppVersion.h"
#include "core/Clock.h"
#include "core/Debugger.h"
#include "core/Defaults.h"
#include "engine/EngineAbsence.h"
#include "engine/EngineClient.h"
#include "engine/EngineProcess.h"
#include "engine/ToolRunner.h"

#include <QDBusConnection>
#include <QGuiApplication>

namespace {

const QString cleanShutdownKey = QStringLiteral("diag.cleanShutdown");

// A stored Boolean: a bool, or the text a settings file keeps a bool as.
std::optional<bool> storedBoolean(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == u"true")
            return true;
        if (value.toString() == u"false")
            return false;
    }
    return std::nullopt;
}

} // namespace

LibraryStore::Services LibraryStore::systemServices()
{
    // The other members default to the application's own.
    return Services{Defaults::shared(), Clock::system(), Diagnostics::shared()};
}

LibraryStore::LibraryStore(Services services, QObject *parent) : QObject(parent), m_services(std::move(services))
{
    m_list.setObserver(&m_listEvents);
    // Every property already holds its initial value; the status is connecting.

    diagnostics().start(m_services.version.isEmpty() ? AppVersion::versionLine() : m_services.version);

    // The flag is false while a run is going on and set true by a normal quit, so a false flag left
    // from before means the last run ended some other way. A debugging session stopped in the
    // debugger is not a crash.
    const std::optional<bool> cleanShutdown =
        defaults().contains(cleanShutdownKey) ? storedBoolean(defaults().value(cleanShutdownKey)) : std::nullopt;
    const bool debugger = m_services.debuggerAttached ? m_services.debuggerAttached() : isDebuggerAttached();
    setCrashedLastSession(cleanShutdown == false && !debugger);

    defaults().setValue(cleanShutdownKey, false);
    defaults().sync(); // on disk now: a crash moments later must still find it

    if (m_crashedLastSession)
        diagnostics().log(QStringLiteral("previous session ended unexpectedly"));

    QObject::connect(&defaults(), &Defaults::changed, this, [this](const QString &key) {
        if (key == u"engineHost" || key == u"enginePort")
            m_engineBaseURL.reset();
    });
    observeApplication();
    observeWake();
    // A request that found nothing listening at this store's engine: the engine is away until a
    // health check answers.
    QObject::connect(&EngineAbsence::shared(), &EngineAbsence::nothingListened, this, [this](const QString &address) {
        if (address == EngineAbsence::address(engineBaseURL()))
            engineWentAway();
    });
    // What a success said on the message line is about what the user looked at: another scope, or
    // a collection opened or closed, takes it down.
    for (const auto changed : {&LibraryStore::selectedCollectionIDChanged, &LibraryStore::selectedAlbumIDChanged,
                               &LibraryStore::activeSmartCollectionIDChanged, &LibraryStore::unlockedCollectionsChanged,
                               &LibraryStore::dupScopeKeyChanged, &LibraryStore::duplicatesActiveChanged}) {
        QObject::connect(this, changed, this, [this] {
            if (m_messages.contextChanged())
                emit lastMessageChanged();
            emit contextChanged();
        });
    }
    // Lists that failed are read again once the engine answers (one retry per health check).
    QObject::connect(this, &LibraryStore::engineAnswered, this, [this] { retryFailedLists(false); });
    observeDuplicates();
}

LibraryStore::~LibraryStore()
{
    // The monitor and the connect's retries sleep; at quit no event loop will wake them again, so
    // they are ended here rather than left suspended. Every ticket is superseded first, so what the
    // wake-ups resume touches the store no more.
    ++m_connectGeneration;
    if (m_healthMonitor)
        m_healthMonitor->cancel();
    m_ending.wake();
}

QDateTime LibraryStore::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

// ---- Engine supervisor and base URL ----

EngineProcess &LibraryStore::engine()
{
    if (!m_engine) {
        if (m_services.makeEngine) {
            m_engine = m_services.makeEngine();
        } else {
            m_engine = std::make_unique<EngineProcess>(EngineProcess::Services{
                defaults(), clock(), ToolRunner::system(), EngineProcess::applicationResourcesFolder()});
        }
        // A new engine process has every lock closed and marks of its own: the one place where what
        // was opened in the session is forgotten.
        connect(m_engine.get(), &EngineProcess::processLaunched, this, [this] {
            forgetOpenedCollections();
            m_list.engineRelaunched();
            m_engineInstance.reset(); // the process it names is this one: no other start to follow
        });
    }
    return *m_engine;
}

QUrl LibraryStore::engineBaseURL() const
{
    if (!m_engineBaseURL)
        m_engineBaseURL = configuredEngineBaseURL(defaults());
    return *m_engineBaseURL;
}

QUrl LibraryStore::configuredEngineBaseURL(const Defaults &defaults)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(EngineProcess::configuredHost(defaults)); // an IPv6 literal comes out bracketed
    url.setPort(EngineProcess::configuredPort(defaults));
    url.setPath(QStringLiteral("/"));
    // Settings that make no address fall back to the usual one rather than a request to nowhere.
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0)
        return QUrl(QStringLiteral("http://127.0.0.1:8765/"));
    return url;
}

EngineClient LibraryStore::client() const
{
    return EngineClient(engineBaseURL());
}

// ---- Properties with change handlers ----

void LibraryStore::setSelectedCollectionID(const std::optional<qint64> &value)
{
    const std::optional<qint64> previous = m_selectedCollectionID;
    m_selectedCollectionID = value;
    if (value == previous)
        return;
    // Observers hear of the change once the store has settled its own state for it (the smart
    // collection and album it leaves), as they would after a whole user action.
    selectedCollectionIDDidChange(previous);
    emit selectedCollectionIDChanged();
}

void LibraryStore::setPeopleMatch(PeopleMatch value)
{
    const PeopleMatch previous = m_peopleMatch;
    assign(m_peopleMatch, value, &LibraryStore::peopleMatchChanged);
    if (value != previous)
        recomputePeopleFilter(); // runs on by itself; the setter does not wait
}

// ---- Activation and wake ----

void LibraryStore::observeApplication()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    m_applicationActive = app->applicationState() == Qt::ApplicationActive;
    connect(app, &QGuiApplication::applicationStateChanged, this, &LibraryStore::applicationStateChanged);
}

void LibraryStore::applicationStateChanged(Qt::ApplicationState state)
{
    // Qt reports several inactive states; the engine hears only of becoming and stopping being active.
    const bool active = state == Qt::ApplicationActive;
    if (m_applicationActive == active)
        return;
    m_applicationActive = active;
    applyThrottle(active);
}

void LibraryStore::observeWake()
{
    // Best effort: without logind on the system bus there is no wake notice.
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(bool)));
}

void LibraryStore::prepareForSleep(bool sleeping)
{
    if (!sleeping)
        handleWake();
}

#include "moc_LibraryStore.cpp"
