/*
 * Carries requests to the engine over HTTP. get() and send() build the URL and pass it to
 * perform(), which calls attempt() for each single transfer and repeats it while a whole answer
 * may still come. What marks a write is its idempotency key, and the same key goes with each
 * repeat. An HTTP error status is returned as a reply, for checkReply() or checked() to judge; a
 * transfer that failed throws TransferError. The network manager, the resend bound and the library
 * tag are shared by the whole process.
 */
#include "engine/EngineClient.h"

#include "engine/EngineAbsence.h"
#include "engine/TransferThread.h"

#include "core/LibraryTag.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>

#include <atomic>
#include <memory>
#include <utility>

namespace {

// Bodies from this size on are joined from their pieces off the UI thread.
constexpr qsizetype largeBodySize = 1 << 20;

} // namespace

EngineClient::EngineClient(QUrl baseURL) : m_baseURL(std::move(baseURL)) {}

QUrl EngineClient::url(const QString &path, const QueryItems &query) const
{
    QString text = m_baseURL.toString(QUrl::FullyEncoded);
    if (!text.endsWith(u'/'))
        text.append(u'/');
    text.append(path);
    if (!query.isEmpty()) {
        text.append(u'?');
        text.append(query.encoded());
    }
    return QUrl(text, QUrl::StrictMode);
}

QString EngineClient::segment(const QString &value)
{
    // URLs normalise "%2E" back to ".", so a segment that is only dots (or nothing) would change the
    // path whatever its encoding; it is refused before anything is sent.
    if (value.isEmpty() || value == u"." || value == u"..")
        throw EncodeError(QStringLiteral("The request couldn't be written: \"%1\" is not a valid name.").arg(value));
    // A slash is encoded too, so "a/b" becomes "a%2Fb" and stays one path segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

namespace {

// Made at the first network() call, without a lock. A QNetworkAccessManager may be used only on
// the thread it lives on, so network() and releaseNetwork() belong to that one thread.
QNetworkAccessManager *sharedNetwork = nullptr;

} // namespace

QNetworkAccessManager &EngineClient::network()
{
    if (!sharedNetwork) {
        sharedNetwork = new QNetworkAccessManager();
        sharedNetwork->setTransferTimeout(int(requestTimeout.count()));
        // attempt() owns its reply and arranges the deletion itself; with automatic deletion on,
        // the reply could vanish under it.
        sharedNetwork->setAutoDeleteReplies(false);
    }
    return *sharedNetwork;
}

void EngineClient::releaseNetwork()
{
    delete sharedNetwork;
    // Without the null, a later network() call would hand out the deleted manager instead of
    // making a new one.
    sharedNetwork = nullptr;
    TransferThread::release();
}

void EngineClient::readOffMainThread(const QUrl &url, std::function<void(std::optional<EngineReply>, const QString &)> take)
{
    TransferThread::get(engineRequest(url), std::move(take), TransferThread::Lane::documents, TransferThread::Repeats::untilAnswered);
}

QByteArray EngineClient::newIdempotencyKey()
{
    // The header's value is a Structured Field string: in double quotes.
    return '"' + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '"';
}

bool EngineClient::transferFailed(const QNetworkReply &reply)
{
    // Without a status no response head came in, so there is no answer, whatever the error code
    // says.
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return true;
    // This separates an unwelcome answer from a broken transfer: a complete 404 gives
    // ContentNotFoundError and counts as delivered, while a timeout after the head of a 200 falls
    // to the default and counts as failed.
    switch (reply.error()) {
    case QNetworkReply::NoError:
    // What Qt sets for an HTTP status of 400 or more once the whole body is in.
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return false;
    default:
        // The connection closed, timed out or was aborted before the body was whole.
        return true;
    }
}

QNetworkRequest EngineClient::engineRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // Qt 6 follows redirects by default; with the manual policy a 3xx status reaches the caller as
    // the reply.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

QCoro::Task<EngineReply> EngineClient::get(const QString &path, const QueryItems &query) const
{
    // The second empty argument is the key: without one, attempt() treats the request as a read
    // and sends a plain GET.
    return perform("GET", url(path, query), std::nullopt, std::nullopt);
}

QCoro::Task<EngineReply> EngineClient::send(const QByteArray &method, const QString &path, const QueryItems &query,
                                            const std::optional<QByteArray> &body, std::chrono::milliseconds timeout) const
{
    // One key for the write, whatever the number of tries: each repeat is the same request.
    return perform(method, url(path, query), body, m_writeKey.value_or(newWriteKey()), timeout);
}

QCoro::Task<EngineReply> EngineClient::send(const QByteArray &method, const QString &path, const QueryItems &query,
                                            const QJsonObject &body) const
{
    // The body is serialised once, before the first try, so repeats under the same key carry the
    // same bytes.
    return perform(method, url(path, query), wire::serialize(body), m_writeKey.value_or(newWriteKey()));
}

EngineClient EngineClient::withWriteKey(QByteArray key) const
{
    // Only the copy is pinned: all its writes carry this key, while the original goes on making a
    // new one for each write.
    EngineClient pinned = *this;
    pinned.m_writeKey = std::move(key);
    return pinned;
}

namespace {

// Milliseconds; below 0 until read (the transfer thread reads it too).
std::atomic<qint64> chosenResendBound{-1};
// Empty while no library is set. Unlike the bound above it is not atomic, so setLibrary() and
// newWriteKey() must not run on different threads at once.
QByteArray currentLibraryTag;

QString unansweredText(const QString &failure, bool write, int tries)
{
    // For a write with failure "Connection closed" after 3 tries: "Connection closed (sent 3
    // times, no answer came whole): the change may have been applied".
    QString text = failure;
    if (tries > 1)
        text += QStringLiteral(" (sent %1 times, no answer came whole)").arg(tries);
    if (write)
        text += QStringLiteral(": the change may have been applied");
    return text;
}

} // namespace

bool EngineClient::mayHaveReachedEngine(const QNetworkReply &reply)
{
    // With these two errors no connection was made, so the engine can't have seen the request; any
    // other failure leaves that open.
    return reply.error() != QNetworkReply::ConnectionRefusedError && reply.error() != QNetworkReply::HostNotFoundError;
}

bool EngineClient::answerMayComeOnRepeat(const QNetworkReply &reply)
{
    // A refused connection is listed although it never reached the engine. perform() repeats it
    // only if an earlier try got through, as when the engine goes down in the middle of a request
    // and refuses the next one while it restarts.
    switch (reply.error()) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer timeout
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

std::chrono::milliseconds EngineClient::resendBound()
{
    if (chosenResendBound.load() < 0) {
        bool given = false;
        const int fromEnvironment = qEnvironmentVariableIntValue("KORIMBEL_ENGINE_RESEND_MS", &given);
        // A missing, unreadable or negative setting gives the default bound; 0 is accepted.
        chosenResendBound.store(given && fromEnvironment >= 0 ? fromEnvironment : qint64(defaultResendBound.count()));
    }
    return std::chrono::milliseconds(chosenResendBound.load());
}

void EngineClient::setResendBound(std::chrono::milliseconds bound)
{
    // A negative bound equals the "not yet read" mark, so the next resendBound() would go back to
    // the environment.
    chosenResendBound.store(bound.count());
}

QByteArray EngineClient::newWriteKey()
{
    if (currentLibraryTag.isEmpty())
        return newIdempotencyKey();
    const QByteArray key = newIdempotencyKey();
    // The closing quote is cut off and put back after the tag, so the tag stays inside the quoted
    // string: "<uuid>;library=<tag>".
    return key.chopped(1) + LibraryTag::separator + currentLibraryTag + '"';
}

void EngineClient::setLibrary(const QString &library)
{
    currentLibraryTag = library.isEmpty() ? QByteArray() : LibraryTag::of(library);
}

// The arguments are taken by value because the coroutine needs them after it suspends, when a
// caller's temporaries may be gone.
QCoro::Task<EngineReply> EngineClient::perform(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                               std::optional<QByteArray> key, std::chrono::milliseconds timeout)
{
    // A caller that cannot wait long (at quit) bounds the resends as well.
    const std::chrono::milliseconds bound = std::min(resendBound(), timeout);
    QElapsedTimer sinceFailure;
    std::chrono::milliseconds pause = firstResendPause;
    bool reached = false;
    for (int tries = 1;; ++tries) {
        Attempt tried = co_await attempt(method, url, body, key, timeout);
        if (tried.reply)
            co_return std::move(*tried.reply);
        // Once true it stays true: a later refusal does not undo that an earlier try may have been
        // carried out.
        reached = reached || tried.reachedEngine;
        // The clock starts at the first failure, so the time the first try took does not count.
        // With a bound of 5000 ms and 4000 ms gone, a pause of 800 ms still fits (4800), but one
        // of 1600 ms ends the tries (5600).
        if (!sinceFailure.isValid())
            sinceFailure.start();
        // Only while the outcome is unknown: a request that never reached the engine failed plainly.
        const bool again = tried.worthRepeating && reached && sinceFailure.elapsed() + pause.count() <= bound.count();
        // A write whose answer did not come whole says it may have been applied.
        if (!again)
            throw TransferError(unansweredText(tried.failure, key.has_value() && reached && tried.worthRepeating, tries),
                                reached);
        co_await QCoro::sleepFor(pause);
        pause = std::min(2 * pause, longestResendPause);
    }
}

QCoro::Task<EngineClient::Attempt> EngineClient::attempt(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                                         std::optional<QByteArray> key, std::chrono::milliseconds timeout)
{
    QNetworkRequest request = engineRequest(url);
    if (key) {
        // A write takes the caller's time limit; a read keeps the one set on the manager in
        // network().
        request.setTransferTimeout(int(timeout.count()));
        request.setRawHeader(idempotencyKeyHeader, *key);
        if (body)
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    QNetworkReply *raw = nullptr;
    if (!key)
        raw = network().get(request);
    else if (body)
        raw = network().sendCustomRequest(request, method, *body);
    else
        raw = network().sendCustomRequest(request, method);
    // The coroutine can resume from within the reply's own finished signal, where deleting the
    // reply directly is not allowed; deleteLater() waits for the event loop.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) { r->deleteLater(); });
    // The body is taken as it arrives, in the pieces the network delivers: read whole at the end,
    // a reply of all photos (tens of megabytes) would be copied into one buffer on this thread.
    struct Received {
        QList<QByteArray> pieces;
        qint64 size = 0;
        bool tooLarge = false;
    };
    // Shared with the signal handler, because the reply lives on until its deferred deletion and
    // may outlast this coroutine's frame.
    const auto received = std::make_shared<Received>();
    // Past the limit the transfer ends: nothing more is read or kept.
    const auto take = [raw, received] {
        if (received->tooLarge)
            return;
        const qint64 announced = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // A reply without a Content-Length reads as 0 announced, so the bytes actually received
        // are counted as well.
        if (announced > replyLimit || received->size + raw->bytesAvailable() > replyLimit) {
            // Set before abort(), which emits signals of its own: a nested call of this handler
            // then returns at once.
            received->tooLarge = true;
            received->pieces.clear();
            raw->abort();
            return;
        }
        if (QByteArray piece = raw->readAll(); !piece.isEmpty()) {
            received->size += piece.size();
            received->pieces.append(std::move(piece));
        }
    };
    // With the headers in, a reply that announces too much is ended before its body is collected.
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, take);
    QObject::connect(raw, &QIODevice::readyRead, raw, take);

    co_await reply.get();

    Attempt tried;
    const auto tooLarge = [&tried] {
        tried.failure = replyTooLarge();
        tried.reachedEngine = true;
        return tried;
    };
    // Asked before transferFailed(): the abort above leaves OperationCanceledError, which would
    // otherwise pass for a timeout and be repeated.
    if (received->tooLarge)
        co_return tooLarge();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Picks up bytes that are still in the reply's buffer; they can also cross the limit, hence
    // the second check.
    take();
    if (received->tooLarge)
        co_return tooLarge();
    // No HTTP status at all, or a body cut off after it: nothing of it is decoded.
    if (transferFailed(*reply)) {
        tried.failure = reply->errorString();
        tried.reachedEngine = mayHaveReachedEngine(*reply);
        tried.worthRepeating = answerMayComeOnRepeat(*reply);
        if (!tried.reachedEngine)
            EngineAbsence::noticed(url);
        co_return tried;
    }
    QList<QByteArray> pieces = std::move(received->pieces);
    const qsizetype size = qsizetype(received->size);
    auto joined = [pieces = std::move(pieces), size]() mutable {
        // A single piece is returned without copying its bytes. Several are copied into one buffer
        // reserved at full size, each piece being released once it is appended; no pieces give an
        // empty body.
        if (pieces.size() == 1)
            return pieces.first();
        QByteArray whole;
        whole.reserve(size);
        for (QByteArray &piece : pieces)
            whole.append(QByteArrayView(std::exchange(piece, QByteArray())));
        return whole;
    };
    // Below 1048576 bytes the join happens right here, as a thread switch is not worth it; from
    // that size on it runs elsewhere while this coroutine waits.
    if (size < largeBodySize) {
        tried.reply = EngineReply{status.toInt(), joined()};
        co_return tried;
    }
    QByteArray whole = co_await offMainThread(std::move(joined));
    tried.reply = EngineReply{status.toInt(), std::move(whole)};
    co_return tried;
}

QString EngineClient::replyTooLarge()
{
    // Shifting by 30 bits turns bytes into whole GiB: 2147483648 would read as 2.
    return QStringLiteral("the engine's reply is larger than %1 GiB").arg(replyLimit >> 30);
}

void EngineClient::checkReply(const EngineReply &reply, ReplyCheck check)
{
    switch (check) {
    case ReplyCheck::None:
        return;
    case ReplyCheck::Status:
        if (reply.status < 200 || reply.status > 299)
            throw EngineError::badStatus(reply.status);
        return;
    case ReplyCheck::EngineError:
        validate(reply);
        return;
    }
}

QCoro::Task<> EngineClient::checked(EngineReply reply, ReplyCheck check)
{
    // Only the engine-error check of a failed reply reads the body.
    const bool readsBody = check == ReplyCheck::EngineError && (reply.status < 200 || reply.status > 299);
    if (!readsBody) {
        checkReply(reply, check);
        co_return;
    }
    // The reply moves into the closure, so the body is not copied and the local one must not be
    // read afterwards.
    auto work = [reply = std::move(reply), check] { checkReply(reply, check); };
    co_await offMainThread(std::move(work));
}

void EngineClient::validate(const EngineReply &reply)
{
    if (reply.status >= 200 && reply.status <= 299)
        return;
    // A negative status is no HTTP status, so the body is not consulted and each such value is
    // reported as -1.
    if (reply.status < 0)
        throw EngineError::badStatus(-1);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonObject object = document.object();
        // The engine's own message is used only if the body is a non-empty object whose values are
        // all strings: {"error":"x"} throws the message "x", while {"error":"x","code":5} falls
        // through to the bare status.
        bool allTexts = !object.isEmpty();
        for (auto it = object.begin(); it != object.end() && allTexts; ++it)
            allTexts = it.value().isString();
        if (allTexts && object.contains(QStringLiteral("error")))
            throw EngineError::message(object.value(QStringLiteral("error")).toString());
    }
    throw EngineError::badStatus(reply.status);
}
