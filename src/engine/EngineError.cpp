#include "engine/EngineError.h"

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
