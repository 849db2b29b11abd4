/*
 * Posts one bug report as JSON and turns whatever comes back into a sent flag and a sentence for
 * the user. sendBugReport first has reportURL check the address, then awaits the reply and reads
 * its body with BugReportReply::fromJson. The server's own sentence is preferred; the fixed texts
 * below stand in when there is none or when the exchange itself failed.
 */
#include "views/settings/BugReportService.h"

#include "core/AppVersion.h"
#include "core/MakerServices.h"
#include "engine/EngineClient.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QUrl>
#include <QCoroNetworkReply>

namespace {

const QString unreachableText = QStringLiteral("Couldn't reach the server.");
const QString transferFailedText = QStringLiteral("Couldn't send the report. Check your connection and try again.");
const QString refusedText = QStringLiteral("Couldn't send the report. Please try again.");
const QString thanksText = QStringLiteral("Thanks! Your report was sent.");

} // namespace

// Types are checked strictly: {"ok": 1, "message": "x"} gives none, because 1 is not a JSON bool.
// Additional fields are ignored.
std::optional<BugReportReply> BugReportReply::fromJson(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue ok = object.value(QLatin1String("ok"));
    const QJsonValue message = object.value(QLatin1String("message"));
    if (!ok.isBool() || !message.isString())
        return std::nullopt;
    return BugReportReply{ok.toBool(), message.toString()};
}

// The path is appended as plain text, so the base should not end in a slash. Strict parsing makes
// a malformed address invalid instead of repairing it.
std::optional<QUrl> BugReportService::reportURL(const QString &baseAddress)
{
    const QUrl url(baseAddress + QStringLiteral("/api/bug-report"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // QUrl lower-cases scheme and host, so plain comparisons are enough here and below. A host
    // that is no IP literal gives a null QHostAddress, which is not loopback.
    if (url.scheme() == u"https")
        return url;
    // Plain http only to this machine: a report leaves it with the user's text.
    if (url.scheme() == u"http" && (url.host() == u"localhost" || QHostAddress(url.host()).isLoopback()))
        return url;
    return std::nullopt;
}

// The strings are taken by value because they must live in the coroutine's frame; references to a
// caller's temporaries could dangle once it suspends.
QCoro::Task<BugReportOutcome> sendBugReport(QString message, QString email, QString context, QString baseAddress,
                                            std::chrono::milliseconds timeout)
{
    const QString base = baseAddress.isEmpty() ? MakerServices::bugReportBaseAddress() : baseAddress;
    const std::optional<QUrl> url = BugReportService::reportURL(base);
    if (!url)
        co_return BugReportOutcome{false, unreachableText};

    QNetworkRequest request(*url);
    // Limits the time without progress, not the whole transfer; the default 60 s is passed as
    // 60000.
    request.setTransferTimeout(int(timeout.count()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // One report, however often Qt sends it.
    request.setRawHeader(EngineClient::idempotencyKeyHeader, EngineClient::newIdempotencyKey());
    const QJsonObject body{{QStringLiteral("message"), message},
                           {QStringLiteral("email"), email},
                           {QStringLiteral("context"), context},
                           {QStringLiteral("app_version"), appVersionString()},
                           {QStringLiteral("os"), QSysInfo::prettyProductName()}};
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkReply *reply = EngineClient::network().post(request, payload);
    co_await reply;
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();

    // A reply without an HTTP status never reached the service (HTTP errors keep their body); one
    // cut off is not known to have been taken.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (EngineClient::transferFailed(*reply))
        co_return BugReportOutcome{false, transferFailedText};
    const std::optional<BugReportReply> answer = BugReportReply::fromJson(reply->readAll());
    // A 200 with an unreadable body counts as not sent. A missing status converts to 0 and so
    // fails too.
    const bool sent = status.toInt() == 200 && answer && answer->ok;
    QString text = sent ? thanksText : refusedText;
    // Replaces the fixed text for success and refusal alike: a 429 with ok false and "Slow down"
    // shows "Slow down", with the flag false.
    if (answer && !answer->message.isEmpty())
        text = answer->message;
    co_return BugReportOutcome{sent, text};
}
