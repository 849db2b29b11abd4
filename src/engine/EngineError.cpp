/*
 * Turns failed engine requests into errors with a readable description, and judges from an error's
 * type and status whether the request took effect. A failed read gets its wording from engineText,
 * which chooses how to read the body by its first character after trimming. The static checks use
 * dynamic_cast, so they accept any std::exception.
 */
#include "engine/EngineError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

// m_utf8 is converted from the member because the parameter has already been moved from; this
// relies on m_description being declared first.
DescribedError::DescribedError(QString description)
    : m_description(std::move(description)), m_utf8(m_description.toUtf8())
{
}

QString DescribedError::describe(const std::exception &error)
{
    if (const auto *described = dynamic_cast<const DescribedError *>(&error))
        return described->description();
    return QString::fromUtf8(error.what());
}

bool DescribedError::certainlyUndone(const std::exception &error)
{
    if (dynamic_cast<const EncodeError *>(&error) || foundNoEngine(error))
        return true;
    const auto *engine = dynamic_cast<const EngineError *>(&error);
    if (!engine)
        return false;
    // Message errors carry status 0, so the kind has to be tested as well; a 409 counts as undone,
    // a 500 or -1 does not.
    return engine->kind() == EngineError::Kind::Message || (engine->status() >= 400 && engine->status() <= 499);
}

bool DescribedError::foundNoEngine(const std::exception &error)
{
    const auto *transfer = dynamic_cast<const TransferError *>(&error);
    return transfer && !transfer->reachedEngine();
}

EngineError::EngineError(Kind kind, int status, QString text, QString description)
    : DescribedError(std::move(description)), m_kind(kind), m_status(status), m_text(std::move(text))
{
}

EngineError EngineError::badStatus(int status)
{
    return failedRead(status, {});
}

EngineError EngineError::message(const QString &text)
{
    return EngineError(Kind::Message, 0, text, text);
}

EngineError EngineError::failedRead(int status, const QByteArray &body)
{
    const QString said = engineText(body);
    QString description = QStringLiteral("Engine returned HTTP %1").arg(status);
    if (!said.isEmpty())
        description += QStringLiteral(": ") + said;
    return EngineError(Kind::BadStatus, status, said, description);
}

QString EngineError::engineText(const QByteArray &body)
{
    // Enough to say what went wrong; a whole page in the message line says nothing more.
    constexpr qsizetype longest = 200;
    const auto bounded = [](QString text) {
        // Runs of whitespace, line breaks included, collapse before the length is measured; 250
        // characters then become 199 plus the ellipsis.
        text = text.simplified();
        return text.size() > longest ? text.left(longest - 1) + QChar(0x2026) : text;
    };
    const QByteArray trimmed = body.trimmed();
    if (trimmed.startsWith('{')) {
        const QJsonDocument document = QJsonDocument::fromJson(trimmed);
        // A body that fails to parse gives an empty object here, so it ends as an empty text, just
        // like a missing member.
        const QJsonValue error = document.object().value(QStringLiteral("error"));
        return error.isString() ? bounded(error.toString()) : QString();
    }
    if (trimmed.startsWith('<')) {
        static const QRegularExpression title(QStringLiteral("<title[^>]*>([^<]*)</title>"),
                                              QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch found = title.match(QString::fromUtf8(trimmed.left(64 * 1024)));
        return found.hasMatch() ? bounded(found.captured(1)) : QString();
    }
    // A short line of plain text is the engine's own words; anything else (binary, a long dump) is not.
    if (trimmed.size() > longest || trimmed.contains('\0'))
        return QString();
    // Bytes that are not valid UTF-8 decode to the replacement character, which is how binary
    // bodies without a zero byte are turned away.
    const QString text = QString::fromUtf8(trimmed);
    return text.contains(QChar::ReplacementCharacter) ? QString() : bounded(text);
}
