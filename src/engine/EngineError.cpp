#include "engine/EngineError.h"

DescribedError::DescribedError(QString description)
    : m_description(std::move(description)), m_utf8(m_description.toUtf8())
{
}

EngineError::EngineError(Kind kind, int status, QString text, QString description)
    : DescribedError(std::move(description)), m_kind(kind), m_status(status), m_text(std::move(text))
{
}

EngineError EngineError::badStatus(int status)
{
    return EngineError(Kind::BadStatus, status, {}, QStringLiteral("Engine returned HTTP %1").arg(status));
}

EngineError EngineError::message(const QString &text)
{
    return EngineError(Kind::Message, 0, text, text);
}
