#pragma once

#include "Reply.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <memory>
#include <optional>

// The Idempotency-Key of one write request being handled, with what the request is (its
// fingerprint) and the answer kept under it once the write that changed the catalog kept it there
// (KeptAnswers::keep). Shared by the handler, the workers it hands the write to and the front that
// checks, once the answer leaves, that it is the one kept.
class WriteKey
{
public:
    WriteKey(QString key, QByteArray fingerprint) : m_key(std::move(key)), m_fingerprint(std::move(fingerprint)) {}

    const QString &key() const { return m_key; }
    const QByteArray &fingerprint() const { return m_fingerprint; }

    // The answer kept under the key; none until a write kept one.
    std::optional<Reply> kept() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_kept;
    }
    void setKept(const Reply &answer)
    {
        const QMutexLocker lock(&m_mutex);
        m_kept = answer;
    }

private:
    const QString m_key;
    const QByteArray m_fingerprint;
    mutable QMutex m_mutex;
    std::optional<Reply> m_kept;
};

using WriteKeyPtr = std::shared_ptr<WriteKey>;
