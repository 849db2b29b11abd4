#include "store/LibraryStore.h"

#include "engine/EngineClient.h"

namespace {

// One spelling of a password however the keyboard composed its accented letters.
QString canonicalPassword(const QString &password)
{
    return password.normalized(QString::NormalizationForm_C);
}

const QString unlockFailurePrefix = QStringLiteral("Couldn't unlock: ");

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
    if (ticket.superseded())
        co_return UnlockOutcome::noAnswer;
    if (failure) {
        setLastMessage(unlockFailurePrefix + *failure);
        co_return answered ? UnlockOutcome::refused : UnlockOutcome::noAnswer;
    }
    // An earlier wrong password's report is answered now.
    if (m_lastMessage && m_lastMessage->startsWith(unlockFailurePrefix))
        setLastMessage(std::nullopt);
    QSet<qint64> unlocked = m_unlockedCollections;
    unlocked.insert(id);
    setUnlockedCollections(unlocked);
    co_await connect();
    if (ticket.superseded())
        co_return UnlockOutcome::noAnswer;
    co_return UnlockOutcome::unlocked;
}

QCoro::Task<bool> LibraryStore::runLockJob(qint64 id, QString method, QString password, QString failurePrefix)
{
    const LibraryTicket ticket = libraryTicket();
    Job job;
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        const QString action = QStringLiteral("lock");
        const QString canonical = canonicalPassword(password);
        job = co_await engine.lockCollection(id, action, method, canonical);
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return false;
    if (failure) {
        setLastMessage(failurePrefix + *failure);
        co_return false;
    }
    const std::optional<qint64> focus = job.id;
    co_await followJobs(focus);
    co_return !ticket.superseded();
}

QCoro::Task<> LibraryStore::lockCollection(qint64 id, QString password)
{
    // runLockJob answers false once its library ticket is superseded.
    const bool followed = co_await runLockJob(id, QStringLiteral("POST"), std::move(password),
                                              QStringLiteral("Couldn't lock the collection: "));
    if (!followed)
        co_return;
    // Whatever the job's outcome, the collection the user just protected stays open for now.
    QSet<qint64> unlocked = m_unlockedCollections;
    unlocked.insert(id);
    setUnlockedCollections(unlocked);
    co_await connect();
}

QCoro::Task<> LibraryStore::removeProtection(qint64 id, QString password)
{
    const bool followed = co_await runLockJob(id, QStringLiteral("DELETE"), std::move(password),
                                              QStringLiteral("Couldn't remove protection: "));
    if (!followed)
        co_return;
    QSet<qint64> unlocked = m_unlockedCollections;
    unlocked.remove(id);
    setUnlockedCollections(unlocked);
    co_await connect();
}

QCoro::Task<> LibraryStore::relockCollection(qint64 id)
{
    const LibraryTicket ticket = libraryTicket();
    try {
        const EngineClient engine = client();
        co_await engine.relockCollection(id);
    } catch (const std::exception &) {
        // Closed here all the same: the user asked for the photos to go out of sight.
    }
    if (ticket.superseded())
        co_return;
    QSet<qint64> unlocked = m_unlockedCollections;
    unlocked.remove(id);
    setUnlockedCollections(unlocked);
    if (m_selectedCollectionID == id)
        setSelectedCollectionID(std::nullopt);
    co_await connect();
}
