/*
 * Builds replies: json() and error() end in bytes(), which fills in status, body and content type,
 * while later() leaves those at their defaults.
 */
#include "http/Reply.h"

#include <QJsonDocument>

Reply Reply::json(const QJsonObject &object, int status)
{
    return bytes(QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json", status);
}

Reply Reply::json(const QJsonArray &array, int status)
{
    return bytes(QJsonDocument(array).toJson(QJsonDocument::Compact), "application/json", status);
}

Reply Reply::error(const QString &text, int status)
{
    return json(QJsonObject{{QStringLiteral("error"), text}}, status);
}

Reply Reply::bytes(const QByteArray &data, const QByteArray &contentType, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = data;
    reply.contentType = contentType;
    return reply;
}

Reply Reply::later(QFuture<Reply> future)
{
    Reply reply;
    // A non-null pointer is what marks a reply as pending; copies of the reply share the one
    // future.
    reply.pending = std::make_shared<QFuture<Reply>>(std::move(future));
    return reply;
}
