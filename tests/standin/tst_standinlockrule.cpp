// The lock rule on the real stand-in engine, route by route: with a protected collection closed,
// every route that reads or writes photos, collections, persons, faces, albums, bookmarks or
// galleries leaves the collection out. A request about one of its photos, persons, sub-collections
// or duplicate groups answers exactly (status and body) what the same request answers about an id
// never given; one about the closed collection's own row answers 403. The catalog holds no row of
// its tree while it is closed (its own row stays, with its name only), nothing of what rests sealed
// changes, no piece of its previews rests anywhere in the package in the clear, and once it is
// opened everything is back. A table lists a request for each such route; the engine reports its
// route table, so that a route added later without a row fails here.

#include "CatalogRows.h"
#include "EngineRoutes.h"
#include "NeverGiven.h"
#include "SlowJobs.h"

#include "support/TestMain.h"

#include <QDirIterator>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <memory>

using standin::HttpResult;
using standin::StandinProcess;

namespace lockrule {

// Set when the collection is locked in setUp and used again in openedItIsBackWhole. The probes
// send other passwords ("nope", "x") or none, so no probe can open the collection by accident and
// spoil the rows that follow.
const QString familyPassword = QStringLiteral("family only");

// Builds a face embedding of eight little-endian floats, all zero but a 1.0 at `axis`, as Base64
// text. Axis 1 puts the bytes 00 00 80 3F at offsets 4 to 7. `axis` must stay between 0 and 7,
// since 8 would write past the 32 bytes. Two faces on one axis have the same vector; two on
// different axes are at right angles, so they have nothing in common.
QString print(int axis)
{
    // The size is given in bytes, eight floats of four bytes each. The zero fill matters, because
    // only one of the eight is written afterwards.
    QByteArray bytes(8 * 4, '\0');
    qToLittleEndian(1.0f, bytes.data() + 4 * axis);
    return QString::fromLatin1(bytes.toBase64());
}

// Faces made here differ in their photo and embedding only; box and quality are fixed. setUp uses
// axes 0, 1 and 2 for its three persons, and the import probe uses axis 3, so its face looks like
// none of theirs.
QJsonObject face(qint64 file, int axis)
{
    return {{"file_id", file}, {"kind", "human"}, {"bbox", QJsonArray{0.1, 0.1, 0.3, 0.3}}, {"quality", 0.9}, {"embedding", print(axis)}};
}

// What a probe's answer must be: refused for the closed collection's own row ("This collection is
// locked."; its password refused as wrong), the same as the same request about ids never given, or
// an answer that leaves the closed collection out.
enum Expected { ownRowRefused = -1, asNeverGiven = -2 };

// One request of the table: what it asks and what the rule answers.
struct Probe
{
    // Becomes the tag of the test row, so it has to tell this probe apart from the others in a
    // failure report.
    QString name;
    QString route; // "METHOD pattern", as the engine registers it
    QByteArray method;
    QString path;
    QUrlQuery query;
    QByteArray body; // empty: none
    int status;      // an HTTP status, ownRowRefused or asNeverGiven
};

// QJsonObject keeps its keys in sorted order, so two equal objects give the same bytes. jobOutcome
// relies on this: it writes both jobs out with this function and the test compares them as bytes.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The ids of a request that name something of the closed tree go through it: as they are, or as
// the ids never given that stand for them.
using Ids = std::function<qint64(qint64)>;

// "Family" (4 photos, two of them exact copies) holding "Kids" (2 photos), protected and closed
// once everything below is set up; "Other" (3 photos) beside it. Faces, persons, albums,
// bookmarks, a duplicate group and a gallery touch the closed collection.
struct ClosedLibrary
{
    // Must stay the first member: the paths below are built from it while the members are
    // initialised in order. Members are destroyed in reverse, so the engine goes before the
    // folders it works in are deleted.
    QTemporaryDir dir;
    // Kept apart from `dir` so that the test can list it after each probe and see whether an
    // export wrote a file there.
    QTemporaryDir outside; // export and save-as destinations
    QString library = dir.filePath(QStringLiteral("Rule.korimbel"));
    QString family = dir.filePath(QStringLiteral("Family"));
    QString other = dir.filePath(QStringLiteral("Other"));
    // A symbolic link to the Family folder, placed beside it and not inside, so that the import of
    // Family does not meet it. Import and reindex probes use it to reach the closed folder under
    // another path.
    QString familyLink = dir.filePath(QStringLiteral("FamilyLink"));
    std::unique_ptr<StandinProcess> engine;
    // One instance serves the whole run: the data function hands it to probes() by reference to
    // get the substitute ids, and the test passes the answers about those ids through its
    // readBack. A copy would keep its own record of the ids.
    mutable standin::NeverGiven never;

    // Zero stands for "not found": the lookups in setUp give 0 when a query returns no row or an
    // answer has no id. The last line of setUp checks the group and the persons against it.
    qint64 familyId = 0, kidsId = 0, otherId = 0;
    qint64 famPhoto = 0, famCopy = 0, kidPhoto = 0, otherPhoto = 0;
    qint64 secretPerson = 0, bothPerson = 0, shownPerson = 0;
    qint64 mixedAlbum = 0, plainAlbum = 0, doomedAlbum = 0, familyGroup = 0;
    // The six photos of the tree, four in Family and two in Kids, in id order. They are noted
    // before the lock because the catalog has no rows for them afterwards, while the checks still
    // need their ids.
    QList<qint64> closedPhotos;
    QStringList closedPreviews;      // their previews' names
    QList<QByteArray> previewPieces; // of the closed photos' previews in the clear, taken before the lock
    QList<QList<QVariantList>> open; // what the catalog held of the tree just before it closed
    QList<QVariantList> openBookmarks; // and of its photos' bookmarks

    // Reads the catalog in the package by its path and does not ask the engine, so the checks see
    // what is stored and not what the routes choose to show.
    QList<QVariantList> rows(const QString &sql) const { return standin::catalogRows(library, sql); }
    // Gives the id of the photo at this exact path, or 0 when there is none. The path goes into
    // the statement between single quotes, so it must not contain one itself.
    qint64 photoAt(const QString &path) const
    {
        return rows(QStringLiteral("SELECT id FROM files WHERE path = '%1'").arg(path)).value(0).value(0).toLongLong();
    }
    // Writes the ids as an SQL list ready to follow IN: photos 1, 2 and 5 give "(1, 2, 5)".
    // photoBookmarks cuts the brackets off again, so they must stay one character on each side.
    QString treeFiles() const
    {
        QStringList ids;
        for (const qint64 id : closedPhotos)
            ids << QString::number(id);
        return u'(' + ids.join(u", ") + u')';
    }
    QString tree() const { return QStringLiteral("(%1, %2)").arg(familyId).arg(kidsId); }

    // Builds the library in an order where steps rest on earlier ones: photos on disk, import,
    // ids, then persons, albums, bookmarks and duplicates while all is open, and last the lock,
    // the gallery and the closing. It stops with false at the first step that fails, which ends
    // the whole test in initTestCase.
    bool setUp()
    {
        // Each photo gets a number of its own as seed: fam-a to fam-c take 10 to 12, kid-a and
        // kid-b 20 and 21, oth-a to oth-c 30 to 32. The two photos added later take 40 and 41.
        // Adding names to a folder must not run into the next folder's range, or two photos would
        // share a seed.
        for (const auto &[folder, names, seed] : {std::tuple{family, QStringList{"fam-a", "fam-b", "fam-c"}, 10},
                                                  std::tuple{family + "/Kids", QStringList{"kid-a", "kid-b"}, 20},
                                                  std::tuple{other, QStringList{"oth-a", "oth-b", "oth-c"}, 30}}) {
            for (int i = 0; i < names.size(); ++i) {
                if (!fixtures::writePhoto(folder + u'/' + names.at(i) + ".jpg", quint32(seed + i)))
                    return false;
            }
        }
        // The byte-for-byte copy of fam-a is what gives the duplicate scan a group inside the
        // closed collection. It has to exist before the import, which makes it the fourth photo of
        // Family.
        if (!QFile::copy(family + "/fam-a.jpg", family + "/fam-a-copy.jpg") || !QFile::link(family, familyLink))
            return false;
        engine = std::make_unique<StandinProcess>(library, standin::slowJobs(0));
        // Both imports must have ended as "done" before any id is read. Family comes first and
        // brings Kids in with it as its sub-collection, so Kids has no import of its own.
        if (!engine->start() || standin::importFolder(*engine, family).value("state").toString() != u"done"
            || standin::importFolder(*engine, other).value("state").toString() != u"done")
            return false;
        familyId = standin::collectionIdNamed(*engine, "Family");
        kidsId = standin::collectionIdNamed(*engine, "Kids");
        otherId = standin::collectionIdNamed(*engine, "Other");
        famPhoto = photoAt(family + "/fam-a.jpg");
        famCopy = photoAt(family + "/fam-a-copy.jpg");
        kidPhoto = photoAt(family + "/Kids/kid-a.jpg");
        // The other two photos of this folder are addressed as otherPhoto + 1 and otherPhoto + 2,
        // here and in the probes. That needs the three to have consecutive ids with oth-a first:
        // if it is 7, the others must be 8 and 9.
        otherPhoto = photoAt(other + "/oth-a.jpg");
        // Has to run before the lock: afterwards these rows are gone from the catalog and the
        // previews on disk are sealed. One pass fills the photo ids and the preview names, so both
        // lists are in the same order.
        for (const QVariantList &row : rows(QStringLiteral("SELECT id, cache_path FROM files WHERE collection_id IN %1 ORDER BY id").arg(tree()))) {
            closedPhotos << row.value(0).toLongLong();
            closedPreviews << row.value(1).toString();
            QFile preview(library + "/cache/previews/" + row.value(1).toString());
            if (!preview.open(QIODevice::ReadOnly))
                return false;
            const QByteArray bytes = preview.readAll();
            // Takes 48 bytes at 30, 50 and 70 percent of each preview: in one of 10000 bytes, at
            // offsets 3000, 5000 and 7000. Places well inside the file avoid the header bytes that
            // files of one format tend to share. An empty preview would give empty pieces, which
            // are found in any file, so clearPieces would then report the whole package.
            for (const double at : {0.3, 0.5, 0.7})
                previewPieces << bytes.mid(qsizetype(bytes.size() * at), 48);
        }

        // A person only inside, one on both sides (named), one only outside.
        const QJsonArray people{
            QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", QJsonArray{face(famPhoto, 0)}}},
            QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", QJsonArray{face(kidPhoto, 1), face(otherPhoto, 1)}}},
            QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", QJsonArray{face(otherPhoto + 1, 2)}}},
        };
        // Each entry of the list is one person with the faces that belong to it. The faces on axis
        // 1 lie on a photo in Kids and on one in Other, which makes the person seen from both
        // sides of the lock.
        if (engine->send("POST", "api/faces/import", {{"people", people}}).status != 200)
            return false;
        // The person ids are looked up through the faces just imported. Each of these photos has
        // one face at this point, so the first row is the only one and names the right person.
        secretPerson = rows(QStringLiteral("SELECT person_id FROM faces WHERE file_id = %1").arg(famPhoto)).value(0).value(0).toLongLong();
        bothPerson = rows(QStringLiteral("SELECT person_id FROM faces WHERE file_id = %1").arg(kidPhoto)).value(0).value(0).toLongLong();
        shownPerson = rows(QStringLiteral("SELECT person_id FROM faces WHERE file_id = %1").arg(otherPhoto + 1)).value(0).value(0).toLongLong();
        // "Secret name" is one of the texts that leak() searches for in answers. A late probe
        // gives the shown person the same name in capitals and must get 200, so that a clash does
        // not reveal that the hidden name exists.
        if (engine->send("PUT", QStringLiteral("api/persons/%1").arg(secretPerson), {{"name", "Secret name"}}).status != 200
            || engine->send("PUT", QStringLiteral("api/persons/%1").arg(bothPerson), {{"name", "Both sides"}}).status != 200)
            return false;

        // An answer without an id leaves 0 here. The three albums differ in what the probes do to
        // them: one is listed, renamed and moved, one is offered closed photos, and one is deleted
        // while the collection is closed.
        mixedAlbum = engine->send("POST", "api/albums", {{"name", "Mixed"}, {"parent_id", 0}}).object().value("id").toInteger();
        plainAlbum = engine->send("POST", "api/albums", {{"name", "Plain"}, {"parent_id", 0}}).object().value("id").toInteger();
        doomedAlbum = engine->send("POST", "api/albums", {{"name", "Doomed"}, {"parent_id", 0}}).object().value("id").toInteger();
        // Both albums hold one closed and one shown photo. In Mixed the closed photo's place must
        // come back on opening; in Doomed it must not, since the album is deleted in between.
        for (const qint64 album : {mixedAlbum, doomedAlbum}) {
            if (engine->send("POST", QStringLiteral("api/albums/%1/files").arg(album), {{"file_ids", QJsonArray{famPhoto, otherPhoto}}}).status
                != 200)
                return false;
        }
        if (engine->send("POST", QStringLiteral("api/albums/%1/files").arg(plainAlbum), {{"file_ids", QJsonArray{otherPhoto}}}).status != 200)
            return false;
        // The same photo is bookmarked under the collection and under scope 0, the one for all
        // photos. That makes the two rows initTestCase expects in openBookmarks, and the second
        // one shows that a bookmark kept outside the collection is sealed too.
        for (const qint64 scope : {familyId, qint64(0)}) {
            if (engine->send("PUT", "api/bookmarks", {{"collection", scope}, {"kind", "photo"}, {"ref", QString::number(famPhoto)}}).status != 200)
                return false;
        }
        // Its kind is "group" and its ref no photo id, so photoBookmarks does not pick it up and
        // the count of two stands.
        if (engine->send("PUT", "api/bookmarks", {{"collection", familyId}, {"kind", "group"}, {"ref", "burst-1"}}).status != 200)
            return false;
        // The scan runs as a job, and the group id is read from its result, so the job must have
        // ended first.
        if (standin::jobEnd(*engine, engine->send("POST", "api/dedup/scan", {{"collection", 0}})) != u"done")
            return false;
        familyGroup = rows(QStringLiteral("SELECT group_id FROM dup_members WHERE file_id = %1").arg(famPhoto)).value(0).value(0).toLongLong();
        // Marks the copy while the collection is still open. The mark is then part of the state
        // that has to survive being sealed and opened again.
        if (engine->send("POST", "api/dedup/mark", {{"file_ids", QJsonArray{famCopy}}, {"action", "delete"}}).status != 200)
            return false;

        // New in its folders, not read yet: while it is closed no import may take them in.
        if (!fixtures::writePhoto(family + "/fam-new.jpg", 40) || !fixtures::writePhoto(family + "/Kids/kid-new.jpg", 41))
            return false;

        // Protected, with a gallery of one of its photos, then closed.
        if (standin::jobEnd(*engine, engine->send("POST", QStringLiteral("api/collections/%1/lock").arg(familyId), {{"password", familyPassword}}))
            != u"done")
            return false;
        // Published between locking and closing, because the photo can still be reached then: the
        // lock job protects the collection but leaves it open until relock. server_url points back
        // at this same engine, so the gallery is later asked for at galleries/family there and
        // must answer 403.
        const QJsonObject gallery{{"file_ids", QJsonArray{famPhoto}}, {"subdomain", "family"}, {"title", "Family"},
                                  {"include_originals", false}, {"password", "guests"}, {"watermark", false},
                                  {"watermark_text", ""}, {"server_url", engine->url({}).toString()}, {"publish_token", ""}};
        if (standin::jobEnd(*engine, engine->send("POST", "api/web-publish", gallery)) != u"done")
            return false;
        // The reference for openedItIsBackWhole. It is taken as late as possible, after the lock
        // and the gallery and just before closing, so that it holds whatever those steps changed
        // in the rows.
        open = treeState();
        openBookmarks = photoBookmarks();
        // Closes the collection and then checks that the setting up gave what the probes need. Ids
        // of 0 would mean a lookup found nothing. Equal persons would mean the faces on axes 0 and
        // 1 had been joined, and no person would be hidden completely. Six photos are Family's
        // four and the two of Kids.
        return engine->request("POST", QStringLiteral("api/collections/%1/relock").arg(familyId)).status == 200 && familyGroup > 0
               && secretPerson > 0 && bothPerson > 0 && shownPerson > 0 && secretPerson != bothPerson && closedPhotos.size() == 6;
    }

    // What the catalog holds of the tree, table by table: its photos (but the mark a photo brought
    // back gets), its collections, their faces, persons known only there, album places (but in the
    // album the probes delete), bookmarks and duplicate group.
    QList<QList<QVariantList>> treeState() const
    {
        // Holds one entry for each table, in the order heldBySql gives them. nothingButItsRow
        // finds the collections by their position in this list, so a change of that order has to
        // be followed there.
        QList<QList<QVariantList>> state;
        // Only the person found on closed photos alone belongs here. The one on both sides stays
        // in the catalog while the collection is closed, so listing it would break the check that
        // nothing but the collection's row is left.
        const QString persons = QStringLiteral("(%1)").arg(secretPerson);
        for (const auto &[table, sql] : standin::heldBySql(tree(), treeFiles(), persons)) {
            // The source is compared by its path and not by its id. The LEFT JOIN keeps the row
            // when no source matches, as when the collection is closed and its source_id is 0; the
            // path is then NULL.
            if (table == u"collections") {
                // Its folder comes back as the source of that folder, whatever its id is now.
                state << rows(QStringLiteral("SELECT c.id, c.parent_id, c.name, c.dir_path, s.path FROM collections c LEFT JOIN sources s"
                                             " ON s.id = c.source_id WHERE c.id IN %1 ORDER BY c.id")
                                  .arg(tree()));
            } else if (table == u"files") {
                state << rows(QStringLiteral("SELECT %1 FROM files WHERE id IN %2 ORDER BY id")
                                  .arg(standin::columnsBut(library, "files", {"changed_seq"}), treeFiles()));
            } else if (table == u"album_files") {
                // Rows of the doomed album are left out because a probe deletes it before the
                // state is compared with `open`. With them in, famPhoto's place there would be in
                // one state and not in the other.
                state << rows(QStringLiteral("SELECT * FROM album_files WHERE file_id IN %1 AND album_id <> %2 ORDER BY 1, 2")
                                  .arg(treeFiles())
                                  .arg(doomedAlbum));
            } else {
                state << rows(sql);
            }
        }
        return state;
    }
    // The bookmarks of its photos, wherever they are: sealed with it when it closes. One a caller
    // sets meanwhile on one of its ids names no photo, and goes when it is opened.
    QList<QVariantList> photoBookmarks() const
    {
        // Turns the SQL list into a JSON array by dropping its brackets: "(4, 5)" becomes "4, 5"
        // and then '[4, 5]'. The ids are cast to text because a bookmark keeps its ref as a
        // string, so that text is compared with text.
        return rows(QStringLiteral("SELECT * FROM bookmarks WHERE kind = 'photo' AND ref IN (SELECT CAST(value AS TEXT) FROM"
                                   " json_each('[%1]')) ORDER BY 1")
                        .arg(treeFiles().mid(1).chopped(1)));
    }

    // What the catalog holds of the tree while it is closed, and what rests sealed of it: its own
    // row, its lock, its sealed record, the identities of its files and folders, and its previews on
    // disk. Nothing of it changes until it is opened.
    QList<QList<QVariantList>> closedState() const
    {
        // Starts from treeState, so anything that slips back into the clear changes this state as
        // well. The sealed tables and the digests are added after it, and the test compares the
        // whole list before and after each probe.
        QList<QList<QVariantList>> state = treeState();
        // The sealed record is read as hexadecimal text, so a change of a single byte in it shows
        // up in the comparison and can be read in the failure message.
        state << rows(QStringLiteral("SELECT collection_id, hex(data) FROM sealed_collections ORDER BY 1"));
        state << rows(QStringLiteral("SELECT * FROM sealed_identities ORDER BY 1, 2, 3"));
        state << rows(QStringLiteral("SELECT * FROM collection_locks ORDER BY collection_id"));
        state << previewDigests();
        return state;
    }
    // What the catalog holds of the closed tree in the clear: its own row only, with its name.
    QList<QList<QVariantList>> inTheClear() const
    {
        // Adds two places where a trace could remain although the rows themselves are gone: the
        // list of removed photo ids and the duplicate group's own row. Both must be empty while
        // the collection is closed.
        QList<QList<QVariantList>> held = treeState();
        held << rows(QStringLiteral("SELECT id FROM files_gone WHERE id IN %1").arg(treeFiles()));
        held << rows(QStringLiteral("SELECT * FROM dup_groups WHERE id = %1").arg(familyGroup));
        return held;
    }
    QList<QList<QVariantList>> nothingButItsRow() const
    {
        // Starts with one empty table for each entry of inTheClear(), which is called here for its
        // length only. A table added there is then expected to be empty without a change here.
        QList<QList<QVariantList>> expected(inTheClear().size());
        // Entry 1 is the collections table, whose columns must match the ones treeState selects.
        // The literal NULL stands for the source's path, which must be absent. The folder is read
        // from the row itself, so this comparison alone does not prove it blank; initTestCase
        // checks that separately.
        expected[1] = rows(QStringLiteral("SELECT id, parent_id, name, dir_path, NULL FROM collections WHERE id = %1").arg(familyId));
        return expected;
    }
    // Pairs each preview's name with a SHA-256 of its bytes. A file that cannot be opened gets an
    // empty digest, so a preview that vanishes between two calls makes the results differ just as
    // a rewritten one does.
    QList<QVariantList> previewDigests() const
    {
        QList<QVariantList> previews;
        for (const QString &name : closedPreviews) {
            QFile preview(library + QStringLiteral("/cache/previews/") + name);
            previews << QVariantList{name, preview.open(QIODevice::ReadOnly)
                                               ? QCryptographicHash::hash(preview.readAll(), QCryptographicHash::Sha256)
                                               : QByteArray()};
        }
        return previews;
    }

    // What the rest of the catalog and the cache hold: the photos and the collections, and the
    // previews by name.
    QStringList shape() const
    {
        // Lists photos by path and collections by name and parent, so a closed photo taken in
        // again under a new id or another path adds a line. Albums and persons are left out on
        // purpose of the comparison: some probes do change those, and are meant to.
        QStringList names;
        for (const QVariantList &row : rows("SELECT 'collection ' || name || ' ' || parent_id FROM collections UNION ALL"
                                            " SELECT 'photo ' || path FROM files ORDER BY 1"))
            names << row.value(0).toString();
        names << QDir(library + "/cache/previews").entryList(QDir::Files | QDir::Hidden);
        return names;
    }

    // Files of the package holding a piece of a closed photo's preview in the clear, or a rendering
    // of one of its photos.
    QStringList clearPieces() const
    {
        QStringList found;
        // Walks the whole package with its hidden and system files, not just the preview folder,
        // so that a copy left in a temporary file or in the database is found as well.
        QDirIterator it(library, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            // One matching piece is enough, wherever in the file it lies. The pieces were cut
            // before the lock, so a preview that is still sealed does not match them.
            if (std::any_of(previewPieces.cbegin(), previewPieces.cend(), [&](const QByteArray &piece) { return bytes.contains(piece); }))
                found << path;
            for (const qint64 id : closedPhotos) {
                if (path.contains(QStringLiteral("/thumbnails/%1_").arg(id)))
                    found << path;
            }
        }
        return found;
    }

    // The closed photos an answer names: photo ids under the keys that carry them, bookmarks.
    void namedPhotos(const QJsonValue &value, const QString &key, QSet<qint64> *out) const
    {
        // Array items keep the key of their array, since they have none of their own: {"file_ids":
        // [4, 5]} gives 4 and 5, and {"images": [{"id": 7}]} gives 7. An "id" under other keys is
        // not taken, as albums, persons and jobs have ids too and could share a number with a
        // closed photo.
        if (value.isArray()) {
            for (const QJsonValue &item : value.toArray()) {
                if (key == u"file_ids" && item.isDouble())
                    out->insert(item.toInteger());
                else if (key == u"images" && item.isObject())
                    out->insert(item.toObject().value("id").toInteger());
                namedPhotos(item, key, out);
            }
        } else if (value.isObject()) {
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) {
                // These two keys carry a photo id wherever they appear, so they are read at any
                // depth. A route that names photos under a new key needs that key added here, or
                // its answers pass unnoticed.
                if ((it.key() == u"file_id" || it.key() == u"cover_file_id") && it.value().isDouble())
                    out->insert(it.value().toInteger());
                // Bookmarks give the photo id as a string. Text that is no number becomes 0, which
                // is not the id of any closed photo.
                if (it.key() == u"photo" && it.value().isString())
                    out->insert(it.value().toString().toLongLong());
                namedPhotos(it.value(), it.key(), out);
            }
        }
    }
    // Returns the first closed thing the answer gives away, or an empty string. The test compares
    // the result with an empty string, so a failure prints what was found.
    QString leak(const HttpResult &answer) const
    {
        // The raw body is searched, and case counts: an answer repeating "SECRET NAME" from the
        // rename probe is no leak. "Family" alone may appear, since the closed collection still
        // shows its name; with a slash on both sides it is part of a path, which may not.
        for (const char *secret : {"fam-", "kid-", "/Family/", "Kids", "Secret name"}) {
            if (answer.body.contains(secret))
                return QString::fromLatin1(secret);
        }
        QSet<qint64> named;
        namedPhotos(answer.json(), QString(), &named);
        for (const qint64 id : closedPhotos) {
            if (named.contains(id))
                return QStringLiteral("photo %1").arg(id);
        }
        return {};
    }

    QList<Probe> probes() const
    {
        // The real ids, unchanged. The data function calls the other overload as well and pairs
        // the two lists by position, so the table must have the same rows in the same order
        // whatever ids it is given.
        return probes([](qint64 id) { return id; });
    }
    // The table, with the ids of the closed tree given by `id`.
    QList<Probe> probes(const Ids &id) const
    {
        const auto on = [](const char *format, qint64 id) { return QString::fromLatin1(format).arg(id); };
        const auto q = [](std::initializer_list<std::pair<QString, QString>> items) { return standin::query(items); };
        // The collection's own id is used as it is, because its row stays visible and answers for
        // itself. Anything inside it must go through `id`, as kidsId does on the next line;
        // without that, the twin request would be the same as the probe and the test would stop at
        // its first check.
        const QString fam = QString::number(familyId);
        const QString kids = QString::number(id(kidsId));
        const QJsonObject exif{{"make", "M"},      {"model", "X"},        {"iso", 100}, {"datetime_original", ""},
                               {"fnumber", 2.8},   {"exposure_time", 0.01}, {"focal_length", 35},
                               {"latitude", 0},    {"longitude", 0}};
        const QJsonObject gallery{{"file_ids", QJsonArray{id(famPhoto)}}, {"subdomain", "again"}, {"title", "Again"},
                                  {"include_originals", false}, {"password", "x"}, {"watermark", false},
                                  {"watermark_text", ""}, {"server_url", engine->url({}).toString()}, {"publish_token", ""}};
        // Asks the engine for its current settings, so the table can only be built while the
        // engine runs. The probe sends all of them back with one value changed.
        QJsonObject settings = engine->get("api/settings").object();
        QJsonObject checks = settings.value("checks").toObject();
        // Flips the check, whichever way it stands, so that the settings sent differ from the
        // stored ones. Sending them back unchanged would give the engine nothing new to act on.
        checks.insert("noise", !checks.value("noise").toBool());
        settings.insert("checks", checks);
        // A second absolute path to the same folder: /tmp/x/Family becomes
        // /proc/self/root/tmp/x/Family, where /proc/self/root leads to the root of the file
        // system. A rule that compared paths as text would miss it.
        const QString alias = QStringLiteral("/proc/self/root") + family;
        const QString out = outside.path();
        // The rows run in this order against one library, so each sees what the ones before it
        // changed. A probe that deletes or renames something shown has to come after those that
        // need it, as with the person on both sides, who is split and listed first and deleted
        // near the end.
        return {
            // Photos
            {"list", "GET api/images", "GET", "api/images", q({{"order", "name"}}), {}, 200},
            {"list of it", "GET api/images", "GET", "api/images", q({{"collection", fam}}), {}, 200},
            {"list below it", "GET api/images", "GET", "api/images", q({{"collection", kids}}), {}, asNeverGiven},
            {"list of an album", "GET api/images", "GET", "api/images", q({{"album", QString::number(mixedAlbum)}}), {}, 200},
            {"one photo", "GET api/images/<id>", "GET", on("api/images/%1", id(famPhoto)), {}, {}, asNeverGiven},
            {"stats", "GET api/stats", "GET", "api/stats", q({{"collection", fam}}), {}, 200},
            {"stats below it", "GET api/stats", "GET", "api/stats", q({{"collection", kids}}), {}, asNeverGiven},
            {"search", "GET api/search", "GET", "api/search", q({{"q", "fam"}}), {}, 200},
            {"decision", "PUT api/images/<id>/decision", "PUT", on("api/images/%1/decision", id(kidPhoto)), {},
             json({{"decision", "keep"}, {"stars", 3}}), asNeverGiven},
            {"rotate", "POST api/images/<id>/rotate", "POST", on("api/images/%1/rotate", id(famPhoto)), {}, json({{"direction", "cw"}}),
             asNeverGiven},
            {"develop", "POST api/images/<id>/develop", "POST", on("api/images/%1/develop", id(famPhoto)), {}, json({{"apply", false}}),
             asNeverGiven},
            {"exif", "PUT api/images/<id>/exif", "PUT", on("api/images/%1/exif", id(famPhoto)), {}, json(exif), asNeverGiven},
            {"delete photos", "POST api/images/delete", "POST", "api/images/delete", {},
             json({{"ids", QJsonArray{id(famPhoto), id(kidPhoto)}}}), asNeverGiven},
            {"preview", "GET api/images/<id>/cache", "GET", on("api/images/%1/cache", id(kidPhoto)), q({{"w", "512"}}), {}, asNeverGiven},
            {"description", "GET api/images/<id>/description", "GET", on("api/images/%1/description", id(famPhoto)), {}, {}, asNeverGiven},
            {"lightroom", "GET api/images/<id>/lightroom", "GET", on("api/images/%1/lightroom", id(famPhoto)), {}, {}, asNeverGiven},
            {"people in a photo", "GET api/images/<id>/people", "GET", on("api/images/%1/people", id(famPhoto)), {}, {}, asNeverGiven},
            // Collections
            {"collections", "GET api/collections", "GET", "api/collections", {}, {}, 200},
            {"create inside", "POST api/collections", "POST", "api/collections", {}, json({{"name", "New"}, {"parent_id", familyId}}),
             ownRowRefused},
            {"create below", "POST api/collections", "POST", "api/collections", {}, json({{"name", "New"}, {"parent_id", id(kidsId)}}),
             asNeverGiven},
            {"rename", "PUT api/collections/<id>", "PUT", on("api/collections/%1", familyId), {}, json({{"name", "Renamed"}}), ownRowRefused},
            {"rename below", "PUT api/collections/<id>", "PUT", on("api/collections/%1", id(kidsId)), {}, json({{"name", "Renamed"}}),
             asNeverGiven},
            {"move it", "POST api/collections/<id>/move", "POST", on("api/collections/%1/move", familyId), {},
             json({{"parent_id", otherId}}), ownRowRefused},
            {"move below", "POST api/collections/<id>/move", "POST", on("api/collections/%1/move", id(kidsId)), {},
             json({{"parent_id", otherId}}), asNeverGiven},
            {"move into it", "POST api/collections/<id>/move", "POST", on("api/collections/%1/move", otherId), {},
             json({{"parent_id", familyId}}), ownRowRefused},
            {"move into below", "POST api/collections/<id>/move", "POST", on("api/collections/%1/move", otherId), {},
             json({{"parent_id", id(kidsId)}}), asNeverGiven},
            {"delete without password", "DELETE api/collections/<id>", "DELETE", on("api/collections/%1", familyId), {}, {}, 403},
            {"delete with a wrong one", "DELETE api/collections/<id>", "DELETE", on("api/collections/%1", familyId), {},
             json({{"password", "nope"}}), 403},
            {"delete below", "DELETE api/collections/<id>", "DELETE", on("api/collections/%1", id(kidsId)), {}, {}, asNeverGiven},
            {"lock it again", "POST api/collections/<id>/lock", "POST", on("api/collections/%1/lock", familyId), {},
             json({{"password", "x"}}), ownRowRefused},
            {"lock below", "POST api/collections/<id>/lock", "POST", on("api/collections/%1/lock", id(kidsId)), {},
             json({{"password", "x"}}), asNeverGiven},
            {"unlock, wrong", "POST api/collections/<id>/unlock", "POST", on("api/collections/%1/unlock", familyId), {},
             json({{"password", "nope"}}), 403},
            {"unlock below", "POST api/collections/<id>/unlock", "POST", on("api/collections/%1/unlock", id(kidsId)), {},
             json({{"password", "nope"}}), asNeverGiven},
            {"remove protection, wrong", "DELETE api/collections/<id>/lock", "DELETE", on("api/collections/%1/lock", familyId), {},
             json({{"password", "nope"}}), 403},
            {"relock", "POST api/collections/<id>/relock", "POST", on("api/collections/%1/relock", familyId), {}, {}, 200},
            {"relock below", "POST api/collections/<id>/relock", "POST", on("api/collections/%1/relock", id(kidsId)), {}, {}, asNeverGiven},
            // Albums
            {"albums", "GET api/albums", "GET", "api/albums", {}, {}, 200},
            {"album's photos", "GET api/albums/<id>/file-ids", "GET", on("api/albums/%1/file-ids", mixedAlbum), {}, {}, 200},
            {"add its photo", "POST api/albums/<id>/files", "POST", on("api/albums/%1/files", plainAlbum), {},
             json({{"file_ids", QJsonArray{id(kidPhoto)}}}), asNeverGiven},
            {"add its photo with a shown one", "POST api/albums/<id>/files", "POST", on("api/albums/%1/files", plainAlbum), {},
             json({{"file_ids", QJsonArray{otherPhoto + 2, id(kidPhoto)}}}), asNeverGiven},
            // Its photos are read as the album's (none): nothing of its row is written.
            {"add it", "POST api/albums/<id>/files", "POST", on("api/albums/%1/files", plainAlbum), {}, json({{"collection_id", familyId}}), 200},
            {"add below it", "POST api/albums/<id>/files", "POST", on("api/albums/%1/files", plainAlbum), {},
             json({{"collection_id", id(kidsId)}}), asNeverGiven},
            // An album holding one of its photos holds, as far as anyone can tell, the others only.
            {"delete an album holding its photo", "DELETE api/albums/<id>", "DELETE", on("api/albums/%1", doomedAlbum), {}, {}, 200},
            {"rename an album", "PUT api/albums/<id>", "PUT", on("api/albums/%1", mixedAlbum), {}, json({{"name", "Still mixed"}}), 200},
            {"move an album", "POST api/albums/<id>/move", "POST", on("api/albums/%1/move", mixedAlbum), {}, json({{"parent_id", 0}}), 200},
            {"create an album", "POST api/albums", "POST", "api/albums", {}, json({{"name", "More"}, {"parent_id", 0}}), 200},
            // Duplicates
            {"scan it", "POST api/dedup/scan", "POST", "api/dedup/scan", {}, json({{"collection", familyId}}), 200},
            {"scan below it", "POST api/dedup/scan", "POST", "api/dedup/scan", {}, json({{"collection", id(kidsId)}}), asNeverGiven},
            {"scan all", "POST api/dedup/scan", "POST", "api/dedup/scan", {}, json({{"collection", 0}}), 200},
            {"report", "GET api/dedup/report", "GET", "api/dedup/report", q({{"collection", fam}}), {}, 200},
            {"report below it", "GET api/dedup/report", "GET", "api/dedup/report", q({{"collection", kids}}), {}, asNeverGiven},
            {"groups", "GET api/dedup/groups", "GET", "api/dedup/groups", {}, {}, 200},
            {"groups below it", "GET api/dedup/groups", "GET", "api/dedup/groups", q({{"collection", kids}}), {}, asNeverGiven},
            {"mark", "POST api/dedup/mark", "POST", "api/dedup/mark", {}, json({{"file_ids", QJsonArray{id(famCopy)}}, {"action", "delete"}}),
             asNeverGiven},
            {"dismiss", "POST api/dedup/dismiss", "POST", "api/dedup/dismiss", {},
             json({{"group_id", id(familyGroup)}, {"file_ids", QJsonArray{id(famPhoto), id(famCopy)}}}), asNeverGiven},
            {"dismiss its group naming shown photos", "POST api/dedup/dismiss", "POST", "api/dedup/dismiss", {},
             json({{"group_id", id(familyGroup)}, {"file_ids", QJsonArray{otherPhoto, otherPhoto + 1}}}), asNeverGiven},
            {"clear its groups", "DELETE api/dedup", "DELETE", "api/dedup", q({{"collection", fam}}), {}, 200},
            {"clear the groups below it", "DELETE api/dedup", "DELETE", "api/dedup", q({{"collection", kids}}), {}, asNeverGiven},
            {"clear every group", "DELETE api/dedup", "DELETE", "api/dedup", {}, {}, 200},
            // People
            {"persons", "GET api/persons", "GET", "api/persons", {}, {}, 200},
            {"persons of it", "GET api/persons", "GET", "api/persons", q({{"collection", fam}}), {}, 200},
            {"persons below it", "GET api/persons", "GET", "api/persons", q({{"collection", kids}}), {}, asNeverGiven},
            {"proposals", "GET api/persons/proposals", "GET", "api/persons/proposals", {}, {}, 200},
            {"photos of a hidden person", "GET api/persons/<id>/photos", "GET", on("api/persons/%1/photos", id(secretPerson)), {}, {},
             asNeverGiven},
            {"photos of a person on both sides", "GET api/persons/<id>/photos", "GET", on("api/persons/%1/photos", bothPerson), {}, {}, 200},
            {"photos of a person below it", "GET api/persons/<id>/photos", "GET", on("api/persons/%1/photos", bothPerson),
             q({{"collection", kids}}), {}, asNeverGiven},
            {"suggestions for a hidden person", "GET api/persons/<id>/suggestions", "GET",
             on("api/persons/%1/suggestions", id(secretPerson)), {}, {}, asNeverGiven},
            {"suggestions", "GET api/persons/<id>/suggestions", "GET", on("api/persons/%1/suggestions", shownPerson), q({{"max", "2"}}), {},
             200},
            {"split with it", "POST api/persons/<id>/split", "POST", on("api/persons/%1/split", bothPerson), {},
             json({{"collection", id(kidsId)}, {"name", "Part"}}), asNeverGiven},
            {"split with it, no faces there", "POST api/persons/<id>/split", "POST", on("api/persons/%1/split", shownPerson), {},
             json({{"collection", familyId}, {"name", "Part"}}), ownRowRefused},
            {"split a hidden person", "POST api/persons/<id>/split", "POST", on("api/persons/%1/split", id(secretPerson)), {},
             json({{"collection", otherId}, {"name", "Part"}}), asNeverGiven},
            {"rename a hidden person", "PUT api/persons/<id>", "PUT", on("api/persons/%1", id(secretPerson)), {}, json({{"name", "Other name"}}),
             asNeverGiven},
            {"delete a hidden person", "DELETE api/persons/<id>", "DELETE", on("api/persons/%1", id(secretPerson)), {}, {}, asNeverGiven},
            {"merge a hidden person in", "POST api/persons/<id>/merge", "POST", on("api/persons/%1/merge", shownPerson), {},
             json({{"from", id(secretPerson)}}), asNeverGiven},
            {"merge into a hidden person", "POST api/persons/<id>/merge", "POST", on("api/persons/%1/merge", id(secretPerson)), {},
             json({{"from", shownPerson}}), asNeverGiven},
            {"dismiss a hidden person", "POST api/persons/<id>/dismiss", "POST", on("api/persons/%1/dismiss", shownPerson), {},
             json({{"other", id(secretPerson)}}), asNeverGiven},
            {"faces status", "GET api/faces/status", "GET", "api/faces/status", {}, {}, 200},
            {"scan its photo", "POST api/faces/scan", "POST", "api/faces/scan", {}, json({{"file_ids", QJsonArray{id(famPhoto)}}}),
             asNeverGiven},
            {"import faces on it", "POST api/faces/import", "POST", "api/faces/import", {},
             json({{"people", QJsonArray{QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", QJsonArray{face(id(famCopy), 3)}}}}}}),
             asNeverGiven},
            {"import faces for it", "POST api/faces/import", "POST", "api/faces/import", {},
             json({{"people", QJsonArray()}, {"collection", familyId}}), ownRowRefused},
            {"import faces for below it", "POST api/faces/import", "POST", "api/faces/import", {},
             json({{"people", QJsonArray()}, {"collection", id(kidsId)}}), asNeverGiven},
            {"import faces for its photo", "POST api/faces/import", "POST", "api/faces/import", {},
             json({{"people", QJsonArray()}, {"file_ids", QJsonArray{id(kidPhoto)}}}), asNeverGiven},
            // Bookmarks
            {"its bookmarks", "GET api/bookmarks", "GET", "api/bookmarks", q({{"collection", fam}}), {}, 200},
            {"bookmarks below it", "GET api/bookmarks", "GET", "api/bookmarks", q({{"collection", kids}}), {}, asNeverGiven},
            {"bookmarks of all photos", "GET api/bookmarks", "GET", "api/bookmarks", q({{"collection", "0"}}), {}, 200},
            {"bookmark in it", "PUT api/bookmarks", "PUT", "api/bookmarks", {},
             json({{"collection", familyId}, {"kind", "photo"}, {"ref", ""}}), ownRowRefused},
            {"bookmark below it", "PUT api/bookmarks", "PUT", "api/bookmarks", {},
             json({{"collection", id(kidsId)}, {"kind", "photo"}, {"ref", ""}}), asNeverGiven},
            {"bookmark its photo", "PUT api/bookmarks", "PUT", "api/bookmarks", {},
             json({{"collection", otherId}, {"kind", "photo"}, {"ref", QString::number(id(kidPhoto))}}), asNeverGiven},
            // Export, publishing, AI passes
            {"export its photo", "POST api/export", "POST", "api/export", {},
             json({{"file_ids", QJsonArray{id(famPhoto)}}, {"dest", out}, {"format", "original"}, {"quality", 90}}), asNeverGiven},
            {"export it", "POST api/export", "POST", "api/export", {},
             json({{"collection", familyId}, {"dest", out}, {"format", "original"}, {"quality", 90}}), 200},
            {"export below it", "POST api/export", "POST", "api/export", {},
             json({{"collection", id(kidsId)}, {"dest", out}, {"format", "original"}, {"quality", 90}}), asNeverGiven},
            {"estimate its photo", "POST api/export/estimate", "POST", "api/export/estimate", {},
             json({{"file_ids", QJsonArray{id(famPhoto)}}}), asNeverGiven},
            {"estimate it", "POST api/export/estimate", "POST", "api/export/estimate", {}, json({{"collection", familyId}}), 200},
            {"estimate below it", "POST api/export/estimate", "POST", "api/export/estimate", {}, json({{"collection", id(kidsId)}}),
             asNeverGiven},
            {"publish its photo", "POST api/web-publish", "POST", "api/web-publish", {}, json(gallery), asNeverGiven},
            {"its gallery", "GET galleries/<subdomain>", "GET", "galleries/family", {}, {}, 403},
            {"its gallery's photo", "GET galleries/<subdomain>/<file>", "GET", "galleries/family/photo-1.jpg", {}, {}, 403},
            {"describe its photos", "POST api/describe", "POST", "api/describe", {},
             json({{"model", "m"}, {"theme", ""}, {"all", true}, {"redo", true}, {"file_ids", QJsonArray{id(famPhoto), id(kidPhoto)}}}),
             asNeverGiven},
            {"describe it", "POST api/describe", "POST", "api/describe", {},
             json({{"model", "m"}, {"theme", ""}, {"all", true}, {"redo", true}, {"collection", familyId}}), 200},
            {"describe below it", "POST api/describe", "POST", "api/describe", {},
             json({{"model", "m"}, {"theme", ""}, {"all", true}, {"redo", true}, {"collection", id(kidsId)}}), asNeverGiven},
            {"learn", "POST api/learn", "POST", "api/learn", {}, {}, 200},
            // Sources
            {"import its folder", "POST api/sources", "POST", "api/sources", {}, json({{"path", family}, {"purpose", "analyze"}}), ownRowRefused},
            {"import its folder through /proc/self/root", "POST api/sources", "POST", "api/sources", {},
             json({{"path", alias}, {"purpose", "analyze"}}), ownRowRefused},
            {"import its folder through a link", "POST api/sources", "POST", "api/sources", {},
             json({{"path", familyLink}, {"purpose", "analyze"}}), ownRowRefused},
            {"import its folder flattened elsewhere", "POST api/sources", "POST", "api/sources", {},
             json({{"path", familyLink}, {"purpose", "analyze"}, {"collection", otherId}, {"flatten", true}}), ownRowRefused},
            {"import into it", "POST api/sources", "POST", "api/sources", {},
             json({{"path", other}, {"purpose", "analyze"}, {"collection", familyId}}), ownRowRefused},
            {"import into below it", "POST api/sources", "POST", "api/sources", {},
             json({{"path", other}, {"purpose", "analyze"}, {"collection", id(kidsId)}}), asNeverGiven},
            {"read its photo again", "POST api/reindex", "POST", "api/reindex", {}, json({{"paths", QJsonArray{family + "/fam-a.jpg"}}}), 403},
            {"read its photo again through /proc/self/root", "POST api/reindex", "POST", "api/reindex", {},
             json({{"paths", QJsonArray{alias + "/Kids/kid-b.jpg"}}}), 403},
            {"read its photo again through a link", "POST api/reindex", "POST", "api/reindex", {},
             json({{"paths", QJsonArray{familyLink + "/fam-c.jpg"}}}), 403},
            {"label its photo", "POST api/source-refs", "POST", "api/source-refs", {},
             json({{"refs", QJsonArray{QJsonObject{{"path", family + "/fam-a.jpg"}, {"ref", "applephotos:x"}}}}}), 200},
            {"photos library ids", "GET api/sources/applephotos", "GET", "api/sources/applephotos", {}, {}, 200},
            {"sidecars", "GET api/sidecars", "GET", "api/sidecars", q({{"path", family}}), {}, 200},
            // Library
            {"usage", "GET api/usage", "GET", "api/usage", {}, {}, 200},
            {"rate again", "PUT api/settings", "PUT", "api/settings", {}, json(settings), 200},
            {"save a copy", "POST api/library/save-as", "POST", "api/library/save-as", {},
             json({{"dest", out + "/Copy.korimbel"}}), 200},
            // Last, as they change what is shown: only the shown part changes.
            {"rename to a hidden person's name", "PUT api/persons/<id>", "PUT", on("api/persons/%1", shownPerson), {},
             json({{"name", "SECRET NAME"}}), 200},
            {"delete a person on both sides", "DELETE api/persons/<id>", "DELETE", on("api/persons/%1", bothPerson), {}, {}, 200},
            {"scan every photo", "POST api/faces/scan", "POST", "api/faces/scan", {}, json(QJsonObject{}), 200},
            {"import faces for every photo", "POST api/faces/import", "POST", "api/faces/import", {}, json({{"people", QJsonArray()}}), 200},
        };
    }
};

// What a job an answer started came to, without its id: a job for an id never given and one for
// the hidden id end alike. Empty when the answer started no job.
HttpResult jobOutcome(const StandinProcess &engine, const HttpResult &answer)
{
    // A job is recognised by having kind, state and id together in an answer with status 200.
    // Anything else gives a default result, and the test takes a status of 200 here as the sign
    // that a job was started.
    const QJsonObject job = answer.object();
    if (answer.status != 200 || !job.contains("kind") || !job.contains("state") || !job.contains("id"))
        return {};
    // Waits for the end, because the first answer only says that the job was accepted; whether it
    // found any photos shows in its final state. The id and the time estimate are then removed,
    // since they differ between two runs of the same job and would hide that the rest is equal.
    QJsonObject ended = standin::waitForJob(engine, job.value("id").toInteger());
    ended.remove("id");
    ended.remove("eta_seconds");
    return {200, json(ended), {}};
}

// Routes that touch none of what a lock guards.
const QSet<QString> lockFreeRoutes{
    "GET healthz",          "POST api/shutdown",          "GET api/ollama",        "POST api/ollama/start",
    "GET api/ollama/check", "GET api/models",             "POST api/models/pull",  "GET api/jobs",
    "GET api/jobs/<id>",    "POST api/jobs/<id>/<action>", "POST api/jobs/reorder", "POST api/jobs/pause",
    "POST api/jobs/concurrency", "POST api/jobs/clear-finished", "GET api/pending-passes", "POST api/throttle",
    "GET api/settings",     "GET api/compute",            "GET api/smart-collections", "POST api/smart-collections",
    "PUT api/smart-collections/<id>", "DELETE api/smart-collections/<id>",
    // Tried by tests of their own: resuming passes, joining look-alike persons.
    "POST api/pending-passes/resume", "POST api/persons/consolidate",
};

} // namespace lockrule

// Lets Qt Test carry a Probe in a data column and QFETCH read it back. It has to stand outside the
// namespace and after the complete type.
Q_DECLARE_METATYPE(lockrule::Probe)

class StandinLockRuleTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<lockrule::ClosedLibrary> m_lib;

private slots:
    void initTestCase()
    {
        // One library serves all the test functions, and Qt Test runs them in the order they are
        // declared. openedItIsBackWhole must therefore stay last, since it opens the collection
        // the others need closed.
        m_lib = std::make_unique<lockrule::ClosedLibrary>();
        // When this fails, Qt Test runs none of the test functions, so they may rely on a library
        // that is complete and closed.
        QVERIFY(m_lib->setUp());
        QCOMPARE(m_lib->clearPieces(), QStringList());
        // Closed, the catalog holds its own row, with its name only, and nothing else of it.
        QCOMPARE(m_lib->inTheClear(), m_lib->nothingButItsRow());
        // One bookmark under the collection and one under scope 0, both of famPhoto. The check
        // shows that there was something to seal, so the empty list expected next means it was
        // taken away and not that it never existed.
        QCOMPARE(m_lib->openBookmarks.size(), 2);
        QCOMPARE(m_lib->photoBookmarks(), QList<QVariantList>());
        // The name may stay, but the row must not say where the photos are: the folder is blank
        // and the link to the source is 0.
        QCOMPARE(m_lib->rows(QStringLiteral("SELECT dir_path, source_id FROM collections WHERE id = %1").arg(m_lib->familyId)),
                 (QList<QVariantList>{{QString(), 0}}));
    }
    void cleanupTestCase() { m_lib.reset(); }

    void everyRouteHasARow()
    {
        const QSet<QString> registered = standin::engineRoutes();
        // Catches a route list that came back empty or cut short, before the comparisons below
        // turn it into a long list of differences.
        QVERIFY(registered.size() > 80);
        QSet<QString> covered = lockrule::lockFreeRoutes;
        // Probes count by the route pattern they give, not by the path they request, so the
        // pattern has to be spelled as the engine registers it. Several probes of one route count
        // once.
        for (const lockrule::Probe &probe : m_lib->probes())
            covered.insert(probe.route);
        // Compared both ways: a route of the engine without a row fails here, and a row or
        // lock-free entry whose route the engine does not have fails on the next line. The sets
        // are copied because subtract changes the one it is called on.
        QCOMPARE(QSet<QString>(registered).subtract(covered), QSet<QString>());
        QCOMPARE(QSet<QString>(covered).subtract(registered), QSet<QString>());
    }

    void aClosedCollectionIsWithheld_data()
    {
        QTest::addColumn<lockrule::Probe>("probe");
        QTest::addColumn<lockrule::Probe>("neverGiven"); // the same request about ids never given
        const QList<lockrule::Probe> probes = m_lib->probes();
        // std::function keeps a copy of what it is given. std::ref makes it call the library's own
        // object instead, so the ids handed out here are known to the same object when the test
        // reads the answers back.
        const QList<lockrule::Probe> twins = m_lib->probes(std::ref(m_lib->never));
        for (qsizetype i = 0; i < probes.size(); ++i)
            QTest::newRow(qPrintable(probes.at(i).name)) << probes.at(i) << twins.at(i);
    }
    void aClosedCollectionIsWithheld()
    {
        QFETCH(lockrule::Probe, probe);
        QFETCH(lockrule::Probe, neverGiven);
        lockrule::ClosedLibrary &lib = *m_lib;
        // Taken before the twin request as well, so the comparison at the end covers both requests
        // and a change caused by either one fails the row.
        const QList<QList<QVariantList>> before = lib.closedState();
        const QStringList shapeBefore = lib.shape();
        HttpResult expected;
        HttpResult expectedJob;
        if (probe.status == lockrule::asNeverGiven) {
            // Guards the table itself. If a row expects the never-given answer but was written
            // without `id`, both requests are the same and their answers would agree whatever the
            // engine does.
            QVERIFY(probe.path != neverGiven.path || probe.query.toString() != neverGiven.query.toString() || probe.body != neverGiven.body);
            const HttpResult twin = lib.engine->request(neverGiven.method, neverGiven.path, neverGiven.query, neverGiven.body);
            // The twin may have started a job. Waiting for it keeps its work from running into the
            // real request and from changing the state after it is compared.
            QVERIFY(standin::waitUntilIdle(*lib.engine));
            // The twin's answer can quote the substitute ids where the real one quotes the real
            // ids, so it is read back before the two are compared byte by byte.
            expected = lib.never.readBack(twin);
            expectedJob = lib.never.readBack(lockrule::jobOutcome(*lib.engine, twin));
        }
        const HttpResult answer = lib.engine->request(probe.method, probe.path, probe.query, probe.body);
        QVERIFY(standin::waitUntilIdle(*lib.engine));
        if (probe.status == lockrule::asNeverGiven) {
            QCOMPARE(answer.status, expected.status);
            // Two answers that start jobs differ in the job id at least, so the ended jobs are
            // compared in their place. If only one of the requests started a job, the other's
            // outcome is empty and the comparison fails, which is wanted: the difference would
            // tell the two ids apart.
            const HttpResult job = lockrule::jobOutcome(*lib.engine, answer);
            if (job.status == 200 || expectedJob.status == 200)
                QCOMPARE(job.body, expectedJob.body);
            else
                QCOMPARE(answer.body, expected.body);
        } else {
            // ownRowRefused is -1 and no HTTP status, so it is turned into the 403 it stands for.
            // The other values in this branch are statuses already and are compared as they are.
            QCOMPARE(answer.status, probe.status == lockrule::ownRowRefused ? 403 : probe.status);
        }
        // Three cases: the closed row gives its exact message, another 403, such as one for a
        // wrong password, needs some message, and the remaining answers are searched for anything
        // that belongs to the closed collection. The never-given rows are among these last, on top
        // of having matched their twin.
        if (probe.status == lockrule::ownRowRefused)
            QCOMPARE(answer.object().value("error").toString(), u"This collection is locked."_qs);
        else if (probe.status == 403)
            QVERIFY(!answer.object().value("error").toString().isEmpty());
        else
            QCOMPARE(lib.leak(answer), QString());
        // Checked for refused requests too, because a route can change something before it answers
        // 403.
        QCOMPARE(lib.closedState(), before);
        QCOMPARE(lib.inTheClear(), lib.nothingButItsRow());
        QCOMPARE(lib.clearPieces(), QStringList());
        // Nothing of it came in under another name either: no photo, no collection, no preview.
        QCOMPARE(lib.shape(), shapeBefore);
        // Exports to this folder must have written no file, including those that answer 200 for
        // the closed collection and end with nothing to export. Only plain files are listed, so a
        // library copy saved here as a folder does not count.
        QCOMPARE(QDir(lib.outside.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    }

    // Opened after every probe, it is back whole: its photos with their ids and marks, its
    // sub-collection, faces and persons, album places (but in the album deleted meanwhile),
    // bookmarks and duplicate group; its previews still sealed as they were.
    void openedItIsBackWhole()
    {
        lockrule::ClosedLibrary &lib = *m_lib;
        // Taken just before opening, to show that opening restores the catalog rows but leaves the
        // preview files sealed on disk, byte for byte.
        const QList<QVariantList> sealedPreviews = lib.previewDigests();
        // Opening is finished when the answer arrives: unlike locking there is no job to wait for,
        // and the catalog is compared straight away.
        QCOMPARE(lib.engine->send("POST", QStringLiteral("api/collections/%1/unlock").arg(lib.familyId), {{"password", lockrule::familyPassword}})
                     .status,
                 200);
        // Compared with the state from before the closing, so ids, marks, places and names must be
        // the same rows and not merely as many. closedState would not do here, since it includes
        // the sealed records, which are gone by now.
        QCOMPARE(lib.treeState(), lib.open);
        QCOMPARE(lib.photoBookmarks(), lib.openBookmarks);
        QCOMPARE(lib.previewDigests(), sealedPreviews);
        // treeState leaves this album out, so it is checked on its own: the sealed place of
        // famPhoto must not come back for an album deleted in the meantime.
        QCOMPARE(lib.rows(QStringLiteral("SELECT COUNT(*) FROM album_files WHERE album_id = %1").arg(lib.doomedAlbum)).value(0).value(0).toInt(), 0);
        // Once the rows are back in the catalog, the sealed record and the sealed identities must
        // be gone, so that the tree is not held in two places.
        QCOMPARE(lib.rows("SELECT COUNT(*) FROM sealed_collections").value(0).value(0).toInt(), 0);
        QCOMPARE(lib.rows("SELECT COUNT(*) FROM sealed_identities").value(0).value(0).toInt(), 0);
        // The preview file is still sealed, yet a photo of the sub-collection can be rendered
        // again. This shows that opening the parent also gives access to what lies below it.
        QCOMPARE(lib.engine->get(QStringLiteral("api/images/%1/cache").arg(lib.kidPhoto), standin::query({{"w", "256"}})).status, 200);
    }
};

KORIMBEL_TEST_MAIN(StandinLockRuleTest)
#include "tst_standinlockrule.moc"
