#pragma once

#include "engine/KeychainBackend.h"

#include <QHash>
#include <QPair>

// A keyring held in memory, for tests: the same semantics as the Secret Service, answering from
// the event loop as it does, plus a switch that makes every call fail as a locked or missing
// keyring would.
class MemoryKeychain : public KeychainBackend {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) override;
    QCoro::Task<> write(QString service, QString account, QByteArray data) override;
    QCoro::Task<> remove(QString service, QString account) override;

    // Every later call throws KeychainError with this text; none makes calls work again.
    void setFailure(std::optional<QString> failure) { m_failure = std::move(failure); }

    // What is stored, for inspection and for planting items the application would not write.
    QHash<QPair<QString, QString>, QByteArray> items() const { return m_items; }
    void plant(const QString &service, const QString &account, const QByteArray &data)
    {
        m_items.insert({service, account}, data);
    }

private:
    void failIfSet() const;

    QHash<QPair<QString, QString>, QByteArray> m_items;
    std::optional<QString> m_failure;
};
