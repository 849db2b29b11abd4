#include "store/LibraryStore.h"

#include "core/Diagnostics.h"
#include "engine/EngineClient.h"
#include "engine/EngineProcess.h"

#include <vector>

namespace {

// One spelling of a password however the keyboard composed its accented letters.
QString canonicalPassword(const QString &password)
{
    return password.normalized(QString::NormalizationForm_C);
}

const QString unlockFailurePrefix = QStringLiteral("Couldn't unlock: ");
const QString relockFailurePrefix = QStringLiteral("Couldn't re-lock the collection: ");

} // namespace

QCoro::Task<bool> LibraryStore::unlockCollection(qint64 id, QString password)
{
    const UnlockOutcome outcome = co_await unlockCollectionOutcome(id, std::move(password));
    co_return outcome == UnlockOutcome::unlocked;
}

QCoro::Task<LibraryStore::UnlockOutcome> LibraryStore::unlockCollectionOutcome(qint64 id, QString password)
{
    const LibraryTicket ticket = libraryTicket();
    std::optional<QString> failure;
    bool answered = true;
    m_openRequests.sent(id);
    try {
        const EngineClient engine = client();
        const QString canonical = canonicalPassword(password);
        co_await engine.unlockCollection(id, canonical);
    } catch (const TransferError &error) {
        failure = error.description();
        answered = false;
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (!ticket.storeGone())
        m_openRequests.settled(id);
    if (ticket.superseded())
        co_return UnlockOutcome::noAnswer;
    if (failure) {
        report(MessageBoard::Action::unlock, unlockFailurePrefix + *failure);
        co_return answered ? UnlockOutcome::refused : UnlockOutcome::noAnswer;
    }
    // An earlier wrong password's report is answered now, unless something newer went up since.
    reportSuccess(MessageBoard::Action::unlock);
    setCollectionOpen(id, true);
    co_await connect();
    if (ticket.superseded())
        co_return UnlockOutcome::noAnswer;
    co_return UnlockOutcome::unlocked;
}

QCoro::Task<bool> LibraryStore::runLockJob(qint64 id, QString method, QString password, MessageBoard::Action action,
                                           QString failurePrefix)
{
    const LibraryTicket ticket = libraryTicket();
    Job job;
    std::optional<QString> failure;
    // A lock leaves the collection open for the session; removing the protection opens nothing.
    const bool opens = method == u"POST";
    if (opens)
        m_openRequests.sent(id);
    try {
        const EngineClient engine = client();
        const QString action = QStringLiteral("lock");
        const QString canonical = canonicalPassword(password);
        job = co_await engine.lockCollection(id, action, method, canonical);
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (opens && !ticket.storeGone())
        m_openRequests.settled(id);
    if (ticket.superseded())
        co_return false;
    if (failure) {
        report(action, failurePrefix + *failure);
        co_return false;
    }
    const std::optional<qint64> focus = job.id;
    co_await followJobs(focus, action);
    co_return !ticket.superseded();
}

QCoro::Task<> LibraryStore::lockCollection(qint64 id, QString password)
{
    // runLockJob answers false once its library ticket is superseded.
    const MessageBoard::Action action = MessageBoard::Action::lock;
    const bool followed = co_await runLockJob(id, QStringLiteral("POST"), std::move(password), action,
                                              QStringLiteral("Couldn't lock the collection: "));
    if (!followed)
        co_return;
    // Whatever the job's outcome, the collection the user just protected stays open for now.
    setCollectionOpen(id, true);
    co_await connect();
}

QCoro::Task<> LibraryStore::removeProtection(qint64 id, QString password)
{
    const MessageBoard::Action action = MessageBoard::Action::removeProtection;
    const bool followed = co_await runLockJob(id, QStringLiteral("DELETE"), std::move(password), action,
                                              QStringLiteral("Couldn't remove protection: "));
    if (!followed)
        co_return;
    setCollectionOpen(id, false);
    co_await connect();
}

QCoro::Task<> LibraryStore::relockCollection(qint64 id)
{
    const LibraryTicket ticket = libraryTicket();
    const OpenRequests::Mark sentBefore = m_openRequests.relockSent(id);
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        co_await engine.relockCollection(id);
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return;
    if (failure) {
        // The engine may still serve the collection: shown closed here it would look safe while it
        // is not. It stays open, and Re-lock stays offered.
        report(MessageBoard::Action::relock, relockFailurePrefix + *failure);
        co_return;
    }
    // An earlier failed re-lock's report is answered now, unless something newer went up since.
    reportSuccess(MessageBoard::Action::relock);
    m_openRequests.relocked(id, sentBefore);
    setCollectionOpen(id, false);
    if (m_selectedCollectionID == id)
        setSelectedCollectionID(std::nullopt);
    co_await connect();
}

void LibraryStore::setCollectionOpen(qint64 id, bool open)
{
    QSet<qint64> unlocked = m_unlockedCollections;
    if (open)
        unlocked.insert(id);
    else
        unlocked.remove(id);
    setUnlockedCollections(unlocked);
}

void LibraryStore::forgetOpenedCollections()
{
    m_openRequests.engineRelaunched();
    if (!m_unlockedCollections.isEmpty())
        setUnlockedCollections({});
}

QCoro::Task<> LibraryStore::relockOpenedCollectionsBeforeQuit(std::chrono::milliseconds limit)
{
    // An unlock or lock still out, or whose answer was lost, may have opened its collection too.
    const QSet<qint64> open = m_unlockedCollections | m_openRequests.mayBeOpen();
    if (open.isEmpty())
        co_return;
    // All at once, so the quit waits for the slowest only.
    std::vector<QCoro::Task<>> relocks;
    for (const qint64 id : open)
        relocks.push_back(relockBeforeQuit(id, limit));
    for (QCoro::Task<> &relock : relocks)
        co_await relock;
}

QCoro::Task<> LibraryStore::relockBeforeQuit(qint64 id, std::chrono::milliseconds limit)
{
    const LibraryTicket ticket = libraryTicket();
    const OpenRequests::Mark sentBefore = m_openRequests.relockSent(id);
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        co_await engine.relockCollection(id, limit);
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.storeGone())
        co_return;
    if (failure) {
        diagnostics().log(QStringLiteral("locks: couldn't re-lock collection %1 at quit: %2").arg(id).arg(*failure));
    } else if (!ticket.superseded()) {
        m_openRequests.relocked(id, sentBefore);
        setCollectionOpen(id, false);
    }
}
