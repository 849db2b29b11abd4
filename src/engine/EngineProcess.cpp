#include "engine/EngineProcess.h"

#include "core/Diagnostics.h"
#include "core/Clock.h"
#include "core/Defaults.h"
#include "engine/EngineClient.h"
#include "engine/OffMainThread.h"
#include "engine/SplitLines.h"
#include "engine/ToolRunner.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QtConcurrent>
#include <QCoroFuture>
#include <QCoroNetworkReply>

#include <cmath>
#include <memory>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString executableName = QStringLiteral("korimbel");
const QString ortLibraryName = QStringLiteral("libonnxruntime.so");

} // namespace

// --- Construction ---

void EngineProcess::log(const QString &line) const
{
    Diagnostics &diagnostics = m_services.diagnostics ? *m_services.diagnostics : Diagnostics::shared();
    diagnostics.log(QStringLiteral("engine: ") + line);
}

EngineProcess::Services EngineProcess::systemServices()
{
    return Services{Defaults::shared(), Clock::system(), ToolRunner::system(), applicationResourcesFolder(), nullptr};
}

QString EngineProcess::applicationResourcesFolder()
{
    if (!QCoreApplication::instance())
        return QString();
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString installed = QDir::cleanPath(appDir + QStringLiteral("/../share/korimbel"));
    if (QFileInfo(installed).isDir())
        return installed;
    return appDir;
}

EngineProcess::EngineProcess(Services services, QObject *parent)
    : EngineProcess(configuredHost(services.defaults), configuredPort(services.defaults), services, parent)
{
}

EngineProcess::EngineProcess(QString host, int port, Services services, QObject *parent)
    : QObject(parent), m_services(services), m_host(std::move(host)), m_port(port)
{
}

QString EngineProcess::configuredHost(const Defaults &defaults)
{
    const QString host = defaults.stringValue(QStringLiteral("engineHost"));
    return host.isEmpty() ? QStringLiteral("127.0.0.1") : host;
}

int EngineProcess::configuredPort(const Defaults &defaults)
{
    const qint64 port = defaults.integerValue(QStringLiteral("enginePort"));
    return port == 0 ? 8765 : int(port);
}

bool EngineProcess::isLocalHost(const QString &host)
{
    return host == u"127.0.0.1" || host == u"localhost" || host == u"::1";
}

std::optional<qint64> EngineProcess::ownProcessID() const
{
    if (!m_process)
        return std::nullopt;
    return m_process->pid();
}

// --- Health ---

QUrl EngineProcess::endpoint(const QString &path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(m_host, QUrl::StrictMode);
    if (m_port < 0 || m_port > 65535)
        return QUrl();
    url.setPort(m_port);
    url.setPath(path);
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

namespace {

// What "/healthz" reports, from a 200 reply's body; none when it is not a JSON object.
std::optional<EngineHealth> readEngineHealth(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    EngineHealth info;
    if (const QJsonValue build = object.value(QStringLiteral("build")); build.isString())
        info.build = build.toString();
    if (const QJsonValue load = object.value(QStringLiteral("load")); load.isDouble()) {
        const double value = std::trunc(load.toDouble());
        if (std::isfinite(value) && std::abs(value) < 9.0e18)
            info.load = qint64(value);
    }
    if (const QJsonValue library = object.value(QStringLiteral("library")); library.isString())
        info.library = library.toString();
    // An empty instance says nothing: only a named one tells one process from the next.
    if (const QJsonValue instance = object.value(QStringLiteral("instance")); instance.isString() && !instance.toString().isEmpty())
        info.instance = instance.toString();
    return info;
}

} // namespace

QCoro::Task<EngineProcess::HealthAnswer> EngineProcess::healthCheck(std::chrono::milliseconds timeout)
{
    const QUrl url = endpoint(QStringLiteral("/healthz"));
    if (url.isEmpty())
        co_return HealthAnswer{};
    QNetworkRequest request = EngineClient::engineRequest(url);
    request.setTransferTimeout(int(timeout.count()));
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(EngineClient::network().get(request),
                                                                     [](QNetworkReply *r) { r->deleteLater(); });
    co_await reply.get();

    HealthAnswer result;
    result.healthy = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    if (!result.healthy)
        co_return result;
    // Read like every other engine reply: off the main thread, whatever its size.
    auto reading = [body = reply->readAll()] { return readEngineHealth(body); };
    result.info = co_await offMainThread(std::move(reading));
    co_return result;
}

QCoro::Task<bool> EngineProcess::isHealthy(std::chrono::milliseconds timeout)
{
    const HealthAnswer answer = co_await healthCheck(timeout);
    co_return answer.healthy;
}

QCoro::Task<std::optional<EngineHealth>> EngineProcess::healthInfo(std::chrono::milliseconds timeout)
{
    const HealthAnswer answer = co_await healthCheck(timeout);
    co_return answer.info;
}

QCoro::Task<bool> EngineProcess::answersFor(QString library)
{
    const HealthAnswer answer = co_await healthCheck(checkTimeout);
    if (!answer.healthy)
        co_return false;
    // An engine that is still going away may answer for its old library: that is not ours.
    co_return !libraryDiffers(answer.info ? answer.info->library : std::nullopt, library);
}

bool EngineProcess::libraryDiffers(const std::optional<QString> &reported, const QString &wanted)
{
    if (!reported || reported->isEmpty())
        return false;
    // cleanPath resolves "." and ".." textually, without following symbolic links.
    const auto normalised = [](const QString &path) { return QDir::cleanPath(QDir::current().absoluteFilePath(path)); };
    return normalised(*reported) != normalised(wanted);
}

// --- The executable ---

std::optional<QString> EngineProcess::findEngineExecutable() const
{
    const QString &resources = m_services.resourcesFolder;
    if (!resources.isEmpty()) {
        const QString shipped = QDir(resources).filePath(executableName);
        if (QFileInfo::exists(shipped))
            return shipped;
    }

    QStringList candidates{QStringLiteral("/usr/local/bin/korimbel"), QStringLiteral("/opt/homebrew/bin/korimbel"),
                           QDir::homePath() + QStringLiteral("/Source/go-workspace/bin/korimbel")};
    const QString goPath = qEnvironmentVariable("GOPATH");
    if (!goPath.isEmpty())
        candidates.append(goPath + QStringLiteral("/bin/korimbel"));
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return std::nullopt;
}

namespace {

// The hex digest prefix, or an empty text when the file can't be read.
QString hashPrefix(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return QString();
    return QString::fromLatin1(hash.result().toHex().left(16));
}

} // namespace

QCoro::Task<std::optional<QString>> EngineProcess::buildID(QString path)
{
    // The executable can be large; it is read and hashed on a worker thread.
    QFuture<QString> hashing = QtConcurrent::run(hashPrefix, path);
    const QString id = co_await hashing;
    if (id.isEmpty())
        co_return std::nullopt;
    co_return id;
}

QCoro::Task<std::optional<QString>> EngineProcess::localEngineBuildID() const
{
    const std::optional<QString> executable = findEngineExecutable();
    if (!executable)
        co_return std::nullopt;
    co_return co_await buildID(*executable);
}

QProcessEnvironment EngineProcess::engineEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString &resources = m_services.resourcesFolder;
    if (resources.isEmpty())
        return environment;
    const QDir folder(resources);
    const QString ortLibrary = folder.filePath(ortLibraryName);
    if (QFileInfo::exists(ortLibrary))
        environment.insert(QStringLiteral("KORIMBEL_ORT_LIB"), ortLibrary);
    const QString models = folder.filePath(QStringLiteral("models"));
    if (QFileInfo::exists(models + QStringLiteral("/yunet.onnx")))
        environment.insert(QStringLiteral("KORIMBEL_MODELS_DIR"), models);
    return environment;
}

QString EngineProcess::engineAddress() const
{
    const QString host = m_host.contains(u':') ? QStringLiteral("[%1]").arg(m_host) : m_host;
    return host + u':' + QString::number(m_port);
}

QStringList EngineProcess::engineArguments(const QString &library) const
{
    return {QStringLiteral("serve"), QStringLiteral("-addr"), engineAddress(), library};
}

// --- Own process ---

void EngineProcess::releaseOwnProcess()
{
    if (!m_process)
        return;
    const DetachedProcess process = *m_process;
    m_process.reset();
    m_servingLibrary.reset();
    process.terminate();
}

QCoro::Task<> EngineProcess::releaseOwnProcessAndWait()
{
    if (!m_process)
        co_return;
    const DetachedProcess process = *m_process;
    releaseOwnProcess();
    co_await waitForExit(process);
}

QCoro::Task<> EngineProcess::waitForExit(DetachedProcess process)
{
    const Turn turn = currentTurn();
    Clock &clock = m_services.clock;
    for (int i = 0; i < stopChecks && process.isRunning(); ++i)
        co_await clock.sleep(pollPause);
    if (!process.isRunning())
        co_return;
    // It ignored the termination request; a successor could not take the port.
    if (!turn.supervisorGone())
        log(QStringLiteral("own engine ignored the termination request, killing pid %1").arg(process.pid()));
    process.kill();
    for (int i = 0; i < stopChecks && process.isRunning(); ++i)
        co_await clock.sleep(pollPause);
}

// --- Supervision ---

// Every request to supervise (ensureRunning, restart, stop, and start on its own) takes a turn. A
// request suspends while it waits for an engine; when another request took a turn meanwhile, the
// older one is superseded: it launches, shuts down and records nothing any more, and answers false.
// The engine it may have launched before stays recorded for the newer request to keep or replace.
// The count outlives the supervisor, whose end supersedes every request still waiting (0 is no
// request's turn), so that none touches it afterwards.
EngineProcess::Turn EngineProcess::takeTurn()
{
    return Turn{m_latestTurn, ++*m_latestTurn};
}

EngineProcess::~EngineProcess()
{
    *m_latestTurn = 0;
}

QCoro::Task<bool> EngineProcess::start(QString library)
{
    return launch(std::move(library), takeTurn());
}

QCoro::Task<bool> EngineProcess::launch(QString library, Turn turn)
{
    // A newer request may have recorded its own engine while this one waited: that record stands.
    // (Looked at first: the caller may have waited.)
    const auto givenUp = [&] {
        if (!turn.supervisorGone())
            log(QStringLiteral("start for %1 given up: a newer request took over").arg(library));
        return false;
    };
    if (turn.superseded())
        co_return givenUp();
    if (!isLocal())
        co_return false;
    EngineClient::setLibrary(library);
    const std::optional<QString> executable = findEngineExecutable();
    if (!executable) {
        log(QStringLiteral("executable not found"));
        co_return false;
    }
    // A process recorded meanwhile would otherwise be forgotten while still running.
    co_await releaseOwnProcessAndWait();
    if (turn.superseded())
        co_return givenUp();

    const std::optional<DetachedProcess> launched =
        DetachedProcess::launch(*executable, engineArguments(library), engineEnvironment());
    if (!launched) {
        log(QStringLiteral("launch failed"));
        co_return false;
    }
    m_process = launched;
    m_servingLibrary = library;
    log(QStringLiteral("launched pid %1").arg(launched->pid()));
    emit processLaunched();

    for (int i = 0; i < startChecks; ++i) {
        // GCC 12 miscompiles co_await inside a condition: results go through named locals.
        const bool answers = co_await answersFor(library);
        if (turn.superseded())
            co_return false; // the newer request keeps or replaces what was launched here
        if (answers)
            co_return true;
        if (!launched->isRunning()) {
            if (m_process && m_process->pid() == launched->pid())
                releaseOwnProcess();
            log(QStringLiteral("pid %1 exited before answering").arg(launched->pid()));
            co_return false;
        }
        co_await m_services.clock.sleep(pollPause);
        if (turn.superseded())
            co_return false;
    }
    const bool answers = co_await answersFor(library);
    co_return answers && !turn.superseded();
}

QCoro::Task<bool> EngineProcess::ensureRunning(QString library)
{
    const Turn turn = takeTurn();
    // The link's writes from now on are made for this library. An engine on another machine names
    // its library by a path of that machine: its writes name none.
    EngineClient::setLibrary(isLocal() ? library : QString());
    // Nothing is launched, shut down or killed on another machine: it is only asked.
    if (!isLocal())
        co_return co_await isHealthy(checkTimeout);

    if (m_process) {
        if (m_process->isRunning() && m_servingLibrary && *m_servingLibrary == library)
            co_return co_await isHealthy(checkTimeout);
        co_await releaseOwnProcessAndWait();
        if (turn.supervisorGone())
            co_return false;
        co_return co_await launch(library, turn);
    }

    const bool healthy = co_await isHealthy(checkTimeout);
    if (turn.superseded())
        co_return false;
    if (!healthy)
        co_return co_await launch(library, turn);

    // An engine this application did not launch answers.
    bool buildDiffers = false;
    if (const std::optional<QString> executable = findEngineExecutable()) {
        const std::optional<QString> localBuild = co_await buildID(*executable);
        if (localBuild) {
            const std::optional<EngineHealth> info = co_await healthInfo(checkTimeout);
            buildDiffers = !info || !info->build || *info->build != *localBuild;
        }
    }
    const std::optional<EngineHealth> info = co_await healthInfo(checkTimeout);
    if (turn.superseded())
        co_return false;
    const bool libraryDiffers = EngineProcess::libraryDiffers(info ? info->library : std::nullopt, library);
    if (!buildDiffers && !libraryDiffers) {
        log(QStringLiteral("adopted the running engine"));
        co_return true;
    }

    log(QStringLiteral("replacing the running engine (%1)")
            .arg(buildDiffers ? QStringLiteral("other build") : QStringLiteral("other library")));
    const bool shutDown = co_await shutdownRemote();
    if (turn.superseded())
        co_return false;
    if (shutDown)
        co_return co_await launch(library, turn);
    const bool killed = co_await killPortListener();
    if (turn.superseded())
        co_return false;
    if (killed)
        co_return co_await launch(library, turn);
    log(QStringLiteral("the running engine could not be stopped; using it"));
    co_return true;
}

QCoro::Task<bool> EngineProcess::restart(QString library)
{
    const Turn turn = takeTurn();
    // An engine on another machine is neither shut down nor launched from here: nothing restarts.
    if (!isLocal()) {
        log(QStringLiteral("not restarting an engine on another host"));
        co_return false;
    }
    if (isOwnProcessRunning())
        co_await releaseOwnProcessAndWait();
    else
        co_await shutdownRemote();
    if (turn.supervisorGone())
        co_return false;
    co_return co_await launch(library, turn);
}

QCoro::Task<> EngineProcess::stop()
{
    const Turn turn = takeTurn();
    if (!isLocal()) {
        log(QStringLiteral("not stopping an engine on another host"));
        co_return;
    }
    if (isOwnProcessRunning()) {
        co_await releaseOwnProcessAndWait();
        co_return;
    }
    const bool stopped = co_await shutdownRemote();
    // An engine started for a newer request meanwhile is not this stop's to kill.
    if (!stopped && !turn.superseded())
        co_await killPortListener();
}

bool EngineProcess::outlivesApplication() const
{
    const QString key = QStringLiteral("keepEngineOnQuit");
    const bool keep = m_services.defaults.value(key).isValid() ? m_services.defaults.boolValue(key) : true;
    return keep || !m_process;
}

void EngineProcess::applicationWillTerminate()
{
    if (outlivesApplication())
        return;
    log(QStringLiteral("terminating the own engine at quit"));
    releaseOwnProcess();
}

QCoro::Task<bool> EngineProcess::shutdownRemote()
{
    if (!isLocal())
        co_return false;
    const QUrl url = endpoint(QStringLiteral("/api/shutdown"));
    if (url.isEmpty())
        co_return false;
    const Turn turn = currentTurn();
    {
        QNetworkRequest request = EngineClient::engineRequest(url);
        request.setTransferTimeout(int(shutdownTimeout.count()));
        // A write like any other: a repeat of it is answered, and the engine stops once.
        request.setRawHeader(EngineClient::idempotencyKeyHeader, EngineClient::newIdempotencyKey());
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
            EngineClient::network().sendCustomRequest(request, "POST"), [](QNetworkReply *r) { r->deleteLater(); });
        co_await reply.get();
    }
    for (int i = 0; i < stopChecks && !turn.supervisorGone(); ++i) {
        const bool healthy = co_await isHealthy(checkTimeout);
        if (!healthy)
            co_return true;
        if (turn.supervisorGone())
            break;
        co_await m_services.clock.sleep(pollPause);
    }
    co_return false;
}

QCoro::Task<bool> EngineProcess::killPortListener()
{
    if (!isLocal())
        co_return false;
    const Turn turn = currentTurn();
    const QList<qint32> pids = co_await listeningPIDs();
    for (const qint32 pid : pids) {
        if (turn.supervisorGone())
            co_return false;
        log(QStringLiteral("killing pid %1 listening on port %2").arg(pid).arg(m_port));
        // Arguments are built before the co_await: GCC 12 miscompiles brace lists inside it.
        const QStringList arguments{QStringLiteral("-9"), QString::number(pid)};
        co_await m_services.tools.run(QStringLiteral("/bin/kill"), arguments);
    }
    for (int i = 0; i < stopChecks && !turn.supervisorGone(); ++i) {
        const bool healthy = co_await isHealthy(checkTimeout);
        if (!healthy)
            co_return true;
        if (turn.supervisorGone())
            break;
        co_await m_services.clock.sleep(pollPause);
    }
    if (turn.supervisorGone())
        co_return false;
    const bool stillHealthy = co_await isHealthy(checkTimeout);
    co_return !stillHealthy;
}

QList<qint32> EngineProcess::parsePIDs(const QString &listing)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    QList<qint32> pids;
    for (const QString &line : splitLines(listing)) {
        if (!whole.match(line).hasMatch())
            continue;
        bool ok = false;
        const qint32 pid = line.toInt(&ok);
        if (ok)
            pids.append(pid);
    }
    return pids;
}

QString EngineProcess::listingTool()
{
    const QString tool = QStringLiteral("/usr/sbin/lsof");
    const QString fallback = QStringLiteral("/usr/bin/lsof");
    if (!QFileInfo(tool).isExecutable() && QFileInfo(fallback).isExecutable())
        return fallback;
    return tool;
}

QCoro::Task<QList<qint32>> EngineProcess::listeningPIDs()
{
    const QString tool = listingTool();
    const QStringList arguments{QStringLiteral("-ti"), QStringLiteral("tcp:%1").arg(m_port), QStringLiteral("-sTCP:LISTEN")};
    const Turn turn = currentTurn();
    const QString listing = co_await m_services.tools.run(tool, arguments);
    QList<qint32> engines;
    for (const qint32 pid : parsePIDs(listing)) {
        if (turn.supervisorGone())
            break;
        const bool engine = co_await isEnginePID(pid);
        if (engine)
            engines.append(pid);
    }
    co_return engines;
}

QCoro::Task<bool> EngineProcess::isEnginePID(qint32 pid)
{
    // Zero and negative ids name process groups, 1 is init; this process is never the engine.
    if (pid <= 1 || pid == QCoreApplication::applicationPid())
        co_return false;
    const QStringList arguments{QStringLiteral("-p"), QString::number(pid), QStringLiteral("-o"), QStringLiteral("uid="),
                                QStringLiteral("-o"), QStringLiteral("comm=")};
    const QString output = co_await m_services.tools.run(QStringLiteral("/bin/ps"), arguments);
    // "<uid> <command>": only an engine of this user may be signalled.
    const QString line = output.trimmed();
    const qsizetype gap = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
    if (gap < 0)
        co_return false;
    bool ok = false;
    const uint uid = line.left(gap).toUInt(&ok);
    if (!ok || uid != uint(::getuid()))
        co_return false;
    const QString command = line.mid(gap).trimmed().toLower();
    co_return command.contains(u"korimbel") || command.contains(u"morvanthel");
}

#include "moc_EngineProcess.cpp"
