#pragma once

#include "engine/EngineError.h"

#include <QByteArray>
#include <QString>
#include <QCoroTask>

#include <optional>

// A keyring that refused or could not be reached. The description never carries a secret.
class KeychainError : public DescribedError {
public:
    using DescribedError::DescribedError;
};

// Where secrets are kept: generic-password items keyed by service and account. Every failure of the
// store itself is thrown as KeychainError; a missing item is not a failure.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;

    // The item's data, or none when there is no such item.
    virtual QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) = 0;
    // Creates the item or replaces its data.
    virtual QCoro::Task<> write(QString service, QString account, QByteArray data) = 0;
    // Removes the item; removing one that does not exist succeeds.
    virtual QCoro::Task<> remove(QString service, QString account) = 0;
};
