// Local AI: Ollama's status and readiness, model downloads, the description passes, the smart
// collection's photo ids, external AI and learning from decisions.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"
#include "engine/Keychain.h"
#include "engine/models/LearnSummary.h"
#include "engine/models/OllamaModel.h"
#include "engine/models/OllamaStatus.h"
#include "store/SmartCollectionMatch.h"

#include <QRegularExpression>

namespace {

// Whatever could not be asked counts as Ollama neither installed nor running.
QCoro::Task<std::optional<OllamaStatus>> readOllamaStatus(EngineClient engine)
{
    try {
        co_return co_await engine.ollamaStatus();
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// The state after asking the engine to start Ollama; none when the request failed.
QCoro::Task<std::optional<OllamaStatus>> startOllamaOrNone(EngineClient engine)
{
    try {
        co_return co_await engine.startOllama();
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// A model name's base: its first non-empty piece before a ":", or the whole name without one.
QString ollamaModelBaseName(const QString &name)
{
    for (const QString &piece : name.split(u':')) {
        if (!piece.isEmpty())
            return piece;
    }
    return name;
}

// An error text on one line: split at every line break, empty pieces dropped, joined by blanks.
QString ollamaErrorOnOneLine(const QString &text)
{
    static const QRegularExpression breaks(QStringLiteral("[\\n\\r\\x0B\\x0C\\x{0085}\\x{2028}\\x{2029}]"));
    return text.split(breaks, Qt::SkipEmptyParts).join(u' ');
}

// A plain action kept as a waiting AI action.
QCoro::Task<> runPlainAIAction(std::function<void()> action)
{
    action();
    co_return;
}

} // namespace

// ---- Status ----

QCoro::Task<> LibraryStore::refreshAIStatus()
{
    const LibraryTicket ticket = libraryTicket();
    const EngineClient engine = client();
    const std::optional<OllamaStatus> ollama = co_await readOllamaStatus(engine);
    if (ticket.superseded())
        co_return; // the engine asked was the one of the library left
    if (ollama && ollama->installed && ollama->running)
        setAiStatus(AIStatus::ready);
    else if (ollama && ollama->installed)
        setAiStatus(AIStatus::notRunning);
    else
        setAiStatus(AIStatus::notInstalled);
    setAiLoad(ollama && ollama->running ? ollama->cpu : std::nullopt);
}

// ---- Readiness ----

QCoro::Task<> LibraryStore::runVisionAction(VisionAction action)
{
    try {
        co_await action();
    } catch (const std::exception &) {
        // the action reports its own failures; nobody waits for this task
    }
}

QCoro::Task<> LibraryStore::ensureOllamaInstalled(std::function<void()> then)
{
    const LibraryTicket ticket = libraryTicket();
    const EngineClient engine = client();
    const std::optional<OllamaStatus> ollama = co_await readOllamaStatus(engine);
    if (ticket.superseded())
        co_return;
    if (ollama && ollama->installed) {
        then();
        co_return;
    }
    m_pendingVisionAction = [then] { return runPlainAIAction(then); };
    setOllamaSetup(OllamaSetupReason::notInstalled);
}

QCoro::Task<bool> LibraryStore::recheckOllama()
{
    const LibraryTicket ticket = libraryTicket();
    const EngineClient engine = client();
    std::optional<OllamaStatus> ollama = co_await readOllamaStatus(engine);
    if (ticket.superseded())
        co_return false; // the waiting action belonged to the library left
    if (!ollama || !ollama->installed)
        co_return false;
    if (!ollama->running) {
        ollama = co_await startOllamaOrNone(engine);
        if (ticket.superseded())
            co_return false;
        if (!ollama || !ollama->running)
            co_return false;
    }
    setOllamaSetup(std::nullopt);
    if (m_pendingVisionAction) {
        VisionAction action = std::move(m_pendingVisionAction);
        m_pendingVisionAction = nullptr;
        runVisionAction(std::move(action)); // runs on by itself
    }
    co_return true;
}

QCoro::Task<bool> LibraryStore::ensureVisionReady(QString model, VisionAction retry)
{
    const LibraryTicket ticket = libraryTicket();
    const VisionCheckOutcome outcome = co_await visionCheck(model);
    if (ticket.superseded())
        co_return false; // nothing of the library left is kept waiting or asked about
    switch (outcome.kind) {
    case VisionCheckOutcome::Kind::needsSetup:
        m_pendingVisionAction = std::move(retry);
        setOllamaSetup(outcome.reason);
        co_return false;
    case VisionCheckOutcome::Kind::needsDownload:
        m_pendingVisionAction = std::move(retry);
        setModelDownloadPrompt(ModelDownloadPrompt{outcome.model, modelDownloadSizeText(outcome.model)});
        co_return false;
    case VisionCheckOutcome::Kind::failed:
        report(MessageBoard::Action::describe, outcome.message);
        co_return false;
    case VisionCheckOutcome::Kind::ready:
        break;
    }
    co_return true;
}

QCoro::Task<VisionCheckOutcome> LibraryStore::visionCheck(QString model)
{
    // The store may go, or another library open, during any wait; its caller drops whatever comes
    // back then, and nothing is started for the library left (no model download).
    const LibraryTicket ticket = libraryTicket();
    const EngineClient engine = client();
    const VisionCheckOutcome left = VisionCheckOutcome::needsSetup(OllamaSetupReason::wontStart);
    std::optional<OllamaStatus> ollama = co_await readOllamaStatus(engine);
    if (ticket.superseded())
        co_return left;
    if (!ollama || !ollama->installed)
        co_return VisionCheckOutcome::needsSetup(OllamaSetupReason::notInstalled);
    if (!ollama->running) {
        ollama = co_await startOllamaOrNone(engine);
        if (ticket.superseded())
            co_return left;
        if (!ollama || !ollama->running)
            co_return VisionCheckOutcome::needsSetup(OllamaSetupReason::wontStart);
    }
    if (!m_approvedModelPulls.contains(model)) {
        const bool installed = co_await installedModelsContain(model);
        if (ticket.superseded())
            co_return left;
        if (!installed)
            co_return VisionCheckOutcome::needsDownload(model);
    }
    const std::optional<QString> problem = co_await modelLoadCheck(model);
    if (ticket.superseded())
        co_return left;
    if (problem)
        co_return VisionCheckOutcome::failed(*problem);
    co_return VisionCheckOutcome::ready();
}

QCoro::Task<bool> LibraryStore::installedModelsContain(QString model)
{
    QList<OllamaModel> installed;
    try {
        const EngineClient engine = client();
        installed = co_await engine.models();
    } catch (const std::exception &) {
        co_return false;
    }
    const QString base = ollamaModelBaseName(model);
    for (const OllamaModel &candidate : std::as_const(installed)) {
        if (candidate.name == model || ollamaModelBaseName(candidate.name) == base)
            co_return true;
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> LibraryStore::modelLoadCheck(QString model)
{
    // After a wait in which the library changed, nothing more is asked or downloaded: the caller
    // drops the empty answer.
    const LibraryTicket ticket = libraryTicket();
    const bool listed = co_await installedModelsContain(model);
    if (ticket.superseded())
        co_return QString();
    if (!listed) {
        const std::optional<QString> pulled = co_await pullModel(model);
        if (pulled)
            co_return pulled;
        if (ticket.superseded())
            co_return QString();
    }
    const EngineClient engine = client();
    std::optional<QString> error = co_await engine.checkVisionModel(model);
    if (ticket.superseded())
        co_return QString();
    if (!error)
        co_return std::nullopt;
    if (isModelMissingError(*error) && listed) {
        // Listed under another tag: this one is downloaded without asking, then checked again.
        const std::optional<QString> pulled = co_await pullModel(model);
        if (pulled)
            co_return pulled;
        if (ticket.superseded())
            co_return QString();
        error = co_await engine.checkVisionModel(model);
        if (!error)
            co_return std::nullopt;
        co_return QStringLiteral("Ollama couldn't load \u201C") + model + QStringLiteral("\u201D: ") + ollamaErrorOnOneLine(*error)
            + QStringLiteral(". Try reinstalling Ollama from the Ollama website.");
    }
    co_return QStringLiteral("Ollama is running but couldn't load \u201C") + model + QStringLiteral("\u201D: ")
        + ollamaErrorOnOneLine(*error)
        + QStringLiteral(". Your Ollama install may be incomplete \u2014 reinstall it from the Ollama website.");
}

QCoro::Task<std::optional<QString>> LibraryStore::pullModel(QString model)
{
    const LibraryTicket ticket = libraryTicket();
    Job job;
    try {
        const EngineClient engine = client();
        job = co_await engine.pullModel(model);
    } catch (const std::exception &error) {
        co_return QStringLiteral("Couldn't start downloading \u201C") + model + QStringLiteral("\u201D: ")
            + DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return QString();
    co_await followJobs(job.id, MessageBoard::Action::modelDownload);
    if (ticket.superseded())
        co_return QString();
    const bool installed = co_await installedModelsContain(model);
    if (ticket.superseded())
        co_return QString();
    if (installed)
        co_return std::nullopt;
    co_return QStringLiteral("Couldn't download \u201C") + model
        + QStringLiteral("\u201D. Check your connection and that Ollama is running, then try again.");
}

void LibraryStore::approveModelDownload()
{
    if (!m_modelDownloadPrompt)
        return;
    m_approvedModelPulls.insert(m_modelDownloadPrompt->model);
    setModelDownloadPrompt(std::nullopt);
    if (m_pendingVisionAction) {
        VisionAction action = std::move(m_pendingVisionAction);
        m_pendingVisionAction = nullptr;
        runVisionAction(std::move(action)); // runs on by itself
    }
}

QCoro::Task<> LibraryStore::downloadModel(QString model)
{
    const LibraryTicket ticket = libraryTicket();
    Job job;
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        job = co_await engine.pullModel(model);
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return;
    if (failure) {
        report(MessageBoard::Action::modelDownload, QStringLiteral("Couldn't start model download: ") + *failure);
        co_return;
    }
    co_await followJobs(job.id, MessageBoard::Action::modelDownload);
}

bool LibraryStore::isModelMissingError(const QString &error)
{
    const QString lower = error.toLower();
    return lower.contains(u"not found") || lower.contains(u"404") || lower.contains(u"try pulling");
}

QString LibraryStore::modelDownloadSizeText(const QString &model)
{
    const QString lower = model.toLower();
    // The embedding rules come first: an embedding model is small whatever else its name says.
    static const std::pair<const char16_t *, const char *> rules[] = {
        {u"nomic-embed", "about 300 MB"}, {u"embed", "about 300 MB"}, {u"72b", "about 40 GB"},
        {u"32b", "about 20 GB"},          {u"7b", "about 6 GB"},      {u"3b", "about 3 GB"},
    };
    for (const auto &[marker, text] : rules) {
        if (lower.contains(QStringView(marker)))
            return QString::fromLatin1(text);
    }
    return QStringLiteral("a few gigabytes");
}

// ---- Description passes ----

QCoro::Task<> LibraryStore::startDescribe(QJsonObject body, QString failurePrefix)
{
    const LibraryTicket ticket = libraryTicket();
    Job job;
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        const QByteArray method = "POST";
        const QString path = QStringLiteral("api/describe");
        const QueryItems noQuery;
        const EngineReply reply = co_await engine.send(method, path, noQuery, body);
        job = EngineClient::decodeReply<Job>(reply, EngineClient::ReplyCheck::Status);
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return;
    if (failure) {
        report(MessageBoard::Action::describe, failurePrefix + *failure);
        co_return;
    }
    co_await followJobs(job.id, MessageBoard::Action::describe);
}

namespace {

// The retry kept while a pass waits for Ollama or a model: the same pass with the same arguments,
// holding the store weakly (nothing happens once it is gone).
template <class... Args>
QCoro::Task<> runDescribeRetry(QPointer<LibraryStore> store, QCoro::Task<> (LibraryStore::*pass)(Args...), Args... args)
{
    if (store)
        co_await (store.data()->*pass)(args...);
}

template <class... Args>
LibraryStore::VisionAction describeRetry(LibraryStore *store, QCoro::Task<> (LibraryStore::*pass)(Args...), Args... args)
{
    return [store = QPointer<LibraryStore>(store), pass, args...] { return runDescribeRetry(store, pass, args...); };
}

QJsonObject describeRequestBody(const QString &model, const QString &theme, bool all, bool redo)
{
    return QJsonObject{{QStringLiteral("model"), model},
                       {QStringLiteral("theme"), theme},
                       {QStringLiteral("all"), all},
                       {QStringLiteral("redo"), redo}};
}

} // namespace

QCoro::Task<> LibraryStore::describeLibrary(QString model, QString theme, bool all)
{
    VisionAction retry = describeRetry(this, &LibraryStore::describeLibrary, model, theme, all);
    const bool ready = co_await ensureVisionReady(model, std::move(retry));
    if (!ready)
        co_return;
    const QJsonObject body = describeRequestBody(model, theme, all, false);
    const QString prefix = QStringLiteral("Describe failed to start: ");
    co_await startDescribe(body, prefix);
}

QCoro::Task<> LibraryStore::describeCollection(qint64 collectionID, QString model, QString theme)
{
    VisionAction retry = describeRetry(this, &LibraryStore::describeCollection, collectionID, model, theme);
    const bool ready = co_await ensureVisionReady(model, std::move(retry));
    if (!ready)
        co_return;
    QJsonObject body = describeRequestBody(model, theme, true, true);
    body.insert(QStringLiteral("collection"), collectionID);
    const QString prefix = QStringLiteral("Couldn't start AI on this collection: ");
    co_await startDescribe(body, prefix);
}

QCoro::Task<> LibraryStore::describeSmartCollection(SmartCollection smart, QString model, QString theme)
{
    VisionAction retry = describeRetry(this, &LibraryStore::describeSmartCollection, smart, model, theme);
    const LibraryTicket ticket = libraryTicket();
    const bool ready = co_await ensureVisionReady(model, std::move(retry));
    if (!ready || ticket.superseded())
        co_return;
    const QList<qint64> ids = co_await imageIDs(smart);
    if (ticket.superseded())
        co_return;
    if (ids.isEmpty()) {
        report(MessageBoard::Action::describe,
               QStringLiteral("\u201C") + smart.name + QStringLiteral("\u201D matches no photos to analyse."));
        co_return;
    }
    QJsonObject body = describeRequestBody(model, theme, true, true);
    body.insert(QStringLiteral("file_ids"), wire::encodeValue(ids));
    const QString prefix = QStringLiteral("Couldn't start AI on \u201C") + smart.name + QStringLiteral("\u201D: ");
    co_await startDescribe(body, prefix);
}

QCoro::Task<QList<qint64>> LibraryStore::imageIDs(SmartCollection smart)
{
    // The photos the window shows when it opens the smart collection (SmartCollectionMatch): its
    // search asked of the engine as the window asks it, else the whole library. Either reply can be
    // a large document: it is read and tested off the main thread, and only the ids come back.
    try {
        const EngineClient engine = client();
        const QString words = SmartCollectionMatch::searchWords(smart);
        auto match = [smart](EngineReply reply) { return SmartCollectionMatch::matchingIDs(reply.body, smart); };
        if (!words.isEmpty()) {
            QList<qint64> found = co_await engine.searchReply(words, match);
            co_return found;
        }
        const QString path = QStringLiteral("api/images");
        QueryItems query;
        query.add(QStringLiteral("order"), QStringLiteral("name"));
        QList<qint64> ids = co_await engine.getOffMainThread(path, query, match);
        co_return ids;
    } catch (const std::exception &) {
        co_return QList<qint64>();
    }
}

// ---- External AI and learning ----

bool LibraryStore::externalAIActive() const
{
    return m_engineSettings && m_engineSettings->externalAi.enabled && m_externalAIKeyKept;
}

QCoro::Task<> LibraryStore::refreshExternalAIKey()
{
    // The keyring is only asked while the setting is on: its answer matters for nothing else.
    if (!m_engineSettings || !m_engineSettings->externalAi.enabled) {
        m_externalAIKeyKept = false;
        co_return;
    }
    const LibraryTicket ticket = libraryTicket();
    std::optional<QString> key;
    try {
        const Keychain keychain = m_services.keychain ? Keychain(m_services.keychain) : Keychain();
        key = co_await keychain.get(Keychain::externalAIKey);
    } catch (const std::exception &) {
        key.reset(); // a keyring that can't be read keeps no key this application could send
    }
    if (ticket.storeGone())
        co_return; // the key is the application's, not the library's: only a store is needed
    m_externalAIKeyKept = key && !key->isEmpty();
}

QCoro::Task<std::optional<LearnSummary>> LibraryStore::learnFromDecisions()
{
    const LibraryTicket ticket = libraryTicket();
    std::optional<LearnSummary> summary;
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        summary = co_await engine.learn();
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return std::nullopt;
    if (failure) {
        report(MessageBoard::Action::learn, QStringLiteral("Learn failed: ") + *failure);
        co_return std::nullopt;
    }
    reportSuccess(MessageBoard::Action::learn);
    co_await connect();
    if (ticket.superseded())
        co_return std::nullopt;
    co_return summary;
}
