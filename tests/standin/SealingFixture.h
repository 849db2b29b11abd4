#pragma once

// Protected collections on the real stand-in engine for tests: a library of folders made by the
// test with its catalog read from outside, and the lock, relock and unlock requests.

#include "CatalogRows.h"
#include "LeakScan.h"
#include "SlowJobs.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using standin::HttpResult;
using standin::StandinProcess;

namespace sealing {

inline const QJsonObject password{{"password", "sealed pass"}};
inline const QJsonObject wrongPassword{{"password", "nope"}};

inline QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline QString route(const char *format, qint64 id)
{
    return QString::fromLatin1(format).arg(id);
}

// A library of folders below "Root" made by the test, and its catalog read from outside.
struct Library
{
    QTemporaryDir dir;
    QString library = dir.filePath(QStringLiteral("Sealing.korimbel"));
    QString root = dir.filePath(QStringLiteral("Root"));

    QString at(const QString &relative) const { return root + u'/' + relative; }
    QList<QVariantList> rows(const QString &sql) const { return standin::catalogRows(library, sql); }
    qint64 count(const QString &sql) const { return rows(sql).value(0).value(0).toLongLong(); }
    qint64 photoAt(const QString &relative) const
    {
        return count(QStringLiteral("SELECT id FROM files WHERE path = '%1'").arg(at(relative)));
    }
    QStringList previews() const { return QDir(library + QStringLiteral("/cache/previews")).entryList(QDir::Files); }
    QStringList paths() const
    {
        QStringList found;
        for (const QVariantList &row : rows(QStringLiteral("SELECT path FROM files ORDER BY path")))
            found << row.value(0).toString();
        return found;
    }
    QStringList collections() const
    {
        QStringList found;
        for (const QVariantList &row : rows(QStringLiteral("SELECT name || ' ' || dir_path FROM collections ORDER BY id")))
            found << row.value(0).toString();
        return found;
    }
    QByteArray sealedRecord(qint64 collection) const
    {
        return rows(QStringLiteral("SELECT data FROM sealed_collections WHERE collection_id = %1").arg(collection)).value(0).value(0).toByteArray();
    }
};

// "Root" holding "Secret" (2 photos) and "Public", imported as one by an engine of its own.
struct SecretLibrary : Library
{
    std::unique_ptr<StandinProcess> engine;
    qint64 secret = 0;

    // Public holds `publicPhotos`, and what `prepare` puts in the folders before the import.
    bool start(int publicPhotos, const std::function<bool(const SecretLibrary &)> &prepare = {})
    {
        standin::writePhotos(at("Secret"), 2, 10);
        standin::writePhotos(at("Public"), publicPhotos, 20);
        if (prepare && !prepare(*this))
            return false;
        engine = std::make_unique<StandinProcess>(library, standin::slowJobs(0));
        if (!engine->start() || standin::importFolder(*engine, root).value("state").toString() != u"done")
            return false;
        secret = standin::collectionIdNamed(*engine, "Secret");
        return secret > 0;
    }
};

inline bool imported(const StandinProcess &engine, const QString &folder)
{
    return standin::importFolder(engine, folder).value("state").toString() == u"done";
}

inline bool lock(const StandinProcess &engine, qint64 collection)
{
    return standin::jobEnd(engine, engine.send("POST", route("api/collections/%1/lock", collection), password)) == u"done";
}

// Whether the library's files and the engine's output hold none of the texts (LeakScan.h); what they
// hold goes to the test's log.
inline bool nothingLeftOf(const StandinProcess &engine, const QStringList &secrets)
{
    const QStringList found = leakscan::leaks(engine.libraryFolder(), engine.output(), secrets);
    for (const QString &leak : found)
        qWarning("left behind by the close: %s", qPrintable(leak));
    return found.isEmpty();
}

// Closes the collection and, when it was protected, searches the library's files and the engine's
// output for what its tree held: a close that leaves any of it behind answers -1.
inline int relock(const StandinProcess &engine, qint64 collection)
{
    const QString library = engine.libraryFolder();
    const bool isProtected =
        standin::catalogRows(library, QStringLiteral("SELECT 1 FROM collection_locks WHERE collection_id = %1").arg(collection)).size() == 1;
    const QStringList secrets = isProtected ? leakscan::secretsOf(library, collection) : QStringList();
    const int status = engine.request("POST", route("api/collections/%1/relock", collection)).status;
    if (status != 200 || !isProtected)
        return status;
    return nothingLeftOf(engine, secrets) ? status : -1;
}

inline int unlock(const StandinProcess &engine, qint64 collection)
{
    return engine.send("POST", route("api/collections/%1/unlock", collection), password).status;
}

inline QJsonObject image(const StandinProcess &engine, qint64 id)
{
    return engine.get(route("api/images/%1", id)).object();
}

inline qint64 photosIn(const StandinProcess &engine, qint64 collection)
{
    return engine.get("api/images", standin::query({{"collection", QString::number(collection)}})).object().value("count").toInteger(-1);
}

// The ids of the photos a list answer names, as photos or as removed ones.
inline QSet<qint64> idsIn(const QJsonObject &list)
{
    QSet<qint64> ids;
    for (const QJsonValue &photo : list.value("images").toArray())
        ids.insert(photo["id"].toInteger());
    for (const QJsonValue &id : list.value("removed").toArray())
        ids.insert(id.toInteger());
    return ids;
}

// A face found on the photo, told from others by `seed`, as the face import takes it.
inline QJsonObject face(qint64 file, int seed)
{
    return QJsonObject{{"file_id", file}, {"kind", "human"}, {"bbox", QJsonArray{0.1, 0.1, 0.3, 0.3}}, {"quality", 0.9},
                       {"embedding", QString::fromLatin1(QByteArray(32, char(seed)).toBase64())}};
}


} // namespace sealing
