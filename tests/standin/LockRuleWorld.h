#pragma once

// The files a model-based check of the lock rule works on: photo folders two of which a protection
// may cover, a pool of photos to drop into them later, a library made from them once (persons,
// faces, an album, duplicates, bookmarks and other marks of the user), and the digest of every
// picture the stand-in makes of each photo in the clear. Every sequence of the check starts from a
// copy of the same tree, restored at the same place, so that a seed replays exactly.

#include "CatalogRows.h"
#include "PhotoFixtures.h"
#include "SlowJobs.h"
#include "StandinProcess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>

#include <tuple>

#include <memory>

namespace lockmodel {

inline QByteArray digest(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

inline QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? digest(file.readAll()) : QByteArray();
}

// A synthetic face print: eight numbers, one of them 1. Prints on the same axis are one person to
// the engine, on different axes far apart.
inline QString facePrint(int axis)
{
    QByteArray bytes(8 * 4, '\0');
    qToLittleEndian(1.0f, bytes.data() + 4 * axis);
    return QString::fromLatin1(bytes.toBase64());
}

inline QJsonObject faceOn(qint64 file, int axis)
{
    return {{"file_id", file}, {"kind", "human"}, {"bbox", QJsonArray{0.1, 0.1, 0.3, 0.3}}, {"quality", 0.9}, {"embedding", facePrint(axis)}};
}

// A collection a protection may cover: its folder (with everything below it) and its password.
struct Root
{
    QString name;
    QString folder; // relative to the work tree
    QString password;
};

// One picture content: the photo it is, where it belongs, and the digests of the original and of
// every rendering the stand-in makes of it in the clear (preview, thumbnail, gallery copy).
struct Content
{
    QString key;
    QString root; // the root whose folder it belongs to; empty: a public photo
    QSet<QByteArray> digests;
};

// The stand-in as every engine of the check runs: jobs at full speed, Ollama where the test says,
// and the same order of its hash tables in every run, so that a seed replays the same engine too.
inline QProcessEnvironment engineEnvironment(const QString &ollamaHost = QStringLiteral("127.0.0.1:9"))
{
    QProcessEnvironment environment = standin::slowJobs(0, ollamaHost);
    environment.insert(QStringLiteral("QT_HASH_SEED"), QStringLiteral("0"));
    return environment;
}

class World
{
public:
    static constexpr int thumbnailWidth = 256;
    static QList<Root> roots()
    {
        return {{QStringLiteral("Family"), QStringLiteral("Family"), QStringLiteral("family pass")},
                {QStringLiteral("Trip"), QStringLiteral("Trip"), QStringLiteral("trip pass")}};
    }
    // Folders photos rest in, relative to the work tree; the first of them are the roots'.
    static QStringList folders()
    {
        return {QStringLiteral("Family"), QStringLiteral("Family/Kids"), QStringLiteral("Trip"), QStringLiteral("Other"),
                QStringLiteral("Backup")};
    }
    // The roots protected (and so closed) when a sequence starts.
    static QStringList protectedAtStart() { return {QStringLiteral("Family")}; }
    // The public folder where links to protected photos are made.
    static QString aliasFolder() { return QStringLiteral("Backup"); }
    // A link to the Family folder, for imports under another spelling.
    static QString familyLink() { return QStringLiteral("FamilyLink"); }

    QString work(const QString &relative = {}) const
    {
        return relative.isEmpty() ? m_dir.filePath(QStringLiteral("work")) : m_dir.filePath(QStringLiteral("work/") + relative);
    }
    QString library() const { return work(QStringLiteral("Lib.korimbel")); }
    QString outside(const QString &relative = {}) const
    {
        return relative.isEmpty() ? m_dir.filePath(QStringLiteral("out")) : m_dir.filePath(QStringLiteral("out/") + relative);
    }
    QString rootOfFolder(const QString &folder) const
    {
        for (const Root &root : roots()) {
            if (folder == root.folder || folder.startsWith(root.folder + u'/'))
                return root.name;
        }
        return {};
    }

    // The photos in the folders at the start: path relative to the work tree → content key.
    const QHash<QString, QString> &initialFiles() const { return m_initial; }
    // Photos to drop into a folder later, in order: key → content.
    QStringList pool(const QString &folder) const { return m_pool.value(folder); }
    QString poolFile(const QString &key) const { return m_dir.filePath(QStringLiteral("pool/") + key + QStringLiteral(".jpg")); }
    const QHash<QString, Content> &contents() const { return m_contents; }
    // The content key whose rendering or original has this digest; empty when none.
    QString contentOf(const QByteArray &digest) const { return m_byDigest.value(digest); }

    qint64 collectionId(const QString &name) const { return m_collections.value(name); }
    // The largest photo id of the library at the start: what a sequence adds lies above it.
    qint64 firstPhotosEnd() const { return m_lastPhoto; }
    bool facesFound() const { return m_facesFound; }

    // Makes everything once; the reason when something failed.
    QString make()
    {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        if (QString error = writePhotos(); !error.isEmpty())
            return error;
        if (QString error = learnRenderings(); !error.isEmpty())
            return error;
        if (QString error = makeLibrary(); !error.isEmpty())
            return error;
        return copyTree(work(), m_dir.filePath(QStringLiteral("pristine")));
    }

    // Puts the work tree back as make() left it (links and hard links kept as such), and empties
    // the export destinations.
    QString restore() const
    {
        if (!QDir(work()).removeRecursively() || !QDir(outside()).removeRecursively())
            return QStringLiteral("the work tree could not be removed");
        QDir().mkpath(outside());
        return copyTree(m_dir.filePath(QStringLiteral("pristine")), work());
    }

private:
    static QString copyTree(const QString &from, const QString &to)
    {
        QProcess copy;
        copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), from, to});
        if (!copy.waitForFinished(testing::hangGuardMs) || copy.exitCode() != 0)
            return QStringLiteral("cp -a %1 %2 failed: %3").arg(from, to, QString::fromLocal8Bit(copy.readAllStandardError()));
        return {};
    }

    void addContent(const QString &key, const QString &root) { m_contents.insert(key, Content{key, root, {}}); }

    // A photo of faces, and the same photo with a mark far from the faces, and with another: their
    // faces are one person to the engine, they are one group of similar photos, their files and
    // renderings differ.
    static bool writeFacePhotos(const QStringList &paths)
    {
        QImage faces(qEnvironmentVariable("KORIMBEL_SOURCE_DIR") + QStringLiteral("/tests/data/faces/sample1.jpg"));
        if (faces.isNull())
            return false;
        faces = faces.scaledToWidth(640, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
        const QList<QColor> marks{Qt::magenta, Qt::cyan};
        for (qsizetype i = 0; i < paths.size(); ++i) {
            QDir().mkpath(QFileInfo(paths.at(i)).path());
            if (i > 0)
                QPainter(&faces).fillRect(0, faces.height() - 24 * i, 24, 24, marks.value(i - 1));
            if (!faces.save(paths.at(i), "JPEG", 90))
                return false;
        }
        return true;
    }

    QString writePhotos()
    {
        // Every photo differs; the keys say where each belongs.
        const QList<std::pair<QString, QStringList>> initial{
            {QStringLiteral("Family"), {"fam-a", "fam-b", "fam-c"}},
            {QStringLiteral("Family/Kids"), {"kid-a", "kid-b"}},
            {QStringLiteral("Trip"), {"trip-a", "trip-b"}},
            {QStringLiteral("Other"), {"oth-a", "oth-b", "oth-c"}},
            {QStringLiteral("Backup"), {"bak-a"}},
        };
        const QList<std::pair<QString, QStringList>> pool{
            {QStringLiteral("Family"), {"fam-new1", "fam-new2"}},
            {QStringLiteral("Family/Kids"), {"kid-new1"}},
            {QStringLiteral("Trip"), {"trip-new1", "trip-new2"}},
            {QStringLiteral("Other"), {"oth-new1", "oth-new2"}},
            {QStringLiteral("Backup"), {"bak-new1"}},
        };
        quint32 seed = 100;
        for (const auto &[folder, keys] : initial) {
            for (const QString &key : keys) {
                const QString path = folder + u'/' + key + QStringLiteral(".jpg");
                if (!fixtures::writePhoto(work(path), seed++))
                    return QStringLiteral("could not write %1").arg(path);
                m_initial.insert(path, key);
                addContent(key, rootOfFolder(folder));
            }
        }
        for (const auto &[folder, keys] : pool) {
            for (const QString &key : keys) {
                if (!fixtures::writePhoto(poolFile(key), seed++))
                    return QStringLiteral("could not write %1").arg(poolFile(key));
                m_pool[folder].append(key);
                addContent(key, rootOfFolder(folder));
            }
        }
        // A public copy of a Family photo: one exact duplicate across the protection's border.
        if (!QFile::copy(work(QStringLiteral("Family/fam-c.jpg")), work(QStringLiteral("Other/oth-copy.jpg"))))
            return QStringLiteral("could not copy fam-c");
        m_initial.insert(QStringLiteral("Other/oth-copy.jpg"), QStringLiteral("fam-c"));
        // Three similar photos of faces, the first in Family: one group of similar photos across the
        // border, named after Family's.
        if (!writeFacePhotos({work(QStringLiteral("Family/fam-face.jpg")), work(QStringLiteral("Other/oth-face.jpg")),
                              work(QStringLiteral("Other/oth-face2.jpg"))}))
            return QStringLiteral("could not write the photos of faces");
        for (const QString &key : {QStringLiteral("fam-face"), QStringLiteral("oth-face"), QStringLiteral("oth-face2")}) {
            const QString folder = key.startsWith(u"fam") ? QStringLiteral("Family") : QStringLiteral("Other");
            m_initial.insert(folder + u'/' + key + QStringLiteral(".jpg"), key);
            addContent(key, key.startsWith(u"fam") ? folder : QString());
        }
        if (!QFile::link(work(QStringLiteral("Family")), work(familyLink())))
            return QStringLiteral("could not link the Family folder");
        return {};
    }

    QString sourceOf(const QString &key) const
    {
        for (auto it = m_initial.cbegin(); it != m_initial.cend(); ++it) {
            if (it.value() == key)
                return work(it.key());
        }
        return poolFile(key);
    }

    // Imports a copy of every photo into a library of its own and keeps the digests of what the
    // stand-in makes of each in the clear: the preview, a thumbnail, a gallery copy.
    QString learnRenderings()
    {
        const QString folder = m_dir.filePath(QStringLiteral("render/Photos"));
        QDir().mkpath(folder);
        for (auto it = m_contents.begin(); it != m_contents.end(); ++it) {
            const QString source = sourceOf(it.key());
            if (!QFile::copy(source, folder + u'/' + it.key() + QStringLiteral(".jpg")))
                return QStringLiteral("could not copy %1").arg(source);
            it->digests.insert(fileDigest(source));
        }
        const QString library = m_dir.filePath(QStringLiteral("render/Render.korimbel"));
        {
            standin::StandinProcess engine(library, engineEnvironment());
            if (!engine.start())
                return QStringLiteral("the stand-in for the renderings did not start");
            if (standin::importFolder(engine, folder).value("state").toString() != u"done")
                return QStringLiteral("the renderings' import failed");
            QJsonArray ids;
            QStringList keys;
            for (const QVariantList &row : standin::catalogRows(library, "SELECT id, name, cache_path FROM files ORDER BY id")) {
                const QString key = QFileInfo(row.value(1).toString()).completeBaseName();
                if (!m_contents.contains(key))
                    return QStringLiteral("unknown photo %1 in the renderings").arg(row.value(1).toString());
                const qint64 id = row.value(0).toLongLong();
                Content &content = m_contents[key];
                content.digests.insert(fileDigest(library + QStringLiteral("/cache/previews/") + row.value(2).toString()));
                for (const QUrlQuery &size : {QUrlQuery(), standin::query({{"w", QString::number(thumbnailWidth)}})}) {
                    const standin::HttpResult shown = engine.get(QStringLiteral("api/images/%1/cache").arg(id), size);
                    if (shown.status != 200)
                        return QStringLiteral("no rendering of %1: %2").arg(key).arg(shown.status);
                    content.digests.insert(digest(shown.body));
                }
                ids.append(id);
                keys.append(key);
            }
            const QJsonObject gallery{{"file_ids", ids},        {"subdomain", "all"},  {"title", "All"},
                                      {"include_originals", false}, {"password", ""},   {"watermark", false},
                                      {"watermark_text", ""},   {"server_url", engine.url({}).toString()}, {"publish_token", ""}};
            if (standin::jobEnd(engine, engine.send("POST", "api/web-publish", gallery)) != u"done")
                return QStringLiteral("the renderings' gallery failed");
            for (qsizetype i = 0; i < keys.size(); ++i) {
                const QByteArray copy = fileDigest(library + QStringLiteral("/galleries/all/photo-%1.jpg").arg(i + 1));
                if (copy.isEmpty())
                    return QStringLiteral("no gallery copy of %1").arg(keys.at(i));
                m_contents[keys.at(i)].digests.insert(copy);
            }
            engine.shutdown();
        }
        for (const Content &content : std::as_const(m_contents)) {
            for (const QByteArray &d : content.digests) {
                if (m_byDigest.contains(d) && m_byDigest.value(d) != content.key)
                    return QStringLiteral("%1 and %2 render alike").arg(m_byDigest.value(d), content.key);
                m_byDigest.insert(d, content.key);
            }
        }
        QDir(m_dir.filePath(QStringLiteral("render"))).removeRecursively();
        return {};
    }

    qint64 photoId(const QString &relative) const
    {
        return standin::catalogRows(library(), QStringLiteral("SELECT id FROM files WHERE path = '%1'").arg(work(relative)))
            .value(0)
            .value(0)
            .toLongLong();
    }
    qint64 personOf(qint64 photo) const
    {
        return standin::catalogRows(library(), QStringLiteral("SELECT person_id FROM faces WHERE file_id = %1").arg(photo))
            .value(0)
            .value(0)
            .toLongLong();
    }

    // The library at the start of every sequence: every folder read, Family protected. Persons:
    // one only in Family, one in Family and Other, one only in Other, one only in Trip, one in
    // Family and Trip (faces made up), and those the face scan finds on Family's photo of faces,
    // named; two of them told apart. An album holding a photo of Family and one of Other, and one
    // holding a photo of Family and one of Trip; the duplicates found, Family's copy of a photo
    // marked to keep and Other's to go; bookmarks of Family's photos in Family, Kids and Other; a
    // decision, a turn and an EXIF edit on photos of Family (the turn on one whose renderings the
    // check need not know).
    QString makeLibrary()
    {
        standin::StandinProcess engine(library(), engineEnvironment());
        if (!engine.start())
            return QStringLiteral("the stand-in did not start");
        for (const QString &folder : {QStringLiteral("Family"), QStringLiteral("Trip"), QStringLiteral("Other"), QStringLiteral("Backup")}) {
            if (standin::importFolder(engine, work(folder)).value("state").toString() != u"done")
                return QStringLiteral("the import of %1 failed").arg(folder);
        }
        for (const QString &name : {QStringLiteral("Family"), QStringLiteral("Kids"), QStringLiteral("Trip"), QStringLiteral("Other"),
                                    QStringLiteral("Backup")})
            m_collections.insert(name, standin::collectionIdNamed(engine, name));
        const QList<std::pair<QString, QStringList>> people{
            {QStringLiteral("Secret Person"), {"Family/fam-a.jpg"}},
            {QStringLiteral("Both Sides"), {"Family/Kids/kid-a.jpg", "Other/oth-a.jpg"}},
            {QStringLiteral("Shown Person"), {"Other/oth-b.jpg"}},
            {QStringLiteral("Trip Person"), {"Trip/trip-a.jpg"}},
            {QStringLiteral("Two Locks"), {"Family/fam-c.jpg", "Trip/trip-b.jpg"}},
        };
        QJsonArray groups;
        QJsonArray scope;
        for (int axis = 0; axis < people.size(); ++axis) {
            QJsonArray faces;
            for (const QString &photo : people.at(axis).second) {
                faces.append(faceOn(photoId(photo), axis));
                scope.append(photoId(photo));
            }
            groups.append(QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", faces}});
        }
        if (engine.send("POST", "api/faces/import", {{"people", groups}, {"file_ids", scope}}).status != 200)
            return QStringLiteral("the faces could not be imported");
        for (int axis = 0; axis < people.size(); ++axis) {
            const qint64 person = personOf(photoId(people.at(axis).second.constFirst()));
            if (person == 0 || engine.send("PUT", QStringLiteral("api/persons/%1").arg(person), {{"name", people.at(axis).first}}).status != 200)
                return QStringLiteral("%1 could not be named").arg(people.at(axis).first);
        }
        // Every photo but Other's photos of faces is scanned: a scan of the library finds those.
        const qint64 faces = photoId(QStringLiteral("Family/fam-face.jpg"));
        QJsonArray unscanned;
        for (const QVariantList &row : standin::catalogRows(
                 library(), QStringLiteral("SELECT id FROM files WHERE id NOT IN (SELECT file_id FROM face_scanned) AND id NOT IN (%1, %2)"
                                           " ORDER BY id")
                                .arg(photoId(QStringLiteral("Other/oth-face.jpg")))
                                .arg(photoId(QStringLiteral("Other/oth-face2.jpg")))))
            unscanned.append(row.value(0).toLongLong());
        const QJsonObject scan = standin::waitForJob(
            engine, engine.send("POST", "api/faces/scan", {{"file_ids", unscanned}}).object().value("id").toInteger());
        m_facesFound = scan.value("state").toString() == u"done";
        int named = 0;
        for (const QVariantList &row :
             standin::catalogRows(library(), QStringLiteral("SELECT DISTINCT person_id FROM faces WHERE file_id = %1 ORDER BY 1").arg(faces))) {
            const QString name = QStringLiteral("Face Person %1").arg(++named);
            if (engine.send("PUT", QStringLiteral("api/persons/%1").arg(row.value(0).toLongLong()), {{"name", name}}).status != 200)
                return QStringLiteral("%1 could not be named").arg(name);
        }
        const qint64 album = engine.send("POST", "api/albums", {{"name", "Mixed"}, {"parent_id", 0}}).object().value("id").toInteger();
        const QJsonArray mixed{photoId(QStringLiteral("Family/fam-b.jpg")), photoId(QStringLiteral("Other/oth-c.jpg"))};
        if (album <= 0 || engine.send("POST", QStringLiteral("api/albums/%1/files").arg(album), {{"file_ids", mixed}}).status != 200)
            return QStringLiteral("the album could not be made");
        // An album of the two roots' photos alone: what two protections share.
        const qint64 both = engine.send("POST", "api/albums", {{"name", "Both Trees"}, {"parent_id", 0}}).object().value("id").toInteger();
        const QJsonArray shared{photoId(QStringLiteral("Family/fam-a.jpg")), photoId(QStringLiteral("Trip/trip-a.jpg"))};
        if (both <= 0 || engine.send("POST", QStringLiteral("api/albums/%1/files").arg(both), {{"file_ids", shared}}).status != 200)
            return QStringLiteral("the shared album could not be made");
        if (QString error = markLibrary(engine); !error.isEmpty())
            return error;
        for (const Root &root : roots()) {
            if (!protectedAtStart().contains(root.name))
                continue;
            const qint64 job = engine.send("POST", QStringLiteral("api/collections/%1/lock").arg(m_collections.value(root.name)),
                                           {{"password", root.password}})
                                   .object()
                                   .value("id")
                                   .toInteger();
            if (standin::waitForJob(engine, job).value("state").toString() != u"done")
                return QStringLiteral("%1 could not be locked").arg(root.name);
        }
        m_lastPhoto = standin::catalogRows(library(), "SELECT MAX(id) FROM files").value(0).value(0).toLongLong();
        // Killed while its protections are open: a clean stop would close them, and every sequence
        // reads what they hold before its engine starts.
        engine.kill();
        return {};
    }

    // The user's marks on the library made: see makeLibrary().
    QString markLibrary(standin::StandinProcess &engine)
    {
        const qint64 famA = photoId(QStringLiteral("Family/fam-a.jpg"));
        const qint64 famB = photoId(QStringLiteral("Family/fam-b.jpg"));
        const qint64 famC = photoId(QStringLiteral("Family/fam-c.jpg"));
        const qint64 kidA = photoId(QStringLiteral("Family/Kids/kid-a.jpg"));
        const qint64 kidB = photoId(QStringLiteral("Family/Kids/kid-b.jpg"));
        const qint64 scan = engine.send("POST", "api/dedup/scan", {{"collection", 0}}).object().value("id").toInteger();
        if (standin::waitForJob(engine, scan).value("state").toString() != u"done")
            return QStringLiteral("the duplicate scan failed");
        const qint64 copy = photoId(QStringLiteral("Other/oth-copy.jpg"));
        if (engine.send("POST", "api/dedup/mark", {{"file_ids", QJsonArray{famC}}, {"action", "keep"}}).status != 200
            || engine.send("POST", "api/dedup/mark", {{"file_ids", QJsonArray{copy}}, {"action", "delete"}}).status != 200)
            return QStringLiteral("fam-c and its copy are in no duplicate group");
        const QList<std::tuple<qint64, const char *, qint64>> bookmarks{
            {m_collections.value(QStringLiteral("Family")), "photo", famA},
            {m_collections.value(QStringLiteral("Kids")), "photo", kidA},
            {m_collections.value(QStringLiteral("Other")), "photo", famB},
        };
        for (const auto &[collection, kind, ref] : bookmarks) {
            if (engine.send("PUT", "api/bookmarks", {{"collection", collection}, {"kind", kind}, {"ref", QString::number(ref)}}).status != 200)
                return QStringLiteral("the bookmarks could not be set");
        }
        const QJsonObject exif{{"make", "Secret Make"}, {"model", "Hidden Model"}, {"iso", 400},           {"datetime_original", ""},
                               {"fnumber", 2.8},        {"exposure_time", 0.01},    {"focal_length", 35.0}, {"latitude", 48.5},
                               {"longitude", 2.25}};
        if (engine.send("PUT", QStringLiteral("api/images/%1/decision").arg(famA), {{"decision", "keep"}, {"stars", 4}}).status != 200
            || engine.send("POST", QStringLiteral("api/images/%1/rotate").arg(kidB), {{"direction", "cw"}}).status != 200
            || engine.send("PUT", QStringLiteral("api/images/%1/exif").arg(kidA), exif).status != 200)
            return QStringLiteral("the marks could not be made");
        const qint64 secret = personOf(famA);
        const qint64 shown = personOf(photoId(QStringLiteral("Other/oth-b.jpg")));
        if (engine.send("POST", QStringLiteral("api/persons/%1/dismiss").arg(secret), {{"other", shown}}).status != 200)
            return QStringLiteral("the persons could not be told apart");
        return {};
    }

    QTemporaryDir m_dir;
    QHash<QString, QString> m_initial;
    QHash<QString, QStringList> m_pool;
    QHash<QString, Content> m_contents;
    QHash<QByteArray, QString> m_byDigest;
    QHash<QString, qint64> m_collections;
    qint64 m_lastPhoto = 0;
    bool m_facesFound = false;
};

} // namespace lockmodel
