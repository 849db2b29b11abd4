#include "engine/SecretServiceKeychain.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {

struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template <class J>
std::unique_ptr<J, JobDeleter> makeJob(const QString &service, const QString &account)
{
    std::unique_ptr<J, JobDeleter> job(new J(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // secrets never go to a settings file
    job->setKey(account);
    return job;
}

// Starts the job and waits for it to finish.
QCoro::Task<> run(QKeychain::Job *job)
{
    job->start(); // the job does its work from the event loop, after we listen for the end
    co_await qCoro(job, &QKeychain::Job::finished);
}

KeychainError failure(const char *what, const QKeychain::Job &job)
{
    return KeychainError(QStringLiteral("The keyring couldn't %1 the item: %2")
                             .arg(QString::fromLatin1(what), job.errorString()));
}

} // namespace

QCoro::Task<std::optional<QByteArray>> SecretServiceKeychain::read(QString service, QString account)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(service, account);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw failure("read", *job);
    co_return job->binaryData();
}

QCoro::Task<> SecretServiceKeychain::write(QString service, QString account, QByteArray data)
{
    // The Secret Service keeps text secrets as NUL-terminated text; a NUL would cut the secret short.
    if (data.contains('\0'))
        throw KeychainError(QStringLiteral("The keyring can't store a secret that contains a NUL character."));
    auto job = makeJob<QKeychain::WritePasswordJob>(service, account);
    job->setTextData(QString::fromUtf8(data));
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        throw failure("save", *job);
}

QCoro::Task<> SecretServiceKeychain::remove(QString service, QString account)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(service, account);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw failure("delete", *job);
}
