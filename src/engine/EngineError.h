#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <utility>

// Base of every failure that callers show after a fixed prefix such as "Couldn't save decision: ".
class DescribedError : public std::exception {
public:
    explicit DescribedError(QString description);
    const QString &description() const noexcept { return m_description; }
    // The description of any failure: a DescribedError's own, else the text of what().
    static QString describe(const std::exception &error);
    // Whether a failed request was certainly not carried out: the engine answered it with a refusal
    // (a status from 400 to 499, or its own error text), or nothing was sent, or it found no engine. After any other
    // failure (no answer, a lost or unreadable one, a server error) it may have been.
    static bool certainlyUndone(const std::exception &error);
    // Whether the request found no engine at all: nothing listened where it was sent.
    static bool foundNoEngine(const std::exception &error);
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// A reply that failed one of the engine's status checks.
class EngineError : public DescribedError {
public:
    enum class Kind { BadStatus, Message };

    static EngineError badStatus(int status);
    static EngineError message(const QString &text);
    // A read answered with an error status and a body that is not the document asked for: a bad
    // status described with what the engine said, when it said anything readable ("Engine returned
    // HTTP 409: conflict: the library is busy"): its "error" text, an HTML page's title, or a
    // short plain-text body.
    static EngineError failedRead(int status, const QByteArray &body);
    // What an error reply's body says, as above; empty when nothing readable.
    static QString engineText(const QByteArray &body);

    Kind kind() const noexcept { return m_kind; }
    int status() const noexcept { return m_status; }      // BadStatus only; -1 when the reply was not HTTP
    const QString &text() const noexcept { return m_text; } // Message only

private:
    EngineError(Kind kind, int status, QString text, QString description);
    Kind m_kind;
    int m_status;
    QString m_text;
};

// The request never produced a reply: refused, timed out, cancelled, dropped.
class TransferError : public DescribedError {
public:
    explicit TransferError(QString description, bool reachedEngine = true)
        : DescribedError(std::move(description)), m_reachedEngine(reachedEngine)
    {
    }
    // Whether the request may have reached an engine: false when no try of it found one listening
    // (refused, no such host), so that nothing of it was done.
    bool reachedEngine() const noexcept { return m_reachedEngine; }

private:
    bool m_reachedEngine;
};

// The reply was not the document the operation expects.
class DecodeError : public DescribedError {
public:
    using DescribedError::DescribedError;
};

// A request body or query value that cannot be sent; nothing was sent.
class EncodeError : public DescribedError {
public:
    using DescribedError::DescribedError;
};
