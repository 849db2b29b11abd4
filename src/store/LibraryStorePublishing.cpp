/*
 * Sends chosen photos to a publishing service as a web gallery and hands back the finished job's
 * result. The service address comes from the stored setting, then the environment, then the
 * built-in value, and has to pass the address check before the engine receives it together with
 * the token. The engine does the work as a job: it is started, followed to its end, then read once
 * more for its error or result. A library ticket taken at the start is checked again after the
 * waits in between.
 */
#include "store/LibraryStore.h"

#include "core/Defaults.h"
#include "core/MakerServices.h"
#include "engine/EngineClient.h"
#include "engine/Keychain.h"

#include <QHostAddress>
#include <QUrl>

QString LibraryStore::publishServerURL(const Defaults &defaults)
{
    const QString stored = defaults.stringValue(QStringLiteral("publishServerURL"));
    if (!stored.isEmpty())
        return stored; // as the user typed it, blanks and all
    return defaultPublishServerURL();
}

// An unset variable reads as an empty string, so unset and set-but-empty both fall through to the
// built-in address.
QString LibraryStore::defaultPublishServerURL()
{
    const QString fromEnvironment = qEnvironmentVariable("KORIMBEL_PUBLISH_URL");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return MakerServices::builtInPublishServerURL();
}

bool LibraryStore::isAcceptedPublishServerURL(const QString &address)
{
    // The token travels to this address: in the clear only to a service on this machine.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // An address such as https:/gallery can parse as valid and still name no host; the scheme test
    // below would accept it.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    if (scheme != u"http")
        return false;
    const QString host = url.host();
    return host.compare(u"localhost", Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

// An empty optional stands for a refusal, a failure or a change of library alike; the reason,
// where there is one to tell, goes to the message board instead.
QCoro::Task<std::optional<QString>> LibraryStore::publish(QList<qint64> fileIDs, QString subdomain, QString title,
                                                          bool includeOriginals, QString password, bool watermark,
                                                          QString watermarkText)
{
    // The photo ids are the library's open now: after a wait in which another library opened they
    // would publish unrelated photos of that one, so nothing more is sent or reported.
    const LibraryTicket ticket = libraryTicket();
    const QString serverURL = publishServerURL(defaults());
    std::optional<QString> token;
    try {
        const Keychain keychain = m_services.keychain ? Keychain(m_services.keychain) : Keychain();
        token = co_await keychain.get(Keychain::publishToken);
    } catch (const std::exception &) {
        token.reset(); // an unreadable keyring is no token; the engine or the service decides
    }
    if (ticket.superseded())
        co_return std::nullopt;
    if (serverURL.isEmpty()) {
        report(MessageBoard::Action::publish,
               QStringLiteral("No publish service is configured yet (set it in Settings)."));
        co_return std::nullopt;
    }
    if (!isAcceptedPublishServerURL(serverURL)) {
        report(MessageBoard::Action::publish,
               QStringLiteral("Publish failed: the publishing service address must start with https://"));
        co_return std::nullopt;
    }
    if (fileIDs.isEmpty()) {
        report(MessageBoard::Action::publish, QStringLiteral("Nothing to publish."));
        co_return std::nullopt;
    }

    EngineClient::WebPublish gallery;
    gallery.fileIDs = std::move(fileIDs);
    gallery.subdomain = std::move(subdomain);
    gallery.title = std::move(title);
    gallery.includeOriginals = includeOriginals;
    gallery.password = std::move(password);
    gallery.watermark = watermark;
    gallery.watermarkText = std::move(watermarkText);
    gallery.serverURL = serverURL;
    gallery.publishToken = token.value_or(QString());

    Job job;
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        job = co_await engine.webPublish(std::move(gallery));
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return std::nullopt;
    if (failure) {
        report(MessageBoard::Action::publish, QStringLiteral("Publish failed: ") + *failure);
        co_return std::nullopt;
    }

    const std::optional<qint64> focus = job.id;
    co_await followJobs(focus, MessageBoard::Action::publish);
    if (ticket.superseded())
        co_return std::nullopt;
    // The job returned by webPublish dates from its start, so the outcome is read afresh once
    // following it has ended.
    Job ended;
    try {
        const EngineClient engine = client();
        ended = co_await engine.job(job.id);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    if (ticket.superseded())
        co_return std::nullopt;
    // An empty error text counts as no error, and the result is returned.
    if (ended.error && !ended.error->isEmpty()) {
        report(MessageBoard::Action::publish, QStringLiteral("Publish failed: ") + *ended.error);
        co_return std::nullopt;
    }
    co_return ended.result;
}
