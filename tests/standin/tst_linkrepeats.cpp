// Every write of the application's link applies once when its answer is lost: a proxy of the test's
// own (support/LosingProxy) between the link (EngineClient) and a real stand-in lets the engine apply
// each write and then closes the connection before the answer's head has passed. Qt sends the request
// again, with the same Idempotency-Key; the engine answers the repeat with the first answer and changes
// nothing. One table holds every operation of the link that changes the engine's state (and the
// requests the store and the inspector build themselves); it is checked against the operations the
// link declares and the write routes the engine registers, so that a new write joins it.

#include "CatalogRows.h"
#include "EngineRoutes.h"
#include "PhotoFixtures.h"
#include "SlowJobs.h"
#include "StandinProcess.h"
#include "support/Await.h"
#include "support/HangGuard.h"
#include "support/LosingProxy.h"
#include "support/TestMain.h"

#include "engine/EngineClient.h"
#include "engine/WireCoding.h"
#include "engine/models/BackupEstimate.h"
#include "engine/models/EngineSettings.h"
#include "engine/models/FaceScanPayload.h"
#include "engine/models/ImageItem.h"
#include "engine/models/Job.h"
#include "engine/models/LearnSummary.h"
#include "engine/models/OllamaStatus.h"
#include "engine/models/SmartCollection.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using standin::HttpResult;
using standin::StandinProcess;
using testing::await;

namespace {

// The library the writes change, with the engine behind the proxy.
struct LinkWorld {
    // Members are built in this order and destroyed in reverse. The library path needs the
    // directory and the engine needs the library path. At the end the proxy goes first, then the
    // engine, and the files are removed last.
    QTemporaryDir dir;
    QString library = dir.filePath(QStringLiteral("Repeats.korimbel"));
    StandinProcess engine{library, standin::slowJobs(0)};
    // Null until initTestCase has started the engine and knows its address. link() dereferences
    // it, so no write through the link may come before that.
    std::unique_ptr<LosingProxy> proxy;

    QString folder(const QString &name) const { return dir.filePath(name); }
    // The link, through the proxy.
    EngineClient link() const { return EngineClient(proxy->baseURL()); }

    // The rows read 0 as "no such collection", as the delete row does after its write.
    qint64 collection(const QString &name) const { return standin::collectionIdNamed(engine, name); }
    // Ids come in ascending order, so at(0), at(1) and at(2) name the same photos in each row that
    // asks, as long as no row forgets one. A closed collection gives an empty list, which the
    // "open" and "close" rows use as their check. The name is pasted into the SQL, so it must hold
    // no quote.
    QList<qint64> photosIn(const QString &collection) const
    {
        QList<qint64> ids;
        for (const QVariantList &row : rows(QStringLiteral("SELECT f.id FROM files f JOIN collections c ON c.id = f.collection_id"
                                                            " WHERE c.name = '%1' ORDER BY f.id")
                                                 .arg(collection)))
            ids << row.value(0).toLongLong();
        return ids;
    }
    // Reads the catalog in the library folder and not an answer of the link, so a row can compare
    // what was answered with what was stored.
    QList<QVariantList> rows(const QString &sql) const { return standin::catalogRows(library, sql); }
    // The first cell of the first row as a number, so it also serves to fetch a single id or
    // parent_id. No row at all, or a NULL, gives 0.
    qint64 count(const QString &sql) const { return rows(sql).value(0).value(0).toLongLong(); }
    // Rows that start a job take this number before and after the write. One application raises it
    // by exactly 1, a second one would raise it by 2.
    qint64 jobsOf(const QString &kind) const { return count(QStringLiteral("SELECT COUNT(*) FROM jobs WHERE kind = '%1'").arg(kind)); }

    // Straight to the engine, not through the proxy: what a row sets up.
    QJsonObject write(const QByteArray &method, const QString &path, const QJsonObject &body = {}) const
    {
        // Sent to the engine itself, so the proxy neither cuts it off nor records it among the
        // exchanges the test checks afterwards.
        const HttpResult reply = engine.send(method, path, body);
        // A refused set-up only leaves a warning in the log. The row goes on, and it is its own
        // check that has to fail.
        if (reply.status < 200 || reply.status > 299)
            qWarning("set-up %s %s answered %d: %s", method.constData(), qPrintable(path), reply.status, reply.body.constData());
        return reply.object();
    }
    qint64 made(const QString &path, const QString &name, qint64 parent = 0) const
    {
        // An answer without an id gives 0. The id belongs to a collection or an album, depending
        // on the path.
        return write("POST", path, {{"name", name}, {"parent_id", parent}}).value("id").toInteger();
    }
    // A queued job: the queue is paused, a duplicate scan asked for.
    qint64 queuedJob() const
    {
        // The pause outlasts the row that asked for it. The job stays queued so that it can be
        // held, resumed, cancelled or reordered, and it is the "pause and go on" row that ends the
        // pause. A row placed between them must not wait for a job to finish.
        write("POST", QStringLiteral("api/jobs/pause"), {{"paused", true}});
        return write("POST", QStringLiteral("api/dedup/scan"), {{"collection", 0}}).value("id").toInteger();
    }
    QString jobState(qint64 id) const { return engine.get(QStringLiteral("api/jobs/%1").arg(id)).object().value("state").toString(); }
    // Locks with the password the rows use later and waits for the job. Gives the job's id, or 0
    // when the job ended in another state than done, so callers test for 0 before they go on.
    qint64 lockAndWait(qint64 collection) const
    {
        const qint64 job = write("POST", QStringLiteral("api/collections/%1/lock").arg(collection), {{"password", "secret"}})
                               .value("id")
                               .toInteger();
        return standin::waitForJob(engine, job).value("state").toString() == u"done" ? job : 0;
    }
};

// A face of one person on a photo, with a print of its own.
FaceScanPayload::Face linkFace(qint64 fileId, float print)
{
    QByteArray floats;
    // Eight consecutive values from print upwards, as raw floats in the machine's byte order:
    // print 40 gives 40, 41, up to 47. Prints ten apart therefore share no value, while 60 and 61
    // differ by one in each place.
    for (int i = 0; i < 8; ++i) {
        const float value = print + float(i);
        floats.append(reinterpret_cast<const char *>(&value), sizeof value);
    }
    return {fileId, QStringLiteral("human"), {0.1, 0.1, 0.3, 0.3}, 0.9, QString::fromLatin1(floats.toBase64())};
}

// The first person with a face on the photo.
qint64 firstPersonOn(const LinkWorld &w, qint64 fileId)
{
    // A photo can carry faces of several persons, and the lowest id is taken so that the choice is
    // stable. The first photo of Day1 is such a case: initTestCase gives it a face with print 0
    // and another with print 60. A photo without faces gives 0.
    return w.count(QStringLiteral("SELECT MIN(person_id) FROM faces WHERE file_id = %1").arg(fileId));
}

// One write of the table: it sets up what it needs straight on the engine, makes the write through
// the link, and says whether the engine shows it applied once (empty) or what is wrong.
using WriteRow = std::function<QString(LinkWorld &)>;

struct LinkWrite {
    // Becomes the name of the data row, so it is what a failing run shows and what selects a
    // single row on the command line.
    const char *name;
    const char *operation; // of the link; empty for a request the store or a view builds
    WriteRow write;
};

// The message is built before the call whether or not the check holds, so a query inside it runs
// each time. It must work in both cases.
QString heldOr(bool holds, const QString &otherwise)
{
    return holds ? QString() : otherwise;
}

} // namespace

// Qt Test stores the columns of a data table as meta types. Without this the function objects
// could not be passed from the _data slot to the test.
Q_DECLARE_METATYPE(WriteRow)

class LinkRepeatsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<LinkWorld> m_world;
    // Qt Test runs the data rows on one object, so the set grows from row to row.
    // theTableDrivesEveryWriteRouteOfTheEngine reads it afterwards.
    QSet<QString> m_driven; // "METHOD path" of every write the table made

private:
    // Every write's row, with the name of the operation of the link it makes, in the order they run.
    static QList<LinkWrite> table()
    {
        // Built anew on each call. The lambdas capture nothing and are not run here, so asking for
        // the table just to read the names writes nothing.
        QList<LinkWrite> rows;
        // The order of these calls is the order of the run, and the rows share one library. Moving
        // a row can take away what a later one needs, such as the duplicate group or the running
        // queue.
        const auto row = [&rows](const char *name, const char *operation, WriteRow write) { rows.append({name, operation, write}); };

        // ---- Photos and sources ----
        row("decision", "setDecision", [](LinkWorld &w) {
            const qint64 id = w.photosIn("Day1").at(0);
            // Setting the same decision twice ends in the same state, so the row looks at the
            // answer. It is the answer of the second sending, since the first one never reached
            // the link.
            const ImageItem saved = await(w.link().setDecision(id, QStringLiteral("keep"), 4));
            return heldOr(saved.userDecision == u"keep" && saved.userStars == 4, QStringLiteral("not kept"));
        });
        row("rotate clockwise", "rotate", [](LinkWorld &w) {
            // A turn is relative, which makes a double application visible: once gives 90, twice
            // would give 180. No other row may turn this photo, as the check expects it to start
            // at 0.
            const qint64 id = w.photosIn("Day1").at(1);
            const ImageItem turned = await(w.link().rotate(id, true));
            const qint64 stored = w.count(QStringLiteral("SELECT user_rotation FROM files WHERE id = %1").arg(id));
            return heldOr(turned.userRotation == 90 && stored == 90, QStringLiteral("turned to %1, stored %2").arg(turned.userRotation).arg(stored));
        });
        row("develop", "develop", [](LinkWorld &w) {
            const qint64 id = w.photosIn("Day1").at(2);
            // The photo is not being developed when the row asks for false, so the write has
            // nothing to change and cache_version must stay where it was.
            const qint64 before = w.count(QStringLiteral("SELECT cache_version FROM files WHERE id = %1").arg(id));
            await(w.link().develop(id, false));
            return heldOr(w.count(QStringLiteral("SELECT cache_version FROM files WHERE id = %1").arg(id)) == before, "changed");
        });
        row("learn", "learn", [](LinkWorld &w) {
            const LearnSummary summary = await(w.link().learn());
            return heldOr(summary.samples >= 0, QStringLiteral("no summary"));
        });
        row("add a source", "addSource", [](LinkWorld &w) {
            standin::writePhotos(w.folder("Later"), 1, 700);
            // Counted before the write, since earlier imports are in the same table: initTestCase
            // alone has run six.
            const qint64 before = w.jobsOf("import");
            const Job job = await(w.link().addSource(w.folder("Later"), QStringLiteral("analyze"), std::nullopt, false, false));
            // Waits so that the import is over before the next row counts jobs or picks photos.
            standin::waitForJob(w.engine, job.id);
            return heldOr(w.jobsOf("import") == before + 1, QStringLiteral("%1 import jobs").arg(w.jobsOf("import") - before));
        });
        row("read files again", "reindex", [](LinkWorld &w) {
            const qint64 before = w.jobsOf("import");
            // The path comes from the catalog, so it is spelled as the engine stored it.
            const QString path = w.rows(QStringLiteral("SELECT path FROM files ORDER BY id LIMIT 1")).value(0).value(0).toString();
            const Job job = await(w.link().reindex({path}));
            standin::waitForJob(w.engine, job.id);
            return heldOr(w.jobsOf("import") == before + 1, QStringLiteral("%1 import jobs").arg(w.jobsOf("import") - before));
        });
        row("source references", "setSourceRefs", [](LinkWorld &w) {
            const QString path = w.rows(QStringLiteral("SELECT path FROM files ORDER BY id LIMIT 1")).value(0).value(0).toString();
            await(w.link().setSourceRefs({{path, QStringLiteral("applephotos:ABC")}}));
            return heldOr(w.count(QStringLiteral("SELECT COUNT(*) FROM files WHERE source_ref = 'applephotos:ABC'")) == 1, "not set");
        });
        row("forget photos", "deleteImages", [](LinkWorld &w) {
            // This photo is gone for the rest of the run, which leaves two in Spare. The face rows
            // further down therefore take last() and not a fixed place.
            const qint64 id = w.photosIn("Spare").at(0);
            await(w.link().deleteImages({id}));
            return heldOr(w.count(QStringLiteral("SELECT COUNT(*) FROM files WHERE id = %1").arg(id)) == 0, "still there");
        });
        row("EXIF save, built by the inspector", "", [](LinkWorld &w) {
            const qint64 id = w.photosIn("Day2").at(0);
            const QJsonObject body{{"make", "Maker"}, {"model", "M1"}, {"iso", 200}, {"datetime_original", ""},
                                   {"fnumber", 2.8}, {"exposure_time", 0.01}, {"focal_length", 35.0},
                                   {"latitude", 0.0}, {"longitude", 0.0}};
            // The plain send returns the raw reply, so the row checks the status and decodes the
            // image itself. The typed operations hand back a decoded value.
            const EngineReply reply = await(w.link().send("PUT", QStringLiteral("api/images/%1/exif").arg(id), {}, body));
            return heldOr(reply.status == 200 && wire::decode<ImageItem>(reply.body).make == u"Maker", QStringLiteral("HTTP %1").arg(reply.status));
        });

        // ---- Collections, albums, smart collections and bookmarks ----
        row("create a collection", "createCollection", [](LinkWorld &w) {
            // The count shows that no second collection was made, and the id shows that the answer
            // speaks of the one in the catalog. Either alone would miss a repeat that made a
            // collection or answered with a wrong id.
            const qint64 id = await(w.link().createCollection(QStringLiteral("Made once"), 0));
            return heldOr(id > 0 && w.count("SELECT COUNT(*) FROM collections WHERE name = 'Made once'") == 1 && w.collection("Made once") == id,
                          QStringLiteral("%1 made").arg(w.count("SELECT COUNT(*) FROM collections WHERE name = 'Made once'")));
        });
        row("rename a collection", "renameCollection", [](LinkWorld &w) {
            // Made straight on the engine, so that the proxy sees nothing but the rename.
            const qint64 id = w.made(QStringLiteral("api/collections"), QStringLiteral("Old name"));
            await(w.link().renameCollection(id, QStringLiteral("New name")));
            return heldOr(w.collection("New name") == id, "not renamed");
        });
        row("move a collection", "moveCollection", [](LinkWorld &w) {
            const qint64 parent = w.made(QStringLiteral("api/collections"), QStringLiteral("Parent"));
            const qint64 child = w.made(QStringLiteral("api/collections"), QStringLiteral("Child"));
            await(w.link().moveCollection(child, parent));
            // The parent is read from the catalog by the child's id, as the operation itself
            // returns nothing the row could check.
            return heldOr(w.count(QStringLiteral("SELECT parent_id FROM collections WHERE id = %1").arg(child)) == parent, "not moved");
        });
        row("delete a collection", "deleteCollection", [](LinkWorld &w) {
            const qint64 id = w.made(QStringLiteral("api/collections"), QStringLiteral("Doomed"));
            await(w.link().deleteCollection(id));
            return heldOr(w.collection("Doomed") == 0, "still there");
        });
        row("lock", "lockCollection", [](LinkWorld &w) {
            // Each of the four protection rows has a collection of its own, because closing one
            // hides its photos and would disturb the others.
            const qint64 id = w.collection("ToLock");
            const qint64 before = w.jobsOf("lock");
            // One operation serves both directions, and the HTTP method passed in decides: POST
            // protects, DELETE in the next row takes the protection away.
            const Job job = await(w.link().lockCollection(id, QStringLiteral("lock"), QStringLiteral("POST"), QStringLiteral("secret")));
            standin::waitForJob(w.engine, job.id);
            return heldOr(w.jobsOf("lock") == before + 1 && job.kind == u"lock", QStringLiteral("%1 lock jobs").arg(w.jobsOf("lock") - before));
        });
        row("remove a protection", "lockCollection", [](LinkWorld &w) {
            const qint64 id = w.collection("ToFree");
            // Locked straight on the engine first. Without a finished lock job there would be
            // nothing to remove, and the row reports its set-up and not the write.
            if (w.lockAndWait(id) == 0)
                return QStringLiteral("set-up: not locked");
            const Job job = await(w.link().lockCollection(id, QStringLiteral("lock"), QStringLiteral("DELETE"), QStringLiteral("secret")));
            standin::waitForJob(w.engine, job.id);
            // An absolute count is enough here, since no row before this one makes an unlock job.
            // The lock entry must be gone as well, which shows that the job did its work.
            return heldOr(w.jobsOf("unlock") == 1 && w.count(QStringLiteral("SELECT COUNT(*) FROM collection_locks WHERE collection_id = %1").arg(id)) == 0,
                          "not removed once");
        });
        row("open", "unlockCollection", [](LinkWorld &w) {
            const qint64 id = w.collection("ToOpen");
            // A freshly locked collection is still open, so it has to be closed before opening it
            // can show anything. That is why the relock must answer 200.
            if (w.lockAndWait(id) == 0 || w.engine.request("POST", QStringLiteral("api/collections/%1/relock").arg(id)).status != 200)
                return QStringLiteral("set-up: not closed");
            await(w.link().unlockCollection(id, QStringLiteral("secret")));
            return heldOr(!w.photosIn("ToOpen").isEmpty(), "not open");
        });
        row("close", "relockCollection", [](LinkWorld &w) {
            const qint64 id = w.collection("ToClose");
            if (w.lockAndWait(id) == 0)
                return QStringLiteral("set-up: not locked");
            await(w.link().relockCollection(id));
            // The photos were readable after the lock job, so an empty list comes from the closing
            // itself.
            return heldOr(w.photosIn("ToClose").isEmpty(), "not closed");
        });
        row("create a smart collection", "createSmartCollection", [](LinkWorld &w) {
            const SmartCollection made = await(w.link().createSmartCollection(QStringLiteral("Best once"), QStringLiteral("all"), 3, 0, QString()));
            // One entry of that name, and its id is the one answered. With two entries the first
            // condition fails before the second is looked at.
            return heldOr(w.count("SELECT COUNT(*) FROM smart_collections WHERE name = 'Best once'") == 1
                              && w.count("SELECT id FROM smart_collections WHERE name = 'Best once'") == made.id,
                          "not made once");
        });
        row("rename a smart collection", "renameSmartCollection", [](LinkWorld &w) {
            const qint64 id = w.write("POST", QStringLiteral("api/smart-collections"),
                                      {{"name", "Smart"}, {"show", "all"}, {"min_ai", 0}, {"min_user", 0}, {"search", ""}})
                                  .value("id")
                                  .toInteger();
            // The name belongs to this row alone, so a count of 1 under the new name can come from
            // nothing else.
            await(w.link().renameSmartCollection(id, QStringLiteral("Smarter")));
            return heldOr(w.count("SELECT COUNT(*) FROM smart_collections WHERE name = 'Smarter'") == 1, "not renamed");
        });
        row("delete a smart collection", "deleteSmartCollection", [](LinkWorld &w) {
            const qint64 id = w.write("POST", QStringLiteral("api/smart-collections"),
                                      {{"name", "Gone soon"}, {"show", "all"}, {"min_ai", 0}, {"min_user", 0}, {"search", ""}})
                                  .value("id")
                                  .toInteger();
            await(w.link().deleteSmartCollection(id));
            return heldOr(w.count("SELECT COUNT(*) FROM smart_collections WHERE name = 'Gone soon'") == 0, "still there");
        });
        row("bookmark", "setBookmark", [](LinkWorld &w) {
            const qint64 collection = w.collection("Day1");
            await(w.link().setBookmark(collection, QStringLiteral("group"), QStringLiteral("g-7")));
            // Counts the entries for this collection and ref, so a bookmark stored twice would
            // show as 2.
            return heldOr(w.count(QStringLiteral("SELECT COUNT(*) FROM bookmarks WHERE collection_id = %1 AND ref = 'g-7'").arg(collection)) == 1,
                          "not set");
        });
        row("create an album", "createAlbum", [](LinkWorld &w) {
            const qint64 id = await(w.link().createAlbum(QStringLiteral("Album once"), 0));
            // Albums have no helper that finds them by name, so count() fetches both the number
            // and the id. The name must stay unique in the table.
            return heldOr(w.count("SELECT COUNT(*) FROM albums WHERE name = 'Album once'") == 1
                              && w.count("SELECT id FROM albums WHERE name = 'Album once'") == id,
                          QStringLiteral("%1 made").arg(w.count("SELECT COUNT(*) FROM albums WHERE name = 'Album once'")));
        });
        row("rename an album", "renameAlbum", [](LinkWorld &w) {
            const qint64 id = w.made(QStringLiteral("api/albums"), QStringLiteral("Album"));
            await(w.link().renameAlbum(id, QStringLiteral("Renamed album")));
            return heldOr(w.count("SELECT COUNT(*) FROM albums WHERE name = 'Renamed album'") == 1, "not renamed");
        });
        row("delete an album", "deleteAlbum", [](LinkWorld &w) {
            const qint64 id = w.made(QStringLiteral("api/albums"), QStringLiteral("Album to go"));
            await(w.link().deleteAlbum(id));
            return heldOr(w.count("SELECT COUNT(*) FROM albums WHERE name = 'Album to go'") == 0, "still there");
        });
        row("move an album", "moveAlbum", [](LinkWorld &w) {
            const qint64 parent = w.made(QStringLiteral("api/albums"), QStringLiteral("Album parent"));
            const qint64 child = w.made(QStringLiteral("api/albums"), QStringLiteral("Album child"));
            await(w.link().moveAlbum(child, parent));
            return heldOr(w.count(QStringLiteral("SELECT parent_id FROM albums WHERE id = %1").arg(child)) == parent, "not moved");
        });
        row("add to an album", "addToAlbum", [](LinkWorld &w) {
            const qint64 album = w.made(QStringLiteral("api/albums"), QStringLiteral("Filled once"));
            // Day2 holds three photos and no row forgets one, so the answer must be 3. The number
            // is worked out by the first application and has to survive into the repeated answer.
            const qint64 added = await(w.link().addToAlbum(album, w.photosIn("Day2"), std::nullopt));
            return heldOr(added == w.photosIn("Day2").size(), QStringLiteral("answered %1 added").arg(added));
        });

        // ---- Duplicates, persons and faces ----
        row("find duplicates", "startDedupScan", [](LinkWorld &w) {
            // initTestCase has already run a scan, so the row compares with the number before. The
            // group that the three rows after this need must still be there when the new scan is
            // over.
            const qint64 before = w.jobsOf("dedup");
            const Job job = await(w.link().startDedupScan(std::nullopt));
            standin::waitForJob(w.engine, job.id);
            return heldOr(w.jobsOf("dedup") == before + 1, QStringLiteral("%1 scans").arg(w.jobsOf("dedup") - before));
        });
        row("mark a copy", "markDuplicates", [](LinkWorld &w) {
            const QList<qint64> copies = w.photosIn("Copies");
            // Marks the second copy and leaves the first alone. It has to come before "not
            // duplicates", which removes the group and with it the members that carry the action.
            await(w.link().markDuplicates({copies.at(1)}, QStringLiteral("delete")));
            return heldOr(w.count(QStringLiteral("SELECT COUNT(*) FROM dup_members WHERE file_id = %1 AND action = 'delete'").arg(copies.at(1))) == 1,
                          "not marked");
        });
        row("not duplicates", "dismissDuplicates", [](LinkWorld &w) {
            const QList<qint64> copies = w.photosIn("Copies");
            // The group is looked up through a member, because a scan may have given it another id
            // since the set-up.
            const qint64 group = w.count(QStringLiteral("SELECT group_id FROM dup_members WHERE file_id = %1").arg(copies.at(0)));
            await(w.link().dismissDuplicates(group, copies));
            return heldOr(w.count(QStringLiteral("SELECT COUNT(*) FROM dup_groups WHERE id = %1").arg(group)) == 0, "still grouped");
        });
        row("clear duplicates", "clearDuplicates", [](LinkWorld &w) {
            await(w.link().clearDuplicates(std::nullopt));
            // Checked as a state and not as a difference: whatever groups the earlier rows left,
            // none may remain.
            return heldOr(w.count("SELECT COUNT(*) FROM dup_groups") == 0, "groups left");
        });
        row("consolidate persons", "consolidatePersons", [](LinkWorld &w) {
            const qint64 persons = w.count("SELECT COUNT(*) FROM persons");
            // The limit is so small that no two persons may be joined. The rows after this one
            // count on the persons staying apart.
            await(w.link().consolidatePersons(1e-9));
            return heldOr(w.count("SELECT COUNT(*) FROM persons") == persons, "persons merged");
        });
        row("split a person", "splitPerson", [](LinkWorld &w) {
            // The third photo of Day2 has a single face, print 61, whose person also has print 60
            // on the first photo of Day1. Splitting by the collection Day2 therefore leaves the
            // old person a face and gives the new one a face.
            const qint64 person = firstPersonOn(w, w.photosIn("Day2").at(2));
            const qint64 made = await(w.link().splitPerson(person, w.collection("Day2"), QStringLiteral("Split once")));
            return heldOr(made > 0 && w.count("SELECT COUNT(*) FROM persons WHERE name = 'Split once'") == 1, "not split once");
        });
        row("rename a person", "renamePerson", [](LinkWorld &w) {
            const qint64 person = firstPersonOn(w, w.photosIn("Day1").at(0));
            await(w.link().renamePerson(person, QStringLiteral("Ann")));
            return heldOr(w.count("SELECT COUNT(*) FROM persons WHERE name = 'Ann'") == 1, "not renamed");
        });
        row("delete a person", "deletePerson", [](LinkWorld &w) {
            // The second photo of Day1 is used by no later person row, so losing its person harms
            // none of them.
            const qint64 person = firstPersonOn(w, w.photosIn("Day1").at(1));
            await(w.link().deletePerson(person));
            return heldOr(w.count(QStringLiteral("SELECT COUNT(*) FROM persons WHERE id = %1").arg(person)) == 0, "still there");
        });
        row("merge persons", "mergePerson", [](LinkWorld &w) {
            // The order of the arguments matters: the first person stays and takes over the faces,
            // the second is the one merged into it.
            const qint64 into = firstPersonOn(w, w.photosIn("Day1").at(2));
            const qint64 from = firstPersonOn(w, w.photosIn("Day2").at(0));
            await(w.link().mergePerson(into, from));
            // The face on Day2's first photo must now belong to the person that stayed.
            return heldOr(firstPersonOn(w, w.photosIn("Day2").at(0)) == into, "not merged");
        });
        row("different persons", "dismissPerson", [](LinkWorld &w) {
            const qint64 one = firstPersonOn(w, w.photosIn("Day1").at(0));
            const qint64 other = firstPersonOn(w, w.photosIn("Day2").at(1));
            await(w.link().dismissPerson(one, other));
            // The whole table is counted, which works because no other row declares two persons
            // different.
            return heldOr(w.count("SELECT COUNT(*) FROM dismissed_persons") == 1, "not declared");
        });
        row("scan faces", "startFaceScan", [](LinkWorld &w) {
            const qint64 before = w.jobsOf("faces");
            const Job job = await(w.link().startFaceScan(QList<qint64>{w.photosIn("Spare").last()}));
            standin::waitForJob(w.engine, job.id);
            return heldOr(w.jobsOf("faces") == before + 1, QStringLiteral("%1 scans").arg(w.jobsOf("faces") - before));
        });
        row("import faces", "importFaces", [](LinkWorld &w) {
            // The same photo the row before scanned. It must end with exactly one face, so the
            // import may neither add to what is there nor add its own face twice.
            const qint64 id = w.photosIn("Spare").last();
            FaceScanPayload payload;
            payload.people = {{QStringLiteral("human"), 0, {linkFace(id, 90)}}};
            // Names the photos the payload speaks for, separately from the faces found on them.
            payload.fileIds = QList<qint64>{id};
            await(w.link().importFaces(payload));
            return heldOr(w.count(QStringLiteral("SELECT COUNT(*) FROM faces WHERE file_id = %1").arg(id)) == 1, "not one face");
        });

        // ---- Jobs, AI, export, settings and publishing ----
        row("throttle", "setThrottle", [](LinkWorld &w) {
            await(w.link().setThrottle(QStringLiteral("low"), true));
            // The row has no check of its own. A failure of the link throws out of await, and the
            // two exchanges are compared after the row.
            return QString();
        });
        row("hold a job", "jobAction", [](LinkWorld &w) {
            const qint64 job = w.queuedJob();
            await(w.link().jobAction(job, QStringLiteral("hold")));
            // The state found doubles as the message, so a failing run shows what the job was in
            // place of held.
            return heldOr(w.jobState(job) == u"held", w.jobState(job));
        });
        row("resume a job", "jobAction", [](LinkWorld &w) {
            const qint64 job = w.queuedJob();
            // Held straight on the engine, since only a held job can show that resuming puts it
            // back to queued.
            w.write("POST", QStringLiteral("api/jobs/%1/hold").arg(job));
            await(w.link().jobAction(job, QStringLiteral("resume")));
            return heldOr(w.jobState(job) == u"queued", w.jobState(job));
        });
        row("cancel a job", "cancelJob", [](LinkWorld &w) {
            const qint64 job = w.queuedJob();
            await(w.link().cancelJob(job));
            return heldOr(w.jobState(job) == u"cancelled", w.jobState(job));
        });
        row("reorder jobs", "reorderJobs", [](LinkWorld &w) {
            const qint64 first = w.queuedJob();
            // The queue is already paused by the first call, and pausing it again is harmless.
            // Both jobs are still waiting when the order is changed.
            const qint64 second = w.queuedJob();
            await(w.link().reorderJobs({second, first}));
            return QString();
        });
        row("pause and go on", "setJobsPaused", [](LinkWorld &w) {
            // Ends the pause that queuedJob() left behind. The later rows that wait for a job
            // depend on this one.
            await(w.link().setJobsPaused(false));
            return heldOr(!w.engine.get(QStringLiteral("api/jobs")).object().value("paused").toBool(), "still paused");
        });
        row("concurrency", "setJobConcurrency", [](LinkWorld &w) {
            await(w.link().setJobConcurrency(2));
            return heldOr(w.engine.get(QStringLiteral("api/jobs")).object().value("max_concurrent").toInt() == 2, "not set");
        });
        row("clear finished jobs", "clearFinishedJobs", [](LinkWorld &w) {
            // Takes finished jobs out of the list, so any count of jobs that a later row compares
            // must be taken after this point.
            await(w.link().clearFinishedJobs());
            return QString();
        });
        row("resume interrupted passes", "resumePendingPasses", [](LinkWorld &w) {
            // A job still waiting when the engine stops is offered again at the next start.
            w.write("POST", QStringLiteral("api/jobs/pause"), {{"paused", true}});
            // With the queue paused just above, the import of this folder cannot start and is
            // still waiting when the engine goes down.
            standin::writePhotos(w.folder("Interrupted"), 1, 800);
            w.write("POST", QStringLiteral("api/sources"), {{"path", w.folder("Interrupted")}, {"purpose", "analyze"}});
            // Killed and not shut down in order, so the engine has no chance to finish or drop the
            // job. The proxy keeps the address taken in initTestCase, so the new process has to
            // answer there.
            w.engine.kill();
            if (!w.engine.start())
                return QStringLiteral("set-up: the engine did not start again");
            const QJsonArray passes = w.engine.get(QStringLiteral("api/pending-passes")).object().value("passes").toArray();
            if (passes.isEmpty())
                return QStringLiteral("set-up: no interrupted pass");
            // Taken after the restart, so it includes the waiting jobs themselves. With 20 jobs of
            // which 3 are offered as passes, the check below expects 20 - 3 + 1 = 18; a second new
            // job would make it 19.
            const qint64 jobs = w.count("SELECT COUNT(*) FROM jobs");
            await(w.link().resumePendingPasses({passes.at(0).toObject().value("id").toInteger()}));
            // The passes are answered for: the one chosen runs again as one new job, the others go.
            return heldOr(w.engine.get(QStringLiteral("api/pending-passes")).object().value("passes").toArray().isEmpty()
                              && w.count("SELECT COUNT(*) FROM jobs") == jobs - passes.size() + 1,
                          QStringLiteral("%1 jobs, %2 before with %3 passes").arg(w.count("SELECT COUNT(*) FROM jobs")).arg(jobs).arg(passes.size()));
        });
        row("start Ollama", "startOllama", [](LinkWorld &w) {
            const OllamaStatus status = await(w.link().startOllama());
            return heldOr(!status.running, QStringLiteral("running"));
        });
        row("download a model", "pullModel", [](LinkWorld &w) {
            const qint64 before = w.jobsOf("pull");
            const Job job = await(w.link().pullModel(QStringLiteral("some-model")));
            standin::waitForJob(w.engine, job.id);
            return heldOr(w.jobsOf("pull") == before + 1, QStringLiteral("%1 downloads").arg(w.jobsOf("pull") - before));
        });
        row("describe, built by the store", "", [](LinkWorld &w) {
            const qint64 before = w.jobsOf("describe");
            const QJsonObject body{{"model", "some-model"}, {"theme", ""}, {"all", true}, {"redo", false}};
            const EngineReply reply = await(w.link().send("POST", QStringLiteral("api/describe"), {}, body));
            // The reply is decoded here to learn which job to wait for, since the plain send does
            // not know what the route answers.
            standin::waitForJob(w.engine, wire::decode<Job>(reply.body).id);
            return heldOr(w.jobsOf("describe") == before + 1, QStringLiteral("%1 descriptions").arg(w.jobsOf("describe") - before));
        });
        row("export", "startExport", [](LinkWorld &w) {
            // The target folder must exist before the export starts.
            QDir().mkpath(w.folder("Exported"));
            const Job job = await(w.link().startExport(w.folder("Exported"), QStringLiteral("original"), 90, w.collection("Day1"), std::nullopt));
            standin::waitForJob(w.engine, job.id);
            // No other row exports, so one job in total is the exact number. The files must be as
            // many as the photos of Day1, which is three.
            return heldOr(w.jobsOf("export") == 1 && QDir(w.folder("Exported")).entryList(QDir::Files).size() == w.photosIn("Day1").size(),
                          QStringLiteral("%1 files exported").arg(QDir(w.folder("Exported")).entryList(QDir::Files).size()));
        });
        row("export estimate", "exportEstimate", [](LinkWorld &w) {
            // Changes nothing in the library, but it is not sent as a GET, so it carries a key and
            // is repeated like the other rows.
            await(w.link().exportEstimate(w.collection("Day1"), std::nullopt));
            return QString();
        });
        row("save as", "saveLibraryAs", [](LinkWorld &w) {
            await(w.link().saveLibraryAs(w.folder("Copy.korimbel")));
            // Looks for the catalog inside the copy, not merely for the folder. The rows that
            // follow go on reading the catalog of the first library.
            return heldOr(QFile::exists(w.folder("Copy.korimbel/catalog.sqlite")), "no copy");
        });
        row("settings", "saveSettings", [](LinkWorld &w) {
            // The whole set is read, one field changed and the set written back, so the other
            // settings keep their values. This read passes through the proxy too, and the check of
            // the keys leaves GET out.
            EngineSettings settings = await(w.link().settings());
            settings.theme = QStringLiteral("birds");
            const EngineSettings saved = await(w.link().saveSettings(settings));
            return heldOr(saved.theme == u"birds", "not saved");
        });
        row("publish", "webPublish", [](LinkWorld &w) {
            EngineClient::WebPublish gallery;
            gallery.fileIDs = w.photosIn("Day2");
            gallery.subdomain = QStringLiteral("once");
            gallery.title = QStringLiteral("Once");
            // A local address, so the row reaches out to no real gallery server. How the job ends
            // is not checked, just that there is one more of them.
            gallery.serverURL = QStringLiteral("http://127.0.0.1:9/");
            const qint64 before = w.jobsOf("publish");
            const Job job = await(w.link().webPublish(gallery));
            standin::waitForJob(w.engine, job.id);
            return heldOr(w.jobsOf("publish") == before + 1, QStringLiteral("%1 galleries").arg(w.jobsOf("publish") - before));
        });
        return rows;
    }

private slots:
    void initTestCase()
    {
        // One world for the whole run: what a row changes stays for the rows after it. Set-up
        // failures stop here, before any row has run.
        m_world = std::make_unique<LinkWorld>();
        LinkWorld &w = *m_world;
        // The three folders inside Shoot become collections of their own, and the rows find them
        // by these names. The four lock folders are separate sources.
        for (const char *name : {"Shoot/Day1", "Shoot/Day2", "Shoot/Copies", "Spare", "ToLock", "ToFree", "ToOpen", "ToClose"})
            QVERIFY(QDir().mkpath(w.folder(QString::fromLatin1(name))));
        // Three photos in each day, because the rows reach for places 0, 1 and 2.
        standin::writePhotos(w.folder("Shoot/Day1"), 3, 100);
        standin::writePhotos(w.folder("Shoot/Day2"), 3, 200);
        // Two copies of one photo.
        QVERIFY(fixtures::writePhoto(w.folder("Shoot/Copies/a.jpg"), 300));
        // A copy of the file and not a second picture drawn alike, so the two are equal byte for
        // byte and the scan has a sure pair.
        QVERIFY(QFile::copy(w.folder("Shoot/Copies/a.jpg"), w.folder("Shoot/Copies/b.jpg")));
        standin::writePhotos(w.folder("Spare"), 3, 400);
        standin::writePhotos(w.folder("ToLock"), 1, 500);
        standin::writePhotos(w.folder("ToFree"), 1, 510);
        standin::writePhotos(w.folder("ToOpen"), 1, 520);
        standin::writePhotos(w.folder("ToClose"), 1, 530);
        QVERIFY(w.engine.start());
        QVERIFY(QDir().mkpath(w.folder("Later")));
        // Each import must be done before the next begins, and the scan and the faces below need
        // the photos in the catalog.
        for (const char *name : {"Shoot", "Spare", "ToLock", "ToFree", "ToOpen", "ToClose"})
            QCOMPARE(standin::importFolder(w.engine, w.folder(QString::fromLatin1(name))).value("state").toString(), QStringLiteral("done"));
        const QJsonObject scan = w.write("POST", QStringLiteral("api/dedup/scan"), {{"collection", 0}});
        QCOMPARE(standin::waitForJob(w.engine, scan.value("id").toInteger()).value("state").toString(), QStringLiteral("done"));
        // The first copy sits in exactly one group. The rows that mark and dismiss copies look
        // their group up through this entry.
        QVERIFY(w.count(QStringLiteral("SELECT COUNT(*) FROM dup_members WHERE file_id = %1").arg(w.photosIn("Copies").at(0))) == 1);
        // A person on each photo of the shoot: the person split holds faces in both days.
        const QList<qint64> day1 = w.photosIn("Day1");
        const QList<qint64> day2 = w.photosIn("Day2");
        FaceScanPayload payload;
        // Prints 0, 10 and 20, one person for each photo of Day1. Their values run 0 to 7, 10 to
        // 17 and 20 to 27, so no two persons look alike.
        for (int i = 0; i < 3; ++i)
            payload.people.append({QStringLiteral("human"), 0, {linkFace(day1.at(i), float(10 * i))}});
        payload.people.append({QStringLiteral("human"), 0, {linkFace(day2.at(0), 40)}});
        payload.people.append({QStringLiteral("human"), 0, {linkFace(day2.at(1), 50)}});
        // One person with two faces, prints 60 and 61, on a photo of each day. The first photo of
        // Day1 thereby carries two persons, and the split row has something to divide.
        payload.people.append({QStringLiteral("human"), 0, {linkFace(day1.at(0), 60), linkFace(day2.at(2), 61)}});
        payload.fileIds = day1 + day2;
        QCOMPARE(w.engine.send("POST", QStringLiteral("api/faces/import"), wire::encodeObject(payload)).status, 200);
        // Made last, when the engine has an address and the set-up is behind it. From here on what
        // goes through link() loses its first answer.
        w.proxy = std::make_unique<LosingProxy>(QUrl(QStringLiteral("http://%1/").arg(w.engine.authority())));
    }

    void aLostAnswerIsGivenOnceTheWriteWasAppliedOnce_data()
    {
        QTest::addColumn<WriteRow>("row");
        // Fills one data row for each entry, in table order. The function travels in the column
        // and is called by the test slot.
        for (const LinkWrite &row : table())
            QTest::newRow(row.name) << row.write;
    }
    void aLostAnswerIsGivenOnceTheWriteWasAppliedOnce()
    {
        QFETCH(WriteRow, row);
        LinkWorld &w = *m_world;
        // Forgets the exchanges of the row before, so the checks below see this row's requests
        // alone.
        w.proxy->clear();
        QString wrong;
        // A link that gives up throws, and the message then names its error. Caught here, it fails
        // this row and lets the others run; uncaught, it would leave the test function.
        try {
            wrong = row(w);
        } catch (const DescribedError &error) {
            wrong = QStringLiteral("the link failed: ") + error.description();
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // Every write came with a key, lost its first answer, and came again with the same key to
        // get the same answer.
        QVERIFY(w.proxy->writesWithoutKey().isEmpty());
        // Grouped by key, which is what joins a request to its repeat. Had Qt sent the repeat with
        // a new key, there would be two groups of one and the size check below would fail on both.
        QHash<QByteArray, QList<LosingProxy::Exchange>> byKey;
        for (const LosingProxy::Exchange &exchange : w.proxy->exchanges()) {
            if (exchange.method != "GET")
                byKey[exchange.key].append(exchange);
        }
        // A row that sent nothing but reads would have no group to check, and the loop below would
        // pass without looking at anything.
        QVERIFY(!byKey.isEmpty());
        // Noted before the pairs are compared, so a write whose repeat went wrong still counts as
        // driven. Reads get in as well and do no harm, since the route test asks about writes
        // alone.
        for (const LosingProxy::Exchange &exchange : w.proxy->exchanges())
            m_driven.insert(QString::fromLatin1(exchange.method) + u' ' + exchange.path);
        for (const QList<LosingProxy::Exchange> &sent : std::as_const(byKey)) {
            // Exactly two: one would mean that the answer was not lost or not asked for again,
            // three that the repeat was lost too.
            QCOMPARE(sent.size(), 2);
            QVERIFY(sent.at(0).lost && !sent.at(1).lost);
            // Method and body must be the same, as a key stands for one particular request.
            QCOMPARE(sent.at(1).method, sent.at(0).method);
            QCOMPARE(sent.at(1).body, sent.at(0).body);
            // The first answer has to be a success. A write refused twice in the same words would
            // otherwise pass the comparisons that follow.
            QVERIFY2(sent.at(0).status >= 200 && sent.at(0).status <= 299, sent.at(0).answer.constData());
            QCOMPARE(sent.at(1).status, sent.at(0).status);
            // Compared as raw bytes, so an id or a count worked out anew for the repeat shows up
            // even where the row does not look at it.
            QCOMPARE(sent.at(1).answer, sent.at(0).answer);
        }
    }

    // Every write route of the engine was driven by the table, so that a new one is tried as well:
    // all but the shutdown, which ends the engine.
    void theTableDrivesEveryWriteRouteOfTheEngine()
    {
        // Needs the rows to have run before it in the same process. Started alone, this slot fails
        // here and does not blame each route in turn.
        QVERIFY(!m_driven.isEmpty());
        int routes = 0;
        for (const QString &route : standin::engineRoutes()) {
            // A route is written as the method, a space and the pattern, the same form in which
            // m_driven holds what was sent.
            const QString method = route.section(u' ', 0, 0);
            const QString pattern = route.section(u' ', 1);
            if (method == u"GET" || pattern == u"api/shutdown")
                continue;
            ++routes;
            // Escaped first, so that dots and slashes in the pattern stand for themselves. This
            // also puts a backslash before the angle brackets of a placeholder, and the next line
            // looks for them in that form.
            QString path = QRegularExpression::escape(pattern);
            // Turns each placeholder into one path segment. A pattern api/jobs/<id>/hold then
            // matches api/jobs/12/hold, but not a path with a further segment in that place.
            path.replace(QRegularExpression(QStringLiteral("\\\\<[a-z_]+\\\\>")), QStringLiteral("[^/]+"));
            // Anchored at both ends, so that driving api/jobs/12/hold does not count for the
            // shorter route api/jobs/<id>.
            const QRegularExpression made(u'^' + method + u' ' + path + u'$');
            QVERIFY2(std::any_of(m_driven.cbegin(), m_driven.cend(), [&](const QString &driven) { return made.match(driven).hasMatch(); }),
                     qPrintable(QStringLiteral("%1 is driven by no row of the table").arg(route)));
        }
        // Guards against a list of routes that came out empty or cut short, with which the loop
        // would pass for want of anything to check.
        QVERIFY(routes > 40);
    }

    // Qt Test calls this after the last test wherever it is declared, so the slot below still runs
    // before it. Resetting here ends the proxy and the engine and removes the folder before the
    // test object goes.
    void cleanupTestCase() { m_world.reset(); }

    // The table holds every operation of the link that writes: each one the link declares is a row
    // or a read.
    void theTableHoldsEveryWriteOfTheLink()
    {
        // The names come from the header's text in the source tree, so the environment variable
        // must point there. Without it the file does not open and the message shows the path
        // tried.
        QFile header(qEnvironmentVariable("KORIMBEL_SOURCE_DIR") + QStringLiteral("/src/engine/EngineClient.h"));
        QVERIFY2(header.open(QIODevice::ReadOnly), qPrintable(header.fileName()));
        QSet<QString> declared;
        // Takes the name after a QCoro::Task return type: "QCoro::Task<Job> learn(" gives learn.
        // The type may hold nested angle brackets and one level of round ones. Semicolons are shut
        // out, so a match cannot run on into the next declaration.
        static const QRegularExpression operation(QStringLiteral(R"(QCoro::Task<(?:[^;()]|\([^)]*\))*?>\s+(\w+)\()"));
        // Collected in a set, so overloads of one name count once.
        for (auto match = operation.globalMatch(QString::fromUtf8(header.readAll())); match.hasNext();)
            declared.insert(match.next().captured(1));
        // Kept by hand. A new read has to be entered here, or the test takes it for a write
        // without a row.
        const QSet<QString> reads = {
            QStringLiteral("images"),        QStringLiteral("imagesSince"),     QStringLiteral("image"),
            QStringLiteral("stats"),         QStringLiteral("search"),          QStringLiteral("imageDescription"),
            QStringLiteral("lightroomInfo"), QStringLiteral("sidecarCount"),    QStringLiteral("collections"),
            QStringLiteral("smartCollections"), QStringLiteral("bookmarks"),    QStringLiteral("albums"),
            QStringLiteral("albumFileIDs"),  QStringLiteral("dedupReport"),     QStringLiteral("dedupGroups"),
            QStringLiteral("dedupGroupsPage"), QStringLiteral("persons"),       QStringLiteral("imagePeople"),
            QStringLiteral("personPhotos"),  QStringLiteral("personSuggestions"), QStringLiteral("nameProposals"),
            QStringLiteral("facesStatus"),   QStringLiteral("pendingPasses"),   QStringLiteral("jobs"),
            QStringLiteral("job"),           QStringLiteral("ollamaStatus"),    QStringLiteral("checkVisionModel"),
            QStringLiteral("models"),        QStringLiteral("settings"),        QStringLiteral("usage"),
            QStringLiteral("computeProfile"), QStringLiteral("applePhotosIDs"),
        };
        // How every operation sends and reads, not operations of their own.
        const QSet<QString> plumbing = {QStringLiteral("get"),     QStringLiteral("send"),    QStringLiteral("perform"), QStringLiteral("attempt"),
                                        QStringLiteral("post"),    QStringLiteral("decoded"), QStringLiteral("checked"),
                                        QStringLiteral("getOffMainThread"), QStringLiteral("integerMemberOf")};
        QSet<QString> writes;
        for (const LinkWrite &row : table()) {
            // The requests built by the store and the inspector have no operation name to look up
            // in the header, so they are left out.
            if (*row.operation)
                writes.insert(QString::fromLatin1(row.operation));
        }
        // Counts distinct names, so jobAction and lockCollection, with two rows each, count once.
        // It also makes sure that the comparison below is made against a full table.
        QVERIFY(writes.size() > 40);
        for (const QString &name : std::as_const(declared)) {
            QVERIFY2(reads.contains(name) || writes.contains(name) || plumbing.contains(name),
                     qPrintable(QStringLiteral("%1 is neither a read nor a row of the write table").arg(name)));
        }
        // The other direction: a row whose operation was renamed or misspelled would otherwise
        // keep a name that stands for nothing.
        for (const QString &name : std::as_const(writes))
            QVERIFY2(declared.contains(name), qPrintable(QStringLiteral("the link declares no %1").arg(name)));
        // A name in both lists would let a write pass as a read, even after its row had been
        // removed.
        QVERIFY((reads & writes).isEmpty());
    }
};

// The class is defined in this .cpp, so its moc output is included below. The slots Qt Test finds
// and runs come from there.
KORIMBEL_TEST_MAIN(LinkRepeatsTest)
#include "tst_linkrepeats.moc"
