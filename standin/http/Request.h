#pragma once

#include "http/WriteKey.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <optional>

// One HTTP request as the routes see it: decoded path segments, the captured
// "<arg>" segments of the matched route, the query and the raw body.
struct Request
{
    QByteArray method;
    QStringList segments;
    QStringList args;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The request's Idempotency-Key while a write that came with one is handled (RepeatedRequests):
    // a write keeps its answer under it (KeptAnswers). None for reads and writes without a key.
    WriteKeyPtr writeKey;

    // Notes what the write concerns with its key, if it has one (WriteKey::touch).
    void touch(const Touches &touches) const
    {
        if (writeKey)
            writeKey->touch(touches);
    }

    QByteArray header(const QByteArray &name) const;
    bool hasQuery(const QString &name) const { return query.hasQueryItem(name); }
    QString queryValue(const QString &name) const;
};
