/*
 * Coroutines for the engine's background work and its setup: throttling, interrupted passes, the
 * job queue, Ollama and its models, exports, settings, usage figures and web publishing. Calls
 * that start long work return the Job decoded from the reply, the same type job() reads by id.
 * Changes that return nothing report success simply by not throwing. Two calls depart from that:
 * setThrottle swallows its failures, and checkVisionModel turns them into an optional text.
 */
#include "engine/EngineClient.h"

#include "engine/models/BackupEstimate.h"
#include "engine/models/ComputeProfile.h"
#include "engine/models/EngineSettings.h"
#include "engine/models/InterruptedPass.h"
#include "engine/models/Job.h"
#include "engine/models/JobsResponse.h"
#include "engine/models/ModelsResponse.h"
#include "engine/models/OllamaModel.h"
#include "engine/models/OllamaStatus.h"
#include "engine/models/UsageStats.h"

#include <QJsonArray>

// Every operation builds its request before its first suspension and touches only locals after
// it, so a temporary EngineClient may be gone by the time the reply arrives.

namespace {

// The suffix must start with its own slash: id 12 with "/cancel" gives api/jobs/12/cancel.
QString jobPath(qint64 id, const QString &suffix = {})
{
    return QStringLiteral("api/jobs/") + EngineClient::segment(id) + suffix;
}

// Shared by resumePendingPasses and reorderJobs. The second depends on the JSON array keeping the
// order of the list, so nothing here may sort it or drop duplicates.
QJsonObject idsBody(const QList<qint64> &ids)
{
    return QJsonObject{{QStringLiteral("ids"), wire::encodeValue(ids)}};
}

// The scope of an export or its estimate: a collection (whatever its id) and/or a non-empty list.
void addScope(QJsonObject &body, const std::optional<qint64> &collection, const std::optional<QList<qint64>> &fileIDs)
{
    // The two tests differ on purpose in strictness: collection 0 with an empty list adds only
    // collection 0, no collection with files 3 and 8 adds only file_ids, and neither leaves the
    // body as it was. Both keys may also go out together.
    if (collection)
        body.insert(QStringLiteral("collection"), *collection);
    // The optional is tested before it is dereferenced; reading one without a value is undefined
    // behaviour.
    if (fileIDs && !fileIDs->isEmpty())
        body.insert(QStringLiteral("file_ids"), wire::encodeValue(*fileIDs));
}

} // namespace

// The task ends normally whether or not the hint got through. The reply is dropped without a call
// to checked(), so an error status goes as unnoticed as a failed send.
QCoro::Task<> EngineClient::setThrottle(QString level, bool appActive) const
{
    const QJsonObject body{{QStringLiteral("level"), level}, {QStringLiteral("app_active"), appActive}};
    try {
        // Awaited inside the try, because a failure of the send is rethrown here and not where the
        // task was created.
        co_await send("POST", QStringLiteral("api/throttle"), {}, body);
    } catch (const std::exception &) {
        // Only a hint to the engine: nobody waits on whether it arrived.
    }
}

// This read asks for the Status check, while jobs() passes ReplyCheck::None.
QCoro::Task<QList<InterruptedPass>> EngineClient::pendingPasses() const
{
    const EngineReply reply = co_await get(QStringLiteral("api/pending-passes"));
    struct Resp {
        QList<InterruptedPass> passes;
        static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(Resp, passes)}; }
    };
    const Resp answer = co_await decoded<Resp>(reply, ReplyCheck::Status);
    co_return answer.passes;
}

QCoro::Task<> EngineClient::resumePendingPasses(QList<qint64> ids) const
{
    const EngineReply reply = co_await send("POST", QStringLiteral("api/pending-passes/resume"), {}, idsBody(ids));
    co_await checked(reply, ReplyCheck::Status);
}

QCoro::Task<JobsResponse> EngineClient::jobs() const
{
    const EngineReply reply = co_await get(QStringLiteral("api/jobs"));
    co_return co_await decoded<JobsResponse>(reply, ReplyCheck::None);
}

QCoro::Task<Job> EngineClient::job(qint64 id) const
{
    const EngineReply reply = co_await get(jobPath(id));
    co_return co_await decoded<Job>(reply, ReplyCheck::Status);
}

// The comparison is exact, so "Hold" is refused, and so is "cancel", which has its own method. A
// refused action throws before anything is sent; for job 12, "hold" posts to api/jobs/12/hold with
// no body.
QCoro::Task<> EngineClient::jobAction(qint64 id, QString action) const
{
    // The action becomes the last path component: only the panel's two actions may go there.
    if (action != u"hold" && action != u"resume")
        throw EncodeError(QStringLiteral("The request couldn't be written: \"%1\" is not a job action.").arg(action));
    const EngineReply reply = co_await send("POST", jobPath(id, QStringLiteral("/") + segment(action)));
    co_await checked(reply, ReplyCheck::Status);
}

QCoro::Task<> EngineClient::cancelJob(qint64 id) const
{
    const EngineReply reply = co_await send("POST", jobPath(id, QStringLiteral("/cancel")));
    co_await checked(reply, ReplyCheck::Status);
}

// The position in the list is the message: ids 5, 2, 9 ask for that order. An empty list is sent
// as well.
QCoro::Task<> EngineClient::reorderJobs(QList<qint64> ids) const
{
    const EngineReply reply = co_await send("POST", QStringLiteral("api/jobs/reorder"), {}, idsBody(ids));
    co_await checked(reply, ReplyCheck::Status);
}

// Sends the wanted state and not a toggle, so repeating the call with the same value asks for
// nothing new.
QCoro::Task<> EngineClient::setJobsPaused(bool paused) const
{
    const QJsonObject body{{QStringLiteral("paused"), paused}};
    const EngineReply reply = co_await send("POST", QStringLiteral("api/jobs/pause"), {}, body);
    co_await checked(reply, ReplyCheck::Status);
}

QCoro::Task<> EngineClient::setJobConcurrency(int max) const
{
    const QJsonObject body{{QStringLiteral("max"), max}};
    const EngineReply reply = co_await send("POST", QStringLiteral("api/jobs/concurrency"), {}, body);
    co_await checked(reply, ReplyCheck::Status);
}

QCoro::Task<> EngineClient::clearFinishedJobs() const
{
    const EngineReply reply = co_await send("POST", QStringLiteral("api/jobs/clear-finished"));
    co_await checked(reply, ReplyCheck::Status);
}

QCoro::Task<OllamaStatus> EngineClient::ollamaStatus() const
{
    const EngineReply reply = co_await get(QStringLiteral("api/ollama"));
    co_return co_await decoded<OllamaStatus>(reply, ReplyCheck::None);
}

// Decodes the same type as ollamaStatus(), so a caller can use this answer directly without asking
// for the status again. Unlike that read, it checks the status first.
QCoro::Task<OllamaStatus> EngineClient::startOllama() const
{
    const EngineReply reply = co_await send("POST", QStringLiteral("api/ollama/start"));
    co_return co_await decoded<OllamaStatus>(reply, ReplyCheck::Status);
}

// The result reads the other way round from what the name suggests: no value means no complaint,
// and a text says what is wrong. An engine that can't be reached also gives no value, so an empty
// result doesn't prove that the model works.
QCoro::Task<std::optional<QString>> EngineClient::checkVisionModel(QString model) const
{
    // Declared outside the try because the status and the message are still needed after it.
    EngineReply reply;
    try {
        reply = co_await get(QStringLiteral("api/ollama/check"), QueryItems().add(QStringLiteral("model"), model));
    } catch (const DescribedError &) {
        co_return std::nullopt; // no answer is not a complaint about the model
    }
    // A negative status is treated like success, as no complaint. 204 stops here, while 302, 404
    // and 500 go on to the search for a message.
    if (reply.status < 0 || (reply.status >= 200 && reply.status <= 299))
        co_return std::nullopt;
    std::optional<QString> complaint;
    try {
        // Called for its exception: the thrown EngineError is the way to get at the engine's own
        // text.
        co_await checked(reply, ReplyCheck::EngineError);
    } catch (const EngineError &error) {
        // Only this kind carries a text worth showing. Other kinds leave the complaint empty and
        // fall through to the general sentence below.
        if (error.kind() == EngineError::Kind::Message)
            complaint = error.text();
    }
    if (complaint)
        co_return complaint;
    // Reached when the engine gave no message of its own, so a bare 500 still yields a text ending
    // in "(HTTP 500)".
    co_return QStringLiteral("the vision model couldn’t be loaded (HTTP %1)").arg(reply.status);
}

QCoro::Task<QList<OllamaModel>> EngineClient::models() const
{
    const EngineReply reply = co_await get(QStringLiteral("api/models"));
    const ModelsResponse answer = co_await decoded<ModelsResponse>(reply, ReplyCheck::None);
    co_return answer.models;
}

QCoro::Task<Job> EngineClient::pullModel(QString model) const
{
    const QJsonObject body{{QStringLiteral("model"), model}};
    const EngineReply reply = co_await send("POST", QStringLiteral("api/models/pull"), {}, body);
    co_return co_await decoded<Job>(reply, ReplyCheck::Status);
}

// The body isn't const because addScope() adds to it. With no collection and no files it holds
// just dest, format and quality, and the engine decides what that covers.
QCoro::Task<Job> EngineClient::startExport(QString dest, QString format, int quality, std::optional<qint64> collection,
                                           std::optional<QList<qint64>> fileIDs) const
{
    QJsonObject body{{QStringLiteral("dest"), dest}, {QStringLiteral("format"), format}, {QStringLiteral("quality"), quality}};
    addScope(body, collection, fileIDs);
    const EngineReply reply = co_await send("POST", QStringLiteral("api/export"), {}, body);
    co_return co_await decoded<Job>(reply, ReplyCheck::Status);
}

// Builds its scope with the same helper as startExport, so that an estimate and the export that
// follows cover the same photos for the same arguments. With no scope at all the body is an empty
// object. Change the scope rules in addScope(), not here.
QCoro::Task<BackupEstimate> EngineClient::exportEstimate(std::optional<qint64> collection,
                                                         std::optional<QList<qint64>> fileIDs) const
{
    QJsonObject body;
    addScope(body, collection, fileIDs);
    const EngineReply reply = co_await send("POST", QStringLiteral("api/export/estimate"), {}, body);
    co_return co_await decoded<BackupEstimate>(reply, ReplyCheck::Status);
}

// There is no Job to follow, unlike with startExport: the status of the reply is all the caller
// learns.
QCoro::Task<> EngineClient::saveLibraryAs(QString dest) const
{
    const QJsonObject body{{QStringLiteral("dest"), dest}};
    const EngineReply reply = co_await send("POST", QStringLiteral("api/library/save-as"), {}, body);
    co_await checked(reply, ReplyCheck::Status);
}

QCoro::Task<EngineSettings> EngineClient::settings() const
{
    const EngineReply reply = co_await get(QStringLiteral("api/settings"));
    co_return co_await decoded<EngineSettings>(reply, ReplyCheck::None);
}

// Sends the whole settings object, not just what changed, so start from a freshly read one or
// newer values may be overwritten. The result is what the engine answered, which needn't equal the
// argument.
QCoro::Task<EngineSettings> EngineClient::saveSettings(EngineSettings settings) const
{
    const QJsonObject body = wire::encodeObject(settings);
    const EngineReply reply = co_await send("PUT", QStringLiteral("api/settings"), {}, body);
    co_return co_await decoded<EngineSettings>(reply, ReplyCheck::Status);
}

QCoro::Task<UsageStats> EngineClient::usage() const
{
    const EngineReply reply = co_await get(QStringLiteral("api/usage"));
    co_return co_await decoded<UsageStats>(reply, ReplyCheck::None);
}

QCoro::Task<ComputeProfile> EngineClient::computeProfile() const
{
    const EngineReply reply = co_await get(QStringLiteral("api/compute"));
    co_return co_await decoded<ComputeProfile>(reply, ReplyCheck::None);
}

QCoro::Task<QStringList> EngineClient::applePhotosIDs() const
{
    const EngineReply reply = co_await get(QStringLiteral("api/sources/applephotos"));
    struct R {
        QList<QString> ids;
        static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(R, ids)}; }
    };
    const R answer = co_await decoded<R>(reply, ReplyCheck::Status);
    // In Qt 6 QStringList is QList<QString>, so the decoded list is returned without conversion.
    co_return answer.ids;
}

QCoro::Task<Job> EngineClient::webPublish(WebPublish gallery) const
{
    QJsonArray ids;
    // The parameter is not const, and a range-for over a shared, non-const QList would detach it
    // and copy its elements; as_const prevents that.
    for (const qint64 id : std::as_const(gallery.fileIDs))
        ids.append(id);
    // All nine keys are always present, so an unused password or watermark text goes out as an
    // empty string and not as a missing key.
    const QJsonObject body{
        {QStringLiteral("file_ids"), ids},
        {QStringLiteral("subdomain"), gallery.subdomain},
        {QStringLiteral("title"), gallery.title},
        {QStringLiteral("include_originals"), gallery.includeOriginals},
        {QStringLiteral("password"), gallery.password},
        {QStringLiteral("watermark"), gallery.watermark},
        {QStringLiteral("watermark_text"), gallery.watermarkText},
        {QStringLiteral("server_url"), gallery.serverURL},
        {QStringLiteral("publish_token"), gallery.publishToken},
    };
    const EngineReply reply = co_await send("POST", QStringLiteral("api/web-publish"), {}, body);
    // Checked with EngineError, where pullModel and startExport use Status, so a message from the
    // engine can reach the caller.
    co_return co_await decoded<Job>(reply, ReplyCheck::EngineError);
}
