#pragma once

#include "base/Touches.h"
#include "http/Reply.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <memory>
#include <optional>

// The Idempotency-Key of one write request being handled: what the request is (its fingerprint),
// its number in the order keys came (which places its answer among those kept), and the answer kept
// under it once the write that changed the catalog kept it there (KeptAnswers::keep). Shared by the
// handler, the workers it hands the write to and the front that checks, once the answer leaves, that
// it is the one kept; and what the write touched, as the handler tells it.
class WriteKey
{
public:
    WriteKey(QString key, QByteArray fingerprint, qint64 seq)
        : m_key(std::move(key)), m_fingerprint(std::move(fingerprint)), m_seq(seq)
    {
    }

    const QString &key() const { return m_key; }
    const QByteArray &fingerprint() const { return m_fingerprint; }
    qint64 seq() const { return m_seq; }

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

    // What the write concerns, kept with its answer (KeptAnswers): a close seals the answer of a
    // write that touched its tree.
    Touches touches() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_touches;
    }
    void touch(const Touches &touches)
    {
        const QMutexLocker lock(&m_mutex);
        m_touches.add(touches);
    }

private:
    const QString m_key;
    const QByteArray m_fingerprint;
    const qint64 m_seq;
    mutable QMutex m_mutex;
    std::optional<Reply> m_kept;
    Touches m_touches;
};

using WriteKeyPtr = std::shared_ptr<WriteKey>;
