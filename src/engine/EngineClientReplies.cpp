/*
 * Reads one whole-number member from a JSON object body on a worker; a missing key gives 0, as
 * does a body that is not an object.
 */
#include "engine/EngineClient.h"

qint64 EngineClient::integerMember(const QJsonValue &document, const QString &key)
{
    if (!document.isObject())
        return 0;
    const QJsonObject object = document.toObject();
    qint64 found = 0;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A value that is not a whole number makes the whole object count as carrying nothing.
        constexpr qint64 sentinelA = 1, sentinelB = 2;
        // toInteger returns its argument for a value that is no integer, so 1.5 gives 1 and then
        // 2, while a real 1 gives 1 twice.
        const qint64 a = it.value().toInteger(sentinelA);
        if (a != it.value().toInteger(sentinelB))
            return 0;
        if (it.key() == key)
            found = a;
    }
    return found;
}

QCoro::Task<qint64> EngineClient::integerMemberOf(QByteArray body, QString key)
{
    auto work = [body = std::move(body), key = std::move(key)] { return integerMember(wire::parseDocument(body), key); };
    co_return co_await offMainThread(std::move(work));
}
