#pragma once

#include "engine/KeychainBackend.h"

#include <QString>
#include <QCoroTask>

#include <memory>
#include <optional>

// The application's two secrets, kept in the desktop keyring under the service "app.korimbel.mac"
// with the account as the item's name, as UTF-8 text. Never in the settings or in a log.
//
// Calls are asynchronous, since a keyring may have to be unlocked first. A keyring that refuses or
// cannot be reached throws KeychainError, so a caller can tell the user the secret was not kept.
class Keychain {
public:
    static const QString service;       // "app.korimbel.mac"
    static const QString publishToken;  // the web publishing service's token
    static const QString externalAIKey; // the external AI service's key

    // The process keyring (the Secret Service unless replaced with setProcessBackend).
    Keychain();
    explicit Keychain(std::shared_ptr<KeychainBackend> backend);

    // The account's secret, or none when there is no item or its data is not UTF-8 text.
    QCoro::Task<std::optional<QString>> get(QString account) const;
    // Saves the value under the account; the empty value removes the item instead.
    QCoro::Task<> set(QString value, QString account) const;
    // Removes the account's item, if there is one.
    QCoro::Task<> remove(QString account) const;

    // The keyring that Keychain() uses. Tests put an in-memory one (MemoryKeychain) in its place;
    // none puts the Secret Service back.
    static std::shared_ptr<KeychainBackend> processBackend();
    static void setProcessBackend(std::shared_ptr<KeychainBackend> backend);

private:
    std::shared_ptr<KeychainBackend> m_backend;
};
