#pragma once

// The real stand-in engine as a child process for the benchmarks: started on a free port for one
// library, driven with plain blocking requests, asked to shut down at the end.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <QUrlQuery>

#include <cstdio>
#include <functional>
#include <memory>

#include <unistd.h>

namespace bench {

struct Reply
{
    int status = -1;
    QByteArray body;
    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
};

class Engine
{
public:
    // `program`: another build's engine to run (a baseline); the one beside the benchmark by default.
    Engine(const QString &library, const QString &program = {})
        : m_library(library), m_program(program.isEmpty() ? QCoreApplication::applicationDirPath() + "/korimbel" : program)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
    }
    ~Engine()
    {
        if (m_process.state() != QProcess::NotRunning) {
            request("POST", "api/shutdown");
            if (!m_process.waitForFinished(5000))
                m_process.kill();
        }
    }
    bool start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(m_program, {"serve", "-addr", QStringLiteral("127.0.0.1:%1").arg(m_port), m_library});
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            if (request("GET", "healthz").status == 200)
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    Reply request(const QByteArray &method, const QString &path, const QUrlQuery &query = {}, const QJsonObject *body = nullptr,
                  const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QUrl url(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path));
        url.setQuery(query);
        QNetworkRequest req(url);
        req.setTransferTimeout(120000);
        for (const auto &[name, value] : headers)
            req.setRawHeader(name, value);
        QByteArray data;
        if (body) {
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            data = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        }
        std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(req, method, data));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Reply result;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        result.status = status.isValid() ? status.toInt() : -1;
        result.body = reply->readAll();
        return result;
    }
    // Sends every request at once and waits for all of them (the application also asks for many thumbnails together).
    int fetchAll(const QList<QUrl> &urls)
    {
        int ok = 0;
        int pending = int(urls.size());
        QEventLoop loop;
        QList<QNetworkReply *> replies;
        for (const QUrl &url : urls) {
            QNetworkReply *reply = m_network.get(QNetworkRequest(url));
            replies << reply;
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
                ok += reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 ? 1 : 0;
                if (--pending == 0)
                    loop.quit();
            });
        }
        if (pending > 0)
            loop.exec();
        qDeleteAll(replies);
        return ok;
    }
    // CPU time the engine's main thread (which serves every request) has used, in milliseconds: on
    // a busy machine the wall time of a request also counts the time the engine waited for a core.
    double serviceCpuMs() const
    {
        QFile stat(QStringLiteral("/proc/%1/task/%1/schedstat").arg(m_process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        return stat.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    // CPU time the whole engine has used, all threads, user and system, in milliseconds: the work
    // done, which a busy machine stretches less than the wall time.
    double cpuMs() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }
    qint64 processId() const { return m_process.processId(); }
    quint16 port() const { return m_port; }
    QUrl url(const QString &path, const QUrlQuery &query = {}) const
    {
        QUrl u(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path));
        u.setQuery(query);
        return u;
    }
    // The job once it is no longer queued or running, asked every `pollMs`.
    QJsonObject finishedJob(qint64 id, unsigned long pollMs = 20)
    {
        for (;;) {
            const QJsonObject job = request("GET", QStringLiteral("api/jobs/%1").arg(id)).object();
            const QString state = job.value("state").toString();
            if (state != u"queued" && state != u"running")
                return job;
            QThread::msleep(pollMs);
        }
    }
    // Imports a folder; returns the seconds it took, or -1.
    double import(const QString &folder, int *count)
    {
        const QJsonObject body{{"path", folder}, {"purpose", "analyze"}};
        QElapsedTimer timer;
        timer.start();
        const qint64 id = request("POST", "api/sources", {}, &body).object().value("id").toInteger();
        const QJsonObject job = finishedJob(id);
        const QString state = job.value("state").toString();
        if (state != u"done") {
            std::fprintf(stderr, "import %s: %s\n", qPrintable(state), qPrintable(job.value("error").toString()));
            return -1;
        }
        *count = job.value("total").toInt();
        return timer.elapsed() / 1000.0;
    }

private:
    QString m_library;
    QString m_program;
    quint16 m_port = 0;
    QProcess m_process;
    QNetworkAccessManager m_network;
};

// One request's answer and its time, with the times of the probes asked while it ran.
struct Probed
{
    int status = 0;
    QByteArray body;
    double ms = 0;
    QList<double> probeMs;
    int probesFailed = 0; // probes that did not answer 200
};

// Sends the request and, until it has answered, asks `nextProbe()` again and again, each probe as
// soon as the last one answered: how long the engine keeps others waiting while it works.
inline Probed whileProbing(const Engine &engine, const QByteArray &method, const QString &path, const QByteArray &body,
                           const std::function<QUrl()> &nextProbe)
{
    QNetworkAccessManager network;
    QNetworkRequest request(engine.url(path));
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setTransferTimeout(600000);
    Probed probed;
    QEventLoop loop;
    QElapsedTimer total;
    total.start();
    const std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
    bool asking = false;
    std::function<void()> ask = [&] {
        asking = true;
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        QNetworkReply *probe = network.get(QNetworkRequest(nextProbe()));
        QObject::connect(probe, &QNetworkReply::finished, &loop, [&, probe, timer] {
            probed.probeMs << double(timer->nsecsElapsed()) / 1e6;
            if (probe->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
                ++probed.probesFailed;
            probe->deleteLater();
            asking = false;
            if (!reply->isFinished())
                ask();
            else
                loop.quit();
        });
    };
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, [&] {
        probed.ms = double(total.nsecsElapsed()) / 1e6;
        if (!asking)
            loop.quit();
    });
    ask();
    loop.exec();
    probed.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    probed.body = reply->readAll();
    return probed;
}

inline QList<qint64> imageIds(Engine &engine)
{
    QList<qint64> ids;
    const QJsonArray images = engine.request("GET", "api/images", QUrlQuery("order=name")).object().value("images").toArray();
    for (const QJsonValue &image : images)
        ids << image.toObject().value("id").toInteger();
    return ids;
}

} // namespace bench
