#pragma once

#include <QByteArray>
#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

// What a route answers. A reply is either ready now, or pending: computed off the
// HTTP thread and sent when it is done, so slow work never blocks other requests.
struct Reply
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    // Further headers (a password challenge); most replies have none.
    QList<QPair<QByteArray, QByteArray>> headers;
    // Runs once the reply has left the socket (used by shutdown).
    std::function<void()> afterSent;
    std::shared_ptr<QFuture<Reply>> pending;

    static Reply json(const QJsonObject &object, int status = 200);
    static Reply json(const QJsonArray &array, int status = 200);
    static Reply error(const QString &text, int status = 400);
    static Reply bytes(const QByteArray &data, const QByteArray &contentType, int status = 200);
    static Reply later(QFuture<Reply> future);
};
