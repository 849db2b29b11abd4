#pragma once

#include "engine/KeychainBackend.h"

// The desktop's Secret Service (gnome-keyring, KWallet, ...) through QtKeychain. There is no
// plain-text fallback: when no keyring answers, every call fails.
class SecretServiceKeychain : public KeychainBackend {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) override;
    QCoro::Task<> write(QString service, QString account, QByteArray data) override;
    QCoro::Task<> remove(QString service, QString account) override;
};
