/*
 * Serves the requests that deal with a local Ollama server: its state, starting it, its models,
 * and describing photos with one of them; one more route learns the soft floor. Handlers that
 * would wait on Ollama copy what they need out of the context and answer later from a worker
 * thread, while downloads and descriptions become jobs in the queue. Such background work opens
 * its own Catalog, as a Qt database connection belongs to one thread. Each resumable job carries a
 * JSON note from which the resumers set in registerOn rebuild the same work after an interruption.
 */
#include "routes/AiRoutes.h"

#include "protection/CollectionLocks.h"

#include "analysis/OllamaClient.h"
#include "analysis/PassPicture.h"
#include "analysis/SoftFloor.h"
#include "catalog/Catalog.h"
#include "catalog/SaveReply.h"
#include "catalog/Scope.h"
#include "crypto/LockCrypto.h"
#include "http/BodyReader.h"
#include "http/Router.h"
#include "jobs/JobQueue.h"
#include "routes/EngineContext.h"
#include "routes/SettingsDocument.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace AiRoutes {
namespace {

// The state of Ollama as the app reads it; asked off the HTTP thread.
QJsonObject ollamaState(const OllamaClient &ollama)
{
    // usable() is asked first and cuts the test short, so an unusable host is never contacted.
    const bool running = ollama.usable() && ollama.running();
    // A server that answers counts as installed even when no ollama program is on the path, as
    // with one running on another host or in a container.
    return QJsonObject{{QStringLiteral("installed"), running || OllamaClient::installedOnPath()},
                       {QStringLiteral("running"), running}};
}

Reply ollamaStatusReply(const Request &, EngineContext &context)
{
    // Copied by value, since the worker runs after this function has returned.
    const QString host = context.ollamaHost;
    return Reply::later(QtConcurrent::run([host] { return Reply::json(ollamaState(OllamaClient(host))); }));
}

// Starts `ollama serve` detached when it is installed and not answering, and waits a little for it.
// The answer is kept (on the worker's own connection) once Ollama was asked to start.
Reply startOllamaReply(const Request &request, EngineContext &context)
{
    const QString host = context.ollamaHost;
    return Reply::later(QtConcurrent::run([host, key = request.writeKey, file = context.library.catalogFile()] {
        const OllamaClient ollama(host);
        // Nothing is started when the host is unusable, a server already answers or the program
        // isn't there; the request then just reports the state.
        if (ollama.usable() && !ollama.running() && OllamaClient::installedOnPath()) {
            QProcess serve;
            serve.setProgram(QStringLiteral("ollama"));
            serve.setArguments({QStringLiteral("serve")});
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("OLLAMA_HOST"), OllamaClient::baseURL(host)->authority());
            serve.setProcessEnvironment(environment);
            // The server outlives this call, so its output goes to the null device rather than to
            // the engine's own streams.
            serve.setStandardOutputFile(QProcess::nullDevice());
            serve.setStandardErrorFile(QProcess::nullDevice());
            if (serve.startDetached()) {
                // Waits at most about 8 seconds, asking again every 250 ms, and stops as soon as
                // the server answers.
                QDeadlineTimer deadline(8000);
                while (!deadline.hasExpired() && !ollama.running())
                    QThread::msleep(250);
            }
        }
        Catalog catalog(file);
        // The state is asked afresh, so a server still not up after the wait is reported as not
        // running, not as an error.
        return SaveReply::kept(catalog, key, Reply::json(ollamaState(ollama)));
    }));
}

// Whether the model loads: Ollama loads a model for an empty prompt. Its own error text is passed on.
Reply checkModelReply(const Request &request, EngineContext &context)
{
    const QString model = request.queryValue(QStringLiteral("model"));
    if (model.isEmpty())
        return Reply::error(QStringLiteral("query item \"model\" is required"), 400);
    const QString host = context.ollamaHost;
    return Reply::later(QtConcurrent::run([host, model] {
        const OllamaClient ollama(host);
        // Told apart from a model that won't load: 503 means there is no server to ask.
        if (!ollama.usable() || !ollama.running())
            return Reply::error(ollama.unavailableText(), 503);
        const OllamaClient::Answer answer =
            ollama.post(QStringLiteral("api/generate"),
                        QJsonObject{{QStringLiteral("model"), model}, {QStringLiteral("prompt"), QString()},
                                    {QStringLiteral("stream"), false}},
                        120000);
        if (answer.ok())
            return Reply::json(QJsonObject{});
        // An HTTP error from Ollama keeps its status, so a 404 for an unknown model stays 404. Any
        // other failure, such as no answer at all with a negative status, becomes 502.
        return Reply::error(answer.errorText(), answer.status >= 400 ? answer.status : 502);
    }));
}

// A server that doesn't answer gives an empty list, not an error, so the caller can't tell it from
// a server without models; the state route answers that.
Reply modelsReply(const Request &, EngineContext &context)
{
    const QString host = context.ollamaHost;
    return Reply::later(QtConcurrent::run([host] {
        QJsonArray models;
        const OllamaClient::Answer answer = OllamaClient(host).get(QStringLiteral("api/tags"));
        if (answer.ok()) {
            // Qt's JSON readers turn a missing or malformed part into an empty value, so a bad
            // body also ends as an empty list.
            for (const QJsonValue &value : QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("models")).toArray()) {
                const QJsonObject model = value.toObject();
                const QString name = model.value(QStringLiteral("name")).toString();
                // Without a name a model couldn't be asked for, so it is left out. A missing size
                // reads as 0.
                if (!name.isEmpty())
                    models.append(QJsonObject{{QStringLiteral("name"), name},
                                              {QStringLiteral("size"), model.value(QStringLiteral("size")).toInteger()}});
            }
        }
        return Reply::json(QJsonObject{{QStringLiteral("models"), models}});
    }));
}

// ---- Downloading a model ----

JobOutcome pullModel(const QString &host, const QString &model, JobControl &control)
{
    const OllamaClient ollama(host);
    // An outcome holds the failure text first and the result second; both empty means the job was
    // cancelled.
    if (!ollama.usable() || !ollama.running())
        return {ollama.unavailableText(), {}};
    QString failure;
    // Called for each JSON line of the stream; returning false stops the download. An error can
    // arrive as a line after the HTTP status was already good, so it is kept in failure and looked
    // at separately below.
    const OllamaClient::Answer answer = ollama.postStreaming(
        QStringLiteral("api/pull"), QJsonObject{{QStringLiteral("model"), model}, {QStringLiteral("stream"), true}},
        [&](const QJsonObject &line) {
            if (line.contains(QStringLiteral("error"))) {
                failure = line.value(QStringLiteral("error")).toString();
                return false;
            }
            // Progress is in bytes of the layer being downloaded.
            if (line.contains(QStringLiteral("total"))) {
                // Both numbers are replaced on each such line, so progress starts over with every
                // layer. Before the first bytes arrive "completed" may be missing and reads as 0.
                control.setTotal(line.value(QStringLiteral("total")).toInteger());
                control.setDone(line.value(QStringLiteral("completed")).toInteger());
            }
            return !control.cancelled();
        });
    // Asked before the failures, because stopping the stream may itself leave an answer that isn't
    // ok, and a cancelled download must not be shown as failed. The streamed error comes next,
    // being more exact than the answer's own text.
    if (control.cancelRequested())
        return {};
    if (!failure.isEmpty())
        return {failure, {}};
    if (!answer.ok())
        return {answer.errorText(), {}};
    return {{}, QStringLiteral("%1 downloaded").arg(model)};
}

// Holds host and model by value, since the job runs after the request is gone. startPull and the
// resumer both use it, so a fresh and a resumed download take the same path.
JobQueue::Work pullWork(const QString &host, const QString &model)
{
    return [host, model](JobControl &control) { return pullModel(host, model, control); };
}

// A refused download or description is a job that fails with the reason: the application reads
// only whether the job started, and then the follower shows the job's error.
Reply startPull(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const QString model = body.keptText(QStringLiteral("model"));
    if (!body.ok())
        return body.reply();
    // Trimmed only for this test; the name goes on to Ollama as it was sent.
    if (model.trimmed().isEmpty())
        return Reply::error(QStringLiteral("\"model\" must name a model"), 400);
    // "resume" picks the resumer of that name in registerOn, which reads "model" back. Rename
    // either key in both places.
    const QJsonObject resumeInfo{{QStringLiteral("resume"), QStringLiteral("pull")}, {QStringLiteral("model"), model}};
    return context.queueJob(request, [&](JobQueue &jobs) {
        return jobs.add(QStringLiteral("pull"), model, pullWork(context.ollamaHost, model), resumeInfo);
    });
}

// ---- Describing photos ----

struct Description
{
    QString caption;
    // -1 stands for no rating given; real ones run from 0 to 5.
    double rating = -1;
    QString reason;
    // Joined by commas, with no spaces between.
    QString flags;
};

// The model's answer: the JSON asked for, else its text as the caption.
Description descriptionFrom(const QString &response)
{
    Description d;
    const QJsonObject object = QJsonDocument::fromJson(response.toUtf8()).object();
    // Reached when the text doesn't parse as a JSON object. The rating stays -1, and the reason
    // and flags stay empty.
    if (object.isEmpty()) {
        d.caption = response.trimmed();
        return d;
    }
    d.caption = object.value(QStringLiteral("caption")).toString().trimmed();
    // Only a JSON number counts: 7 is cut to 5, while "4" as text is ignored and leaves -1.
    if (object.value(QStringLiteral("rating")).isDouble())
        d.rating = std::clamp(object.value(QStringLiteral("rating")).toDouble(), 0.0, 5.0);
    d.reason = object.value(QStringLiteral("reason")).toString().trimmed();
    const QJsonValue flags = object.value(QStringLiteral("flags"));
    QStringList list;
    // Models send the flags as an array or as one text. " noisy, ,tilted " is split, stripped of
    // its blank entry and trimmed, and ends as "noisy,tilted".
    if (flags.isArray()) {
        for (const QJsonValue &flag : flags.toArray())
            list.append(flag.toString().trimmed());
    } else {
        list = flags.toString().split(u',');
    }
    list.removeIf([](const QString &flag) { return flag.trimmed().isEmpty(); });
    for (QString &flag : list)
        flag = flag.trimmed();
    d.flags = list.join(u',');
    return d;
}

// The keys named in the prompt are the ones descriptionFrom reads, so change them together.
QString describePrompt(const QString &theme)
{
    QString prompt = QStringLiteral(
        "Describe this photo in one or two plain sentences for searching a photo library. Rate it as a photograph "
        "from 0 to 5, give the reason in a few words, and list its quality problems among out_of_focus, motion_blur, "
        "overexposed, underexposed, noisy, obstructed, tilted. Answer with JSON only: "
        "{\"caption\": text, \"rating\": number, \"reason\": text, \"flags\": [text]}.");
    // A blank theme adds nothing; otherwise it becomes a last sentence after the fixed text.
    if (!theme.trimmed().isEmpty())
        prompt += QStringLiteral(" The photos are of: ") + theme.trimmed() + u'.';
    return prompt;
}

// Everything a pass needs, held by value or by shared pointer, so it can run on the queue's thread
// without the request or the context.
struct DescribeOrder
{
    QString catalogFile;
    QString previewDir;
    std::shared_ptr<const LockKeys> keys; // a protected collection's photos are read through its key
    QString host;
    QString model;
    QString theme;
    // Fixed when the job is queued; photos added later are not picked up.
    QList<qint64> ids;
    qint64 start = 0; // items done before an interruption
};

JobOutcome describePhotos(const DescribeOrder &order, JobControl &control)
{
    const OllamaClient ollama(order.host);
    if (!ollama.usable() || !ollama.running())
        return {ollama.unavailableText(), {}};
    // A connection of the pass's own, opened on the thread that uses it.
    Catalog catalog(order.catalogFile);
    if (!catalog.isOpen())
        return {QStringLiteral("cannot open the catalog: %1").arg(catalog.lastError()), {}};
    control.setTotal(order.ids.size());
    control.setDone(order.start);
    int described = 0;
    // A photo that can't be read (gone, closed meanwhile, unreadable) or that the model refuses is
    // left out and the pass goes on; only an Ollama that stops answering ends it.
    int leftOut = 0;
    QString firstReason;
    // Skipping a photo still advances the job, which keeps the done count level with the position
    // in the list; a resume drops that many ids from the front. Just the first reason is kept, to
    // stand for the rest.
    const auto leaveOut = [&](const QString &reason) {
        if (leftOut++ == 0)
            firstReason = reason;
        control.advance();
    };
    for (qsizetype i = order.start; i < order.ids.size(); ++i) {
        // Each caption is written on its own, so those saved before a cancel stay.
        if (control.cancelled())
            return {};
        const qint64 id = order.ids.at(i);
        QString error;
        QByteArray picture = PassPicture::read(catalog, *order.keys, order.previewDir, id, &error);
        if (picture.isEmpty()) {
            leaveOut(error);
            continue;
        }
        // "format" asks Ollama to hold the model to JSON, and "stream" set to false brings the
        // answer in one piece.
        const QJsonObject request{{QStringLiteral("model"), order.model},
                                  {QStringLiteral("prompt"), describePrompt(order.theme)},
                                  {QStringLiteral("images"), QJsonArray{QString::fromLatin1(picture.toBase64())}},
                                  {QStringLiteral("format"), QStringLiteral("json")},
                                  {QStringLiteral("stream"), false}};
        // Done before the wait for the model, which can be long, rather than at the end of the
        // turn. This is why picture isn't const.
        LockCrypto::wipe(picture);
        const OllamaClient::Answer answer = ollama.post(QStringLiteral("api/generate"), request, 300000);
        // A negative status means no HTTP answer came, so the next photos would fail the same way
        // and the pass ends. An HTTP error below concerns this photo alone.
        if (answer.status < 0)
            return {answer.errorText(), {}};
        if (!answer.ok()) {
            leaveOut(answer.errorText());
            continue;
        }
        // Two layers of JSON: Ollama's own object carries the model's words as a string in
        // "response", and that string is parsed again by descriptionFrom.
        const Description d =
            descriptionFrom(QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("response")).toString());
        // The model may answer long after the picture was read: the lock rule is asked again in the
        // write itself, so a collection closed meanwhile gets no caption.
        bool closedMeanwhile = false;
        const bool written = catalog.write([&] {
            closedMeanwhile = !CollectionLocks::isShown(catalog, id);
            // Returns true although nothing was changed, so that a photo locked meanwhile isn't
            // taken for a failed write, which would end the whole pass.
            if (closedMeanwhile)
                return true;
            // An empty reason or flag list is stored as NULL rather than as empty text. A missing
            // rating is stored as -1.
            catalog.run(QStringLiteral("UPDATE files SET description = ?, vlm_rating = ?, vlm_reason = ?, vlm_flags = ? WHERE id = ?"),
                        {d.caption, d.rating, d.reason.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(d.reason),
                         d.flags.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(d.flags), id});
            return catalog.ok();
        });
        if (!written)
            return {QStringLiteral("cannot write to the catalog: %1").arg(catalog.lastError()), {}};
        if (closedMeanwhile) {
            leaveOut(QStringLiteral("the photo's collection is locked"));
            continue;
        }
        // Counts captions actually written, unlike the job's progress, which includes photos left
        // out.
        ++described;
        control.advance();
    }
    // A pass in which every photo was left out fails with the first reason. An empty list isn't a
    // failure and ends as "0 photos described"; with 10 photos and 3 left out the result begins "7
    // photos described, 3 left out".
    if (described == 0 && leftOut > 0)
        return {firstReason, {}};
    QString result = QStringLiteral("%1 photos described").arg(described);
    if (leftOut > 0)
        result += QStringLiteral(", %1 left out (%2)").arg(leftOut).arg(firstReason);
    return {{}, result};
}

// Copies the order into the job, as pullWork does with its values.
JobQueue::Work describeWork(const DescribeOrder &order)
{
    return [order](JobControl &control) { return describePhotos(order, control); };
}

Reply startDescribe(const Request &request, EngineContext &context)
{
    BodyReader body(request);
    const QString model = body.keptText(QStringLiteral("model"));
    const QString theme = body.keptText(QStringLiteral("theme"));
    const bool all = body.flag(QStringLiteral("all"));
    const bool redo = body.flag(QStringLiteral("redo"));
    const std::optional<qint64> collection = body.optionalInteger(QStringLiteral("collection"));
    const std::optional<QList<qint64>> fileIds = body.optionalIntegerList(QStringLiteral("file_ids"));
    // Asked once after the fields are read, so a wrong type in any of them stops the request
    // before a photo is looked up.
    if (!body.ok())
        return body.reply();
    if (model.trimmed().isEmpty())
        return Reply::error(QStringLiteral("\"model\" must name a model"), 400);

    // Which photos: the listed ones, else a collection with everything below it, else the library;
    // without "redo" only those not described yet; without "all" only those not rejected outright.
    Catalog &catalog = *context.catalog;
    QList<qint64> ids;
    // A list that was sent wins over a collection, even when it is empty. "redo" and "all" narrow
    // the other branch alone; listed photos are taken whatever their state.
    if (fileIds) {
        for (qint64 id : *fileIds) {
            // One id that isn't shown refuses the whole request before anything is queued.
            if (!CollectionLocks::isShown(catalog, id))
                return Reply::error(QStringLiteral("no photo with id %1").arg(id), 404);
            // A repeated id keeps its first place, so no photo is described twice in a pass.
            if (!ids.contains(id))
                ids.append(id);
        }
    } else {
        Reply bad;
        // Without a collection 0 is passed, which stands for the whole library. When there is no
        // scope, bad holds the reply to send.
        const std::optional<Scope> scope = Scope::ofCollection(catalog, collection.value_or(0), &bad);
        if (!scope)
            return bad;
        QString where = scope->where;
        if (!redo)
            where += QStringLiteral(" AND f.description = ''");
        if (!all)
            where += QStringLiteral(" AND f.hard_reject = 0");
        // The id settles equal names, so the order is the same on each run.
        QSqlQuery rows = catalog.run(QStringLiteral("SELECT f.id FROM files f ") + scope->join + QStringLiteral(" WHERE ") + where
                                         + QStringLiteral(" ORDER BY f.name COLLATE NOCASE, f.id"),
                                     scope->values);
        while (rows.next())
            ids.append(rows.value(0).toLongLong());
    }

    // One photo reads "Describe 1 photo"; none or several take the s.
    const QString label = QStringLiteral("Describe %1 photo%2").arg(ids.size()).arg(ids.size() == 1 ? QString() : QStringLiteral("s"));
    const QJsonObject settings = SettingsDocument::load(catalog, context.libraryName());
    // A missing section or switch reads as false, so the local model is the default.
    if (settings.value(QStringLiteral("external_ai")).toObject().value(QStringLiteral("enabled")).toBool()) {
        // No photo and no key ever leave this engine: only the local model is there.
        return context.queueJob(request, [&](JobQueue &jobs) {
            // Added without a resume note, as it fails at once and has nothing to take up again.
            return jobs.add(QStringLiteral("describe"), label, [](JobControl &) {
                return JobOutcome{QStringLiteral("Only local Ollama is available: this engine sends no photos to an external AI "
                                                 "service. Turn external AI off to describe with Ollama."),
                                  {}};
            });
        });
    }
    // The chosen ids are saved, not the filter that found them: after an interruption the filter
    // would pass over photos already described, and the done count would no longer fit the list.
    QJsonArray idList;
    for (qint64 id : std::as_const(ids))
        idList.append(id);
    const QJsonObject resumeInfo{{QStringLiteral("resume"), QStringLiteral("describe")},
                           {QStringLiteral("model"), model},
                           {QStringLiteral("theme"), theme},
                           {QStringLiteral("ids"), idList}};
    // Filled by position, so the values must follow the order in which DescribeOrder declares its
    // fields.
    const DescribeOrder order{context.library.catalogFile(), context.library.previewDir(), context.keys, context.ollamaHost, model,
                              theme, ids, 0};
    return context.queueJob(request, [&](JobQueue &jobs) {
        return jobs.add(QStringLiteral("describe"), label, describeWork(order), resumeInfo);
    });
}

// The floor is learned inside the write that keeps the answer.
Reply learnReply(const Request &request, EngineContext &context)
{
    // Runs at once on the context's own catalog, with neither worker nor job.
    Catalog &catalog = *context.catalog;
    return SaveReply::answer(catalog, request.writeKey, [&]() -> std::optional<Reply> { return Reply::json(SoftFloor::learn(catalog)); });
}

} // namespace

// Needs context.jobs to be set already, as the resumers are handed to it here.
void registerOn(Router &router, EngineContext &context)
{
    router.add("GET", QStringLiteral("api/ollama"), context.bind(ollamaStatusReply));
    router.add("POST", QStringLiteral("api/ollama/start"), context.bind(startOllamaReply));
    router.add("GET", QStringLiteral("api/ollama/check"), context.bind(checkModelReply));
    router.add("GET", QStringLiteral("api/models"), context.bind(modelsReply));
    router.add("POST", QStringLiteral("api/models/pull"), context.bind(startPull));
    router.add("POST", QStringLiteral("api/describe"), context.bind(startDescribe));
    router.add("POST", QStringLiteral("api/learn"), context.bind(learnReply));

    const QString host = context.ollamaHost;
    // The note holds no host, so a resumed download goes to the one known at this start. The done
    // count is unused: the pull is asked for again as a whole, and Ollama goes on from the layers
    // it has.
    context.jobs->setResumer(QStringLiteral("pull"), [host](const QJsonObject &resumeInfo, qint64) {
        return pullWork(host, resumeInfo.value(QStringLiteral("model")).toString());
    });
    const QString catalogFile = context.library.catalogFile();
    const QString previewDir = context.library.previewDir();
    // Every start closes the locks: a resumed pass finds a closed collection's photos gone, and
    // leaves them out.
    const std::shared_ptr<const LockKeys> keys = context.keys;
    context.jobs->setResumer(QStringLiteral("describe"), [=](const QJsonObject &resumeInfo, qint64 done) {
        QList<qint64> ids;
        for (const QJsonValue &id : resumeInfo.value(QStringLiteral("ids")).toArray())
            ids.append(id.toInteger());
        // The photos already handled are cut off the front: ids 4, 9, 12 with 2 done leave 12. A
        // count past the end leaves an empty list, and a negative one is taken as 0.
        ids = ids.mid(std::max<qint64>(done, 0));
        // start stays 0 because the list is already shortened; passing the done count as well
        // would skip photos twice.
        return describeWork(DescribeOrder{catalogFile, previewDir, keys, host, resumeInfo.value(QStringLiteral("model")).toString(),
                                          resumeInfo.value(QStringLiteral("theme")).toString(), ids, 0});
    });
}

} // namespace AiRoutes
