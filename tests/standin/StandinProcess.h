#pragma once

// Runs the built stand-in engine as a child process for integration tests, and speaks
// plain HTTP to it synchronously.

#include "support/HangGuard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace standin {

inline QString executable()
{
    return qEnvironmentVariable("KORIMBEL_BIN_DIR") + QStringLiteral("/korimbel");
}

// A port nothing listened on a moment ago: for a test that needs one nothing answers on. An engine
// is never started on one (another process can take it first): port 0 lets the engine choose.
inline quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

struct HttpResult
{
    int status = -1; // -1: no HTTP answer at all
    QByteArray body;
    QByteArray contentType;

    QJsonValue json() const
    {
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        if (doc.isObject())
            return doc.object();
        if (doc.isArray())
            return doc.array();
        return {};
    }
    QJsonObject object() const { return json().toObject(); }
    QJsonArray array() const { return json().toArray(); }
};

class StandinProcess
{
public:
    StandinProcess(QString library, QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
        : m_library(std::move(library))
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        m_process.setReadChannel(QProcess::StandardError);
    }
    ~StandinProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(testing::hangGuardMs);
        }
    }

    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    // A program (and its arguments) that runs the engine's command line, e.g. in a mount namespace;
    // empty: the engine is run as it is.
    QStringList launcher;

    QString authority() const
    {
        const QString h = host.contains(u':') ? u'[' + host + u']' : host;
        return h + u':' + QString::number(port);
    }
    QUrl url(const QString &path, const QUrlQuery &query = {}) const
    {
        QUrl u(QStringLiteral("http://") + authority() + u'/' + path);
        if (!query.isEmpty())
            u.setQuery(query);
        return u;
    }

    // Launches and waits until "/healthz" answers; false when it exits or never answers. With port
    // 0 the engine listens on a free port of the system's choosing and says which on its error
    // output: no port is picked in advance that another test's engine or an outgoing connection
    // could take before the engine listens. A later start uses the port taken.
    bool start(int timeoutMs = testing::hangGuardMs)
    {
        const bool choose = port == 0;
        const bool answered = launch(timeoutMs);
        if (!answered && choose)
            port = 0;
        return answered;
    }

    // Polite shutdown through the API; true when the process exited with code 0.
    bool shutdown()
    {
        request("POST", QStringLiteral("api/shutdown"));
        return waitForExit() && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(testing::hangGuardMs);
    }
    bool waitForExit(int timeoutMs = testing::hangGuardMs)
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        return m_process.waitForFinished(timeoutMs);
    }
    QProcess &process() { return m_process; }
    // The library's folder, as the engine reports it.
    QString libraryFolder() const { return servedLibrary(); }
    // What the engine said on its error output so far (its log).
    QByteArray output() const
    {
        m_output += const_cast<QProcess &>(m_process).readAllStandardError();
        return m_output;
    }

    HttpResult request(const QByteArray &method, const QString &path, const QUrlQuery &query = {},
                       const QByteArray &body = {}, int timeoutMs = 30000,
                       const QList<QPair<QByteArray, QByteArray>> &headers = {}) const
    {
        QNetworkRequest req(url(path, query));
        req.setTransferTimeout(timeoutMs);
        if (!body.isNull())
            req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        for (const auto &[name, value] : headers)
            req.setRawHeader(name, value);
        std::unique_ptr<QNetworkReply> reply(network().sendCustomRequest(req, method, body));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        HttpResult result;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            result.status = status.toInt();
        result.body = reply->readAll();
        result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        return result;
    }
    HttpResult get(const QString &path, const QUrlQuery &query = {}) const { return request("GET", path, query); }
    HttpResult send(const QByteArray &method, const QString &path, const QJsonObject &body) const
    {
        return request(method, path, {}, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

private:
    bool launch(int timeoutMs)
    {
        const QStringList command{executable(), QStringLiteral("serve"), QStringLiteral("-addr"), authority(), m_library};
        if (launcher.isEmpty())
            m_process.start(command.first(), command.mid(1));
        else
            m_process.start(launcher.first(), launcher.mid(1) + command);
        if (!m_process.waitForStarted(testing::hangGuardMs)) {
            qWarning("stand-in %s did not start: %s", qPrintable(executable()), qPrintable(m_process.errorString()));
            return false;
        }
        QByteArray said; // the error output read while looking for the port
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            // "korimbel: serving LIBRARY on HOST port N"
            while (port == 0 && m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                said += line + '\n';
                m_output += line + '\n';
                if (const qsizetype at = line.lastIndexOf(" port "); line.startsWith("korimbel: serving ") && at > 0)
                    port = quint16(line.mid(at + 6).toUInt());
            }
            if (m_process.state() == QProcess::NotRunning) {
                // What the engine said on its way out, for the test's log.
                said += m_process.readAllStandardError();
                qWarning("stand-in for %s on %s ended (%s, code %d): %s", qPrintable(m_library), qPrintable(authority()),
                         m_process.exitStatus() == QProcess::NormalExit ? "exited" : "crashed", m_process.exitCode(),
                         said.right(4000).constData());
                return false;
            }
            // Only this engine counts: another test's engine may have taken the port first, and
            // answers until this one gives up on it.
            if (port != 0) {
                const HttpResult health = request("GET", QStringLiteral("healthz"), {}, {}, 1000);
                if (health.status == 200 && health.object().value(QStringLiteral("library")).toString() == servedLibrary())
                    return true;
            }
            QTest::qWait(50);
        }
        return false;
    }

    // The library as the engine reports it.
    QString servedLibrary() const { return QDir::cleanPath(QFileInfo(m_library).absoluteFilePath()); }

    static QNetworkAccessManager &network()
    {
        static QNetworkAccessManager *manager = new QNetworkAccessManager(QCoreApplication::instance());
        return *manager;
    }

    QString m_library;
    QProcess m_process;
    mutable QByteArray m_output;
};

inline QUrlQuery query(std::initializer_list<std::pair<QString, QString>> items)
{
    QUrlQuery q;
    for (const auto &[name, value] : items)
        q.addQueryItem(name, QString::fromUtf8(QUrl::toPercentEncoding(value)));
    return q;
}

} // namespace standin

namespace standin {

// Polls one job until it has ended; returns its last JSON (empty when it never ended).
inline QJsonObject waitForJob(const StandinProcess &engine, qint64 id, int timeoutMs = testing::hangGuardMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QJsonObject job = engine.get(QStringLiteral("api/jobs/%1").arg(id)).object();
        const QString state = job.value(QStringLiteral("state")).toString();
        if (state == u"done" || state == u"failed" || state == u"cancelled")
            return job;
        QTest::qWait(50);
    }
    return {};
}

// The id of the first collection the engine lists under the name; 0 when it lists none.
inline qint64 collectionIdNamed(const StandinProcess &engine, const QString &name)
{
    for (const QJsonValue &c : engine.get(QStringLiteral("api/collections")).object().value(QStringLiteral("collections")).toArray()) {
        if (c.toObject().value(QStringLiteral("name")).toString() == name)
            return c.toObject().value(QStringLiteral("id")).toInteger();
    }
    return 0;
}

// The files and folders a job names as not read, in order.
inline QStringList namedUnreadable(const QJsonObject &job)
{
    QStringList names;
    for (const QJsonValue &value : job.value(QStringLiteral("unreadable")).toArray())
        names.append(value.toString());
    names.sort();
    return names;
}

// Starts a folder import and waits for it; returns the finished job.
inline QJsonObject importFolder(const StandinProcess &engine, const QString &folder, QJsonObject extra = {})
{
    extra.insert(QStringLiteral("path"), folder);
    extra.insert(QStringLiteral("purpose"), QStringLiteral("analyze"));
    const HttpResult started = engine.send("POST", QStringLiteral("api/sources"), extra);
    if (started.status != 200)
        return {};
    return waitForJob(engine, started.object().value(QStringLiteral("id")).toInteger());
}

} // namespace standin
