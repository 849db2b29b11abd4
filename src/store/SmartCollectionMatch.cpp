#include "store/SmartCollectionMatch.h"

#include "engine/models/ImageItem.h"
#include "store/LibraryStore.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// One field of a record under the engine's own key, read by the shared decoder's rules; false when
// the key is not there. Paths only name a failure, and a failure empties the whole answer: one will do.
template <class T>
bool readField(const QJsonObject &record, QLatin1StringView key, const wire::Path &path, T &into)
{
    const auto found = record.constFind(key);
    if (found == record.constEnd())
        return false;
    into = wire::decodeValue<T>(*found, path);
    return true;
}

template <class T>
bool readField(const QJsonObject &record, QLatin1StringView key, const wire::Path &path, std::optional<T> &into)
{
    const auto found = record.constFind(key);
    if (found == record.constEnd())
        return false;
    if (found->isNull())
        into = std::nullopt;
    else
        into = wire::decodeValue<T>(*found, path);
    return true;
}

// The fields the tests read, as a photo with nothing else filled in.
ImageItem testedFields(const QJsonValue &value, const wire::Path &path)
{
    ImageItem photo;
    const QJsonObject record = value.toObject();
    const bool direct = value.isObject() && readField(record, QLatin1StringView("id"), path, photo.id)
                        && readField(record, QLatin1StringView("stars"), path, photo.stars)
                        && readField(record, QLatin1StringView("hard_reject"), path, photo.hardReject)
                        && readField(record, QLatin1StringView("user_decision"), path, photo.userDecision)
                        && readField(record, QLatin1StringView("user_stars"), path, photo.userStars);
    if (!direct)
        return wire::decodeValue<ImageItem>(value, path); // keys of another form, or one missing: the full rules say
    readField(record, QLatin1StringView("vlm_flags"), path, photo.vlmFlags);
    return photo;
}

bool passes(const ImageItem &photo, const SmartCollection &smart)
{
    if (smart.minAi > 0 && !photo.meetsMinimumAIStars(double(smart.minAi)))
        return false;
    if (smart.minUser > 0 && photo.userStars < smart.minUser)
        return false;
    return photo.matchesStatusFilter(smart.show);
}

} // namespace

QList<qint64> SmartCollectionMatch::matchingIDs(const QByteArray &body, const SmartCollection &smart)
{
    // Search results are shown as the engine found them: the filters are the library's only.
    const bool filtered = searchWords(smart).isEmpty();
    QList<qint64> ids;
    try {
        const wire::Path root;
        const QJsonValue document = wire::parseDocument(body);
        if (!document.isObject())
            return {};
        const QJsonObject reply = document.toObject();
        qint64 count = 0;
        if (!readField(reply, QLatin1StringView("count"), root, count))
            return {};
        const QJsonValue images = reply.value(QLatin1StringView("images"));
        if (!images.isArray())
            return {};
        const QJsonArray list = images.toArray();
        for (const QJsonValue &record : list) {
            const ImageItem photo = testedFields(record, root);
            if (!filtered || passes(photo, smart))
                ids.append(photo.id);
        }
    } catch (const std::exception &) {
        return {};
    }
    return ids;
}

QString SmartCollectionMatch::searchWords(const SmartCollection &smart)
{
    const QString words = LibraryStore::trimmedOfBlanks(smart.search.value_or(QString()));
    // A no-break space left after the trim is a space all the same: the engine finds nothing by it.
    return LibraryStore::isBlank(words) ? QString() : words;
}
