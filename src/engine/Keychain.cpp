/*
 * Passes reads, writes and removals of text secrets to a shared backend under one service name,
 * converting between QString and UTF-8 bytes on the way. The process-wide backend sits in one
 * slot; a Keychain copies the pointer when it is built, so replacing the slot affects only
 * instances constructed afterwards. Exceptions from the backend reach the caller through co_await.
 */
#include "engine/Keychain.h"

#include "engine/SecretServiceKeychain.h"

#include <QStringDecoder>

const QString Keychain::service = QStringLiteral("app.korimbel.mac");
const QString Keychain::publishToken = QStringLiteral("publishToken");
const QString Keychain::externalAIKey = QStringLiteral("externalAIKey");

namespace {
std::shared_ptr<KeychainBackend> &processSlot()
{
    // Built on first use; a setProcessBackend call that comes first still constructs this default,
    // then replaces it.
    static std::shared_ptr<KeychainBackend> backend = std::make_shared<SecretServiceKeychain>();
    return backend;
}
} // namespace

std::shared_ptr<KeychainBackend> Keychain::processBackend()
{
    return processSlot();
}

void Keychain::setProcessBackend(std::shared_ptr<KeychainBackend> backend)
{
    processSlot() = backend ? std::move(backend) : std::make_shared<SecretServiceKeychain>();
}

Keychain::Keychain() : m_backend(processBackend()) {}

Keychain::Keychain(std::shared_ptr<KeychainBackend> backend) : m_backend(std::move(backend)) {}

// Each call holds its own reference to the backend: the Keychain value may be gone by the time
// the keyring answers.
QCoro::Task<std::optional<QString>> Keychain::get(QString account) const
{
    const std::shared_ptr<KeychainBackend> backend = m_backend;
    const std::optional<QByteArray> data = co_await backend->read(service, account);
    if (!data)
        co_return std::nullopt;
    // Stateless makes a multi-byte sequence cut off at the end of the data an error instead of
    // holding it for a next chunk, so a truncated item reads as none.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*data);
    if (decoder.hasError())
        co_return std::nullopt;
    co_return text;
}

QCoro::Task<> Keychain::set(QString value, QString account) const
{
    const std::shared_ptr<KeychainBackend> backend = m_backend;
    if (value.isEmpty())
        co_await backend->remove(service, account);
    else
        co_await backend->write(service, account, value.toUtf8());
}

QCoro::Task<> Keychain::remove(QString account) const
{
    const std::shared_ptr<KeychainBackend> backend = m_backend;
    co_await backend->remove(service, account);
}
