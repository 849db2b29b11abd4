// The stand-in's people catalog against the real process: the face import, persons and their
// operations.

#include "PhotoFixtures.h"
#include "StandinProcess.h"
#include "support/TestMain.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using standin::HttpResult;
using standin::StandinProcess;

namespace {

// Base64 of the floats as little-endian 32-bit values.
QString embedding(const QList<float> &values)
{
    // Four bytes for each float, so the 8 values of a print become 32 bytes before encoding.
    // qToLittleEndian fixes the byte order whatever the host's own order is.
    QByteArray bytes(values.size() * 4, '\0');
    for (qsizetype i = 0; i < values.size(); ++i)
        qToLittleEndian(values[i], bytes.data() + 4 * i);
    return QString::fromLatin1(bytes.toBase64());
}

// A unit print along one axis, turned towards the next one so far that its distance to the
// plain axis is `away`.
QString print(int axis, double away = 0)
{
    // On a unit circle two points `angle` apart have the straight distance 2 * sin(angle / 2);
    // this solves that for the angle. For away = 0.5 the angle is about 0.505, the two values are
    // 0.875 and 0.484, and their distance to (1, 0) is 0.5. `away` has to stay within 0 to 2, or
    // asin gives NaN.
    const double angle = 2 * std::asin(away / 2);
    QList<float> values(8, 0.0f);
    values[axis] = float(std::cos(angle));
    // The modulo lets axis 7 turn towards axis 0. Prints of axes that share no value, such as 0
    // and 4, lie about 1.41 apart, which is how the tests make people who look nothing alike.
    values[(axis + 1) % 8] = float(std::sin(angle));
    return embedding(values);
}

// The box is left, top, width and height as fractions of the photo; rotationTurnsBoxes depends on
// that order. The quality matters where a person has several faces, because the tests expect the
// better one as cover.
QJsonObject face(qint64 file, const QString &kind, const QString &embedded, double quality = 0.8,
                 QJsonArray box = {0.1, 0.2, 0.3, 0.4})
{
    return {{"file_id", file}, {"kind", kind}, {"bbox", box}, {"quality", quality}, {"embedding", embedded}};
}

// `cover` is an index into `faces`, so it must be below their number. The kind is given here and
// again in each face, and the two have to agree for the import to be accepted.
QJsonObject group(const QString &kind, const QJsonArray &faces, int cover = 0)
{
    return {{"kind", kind}, {"cover", cover}, {"faces", faces}};
}

// Comes with the opencv-doc package and may be absent, so only the test that checks for it first
// asks for this photo.
const QString portraitPath = QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg");

// A fresh library with its own process and photo folder for one test. Call start() before anything
// else: the process is not running and both id lists are empty until then.
struct PeopleLibrary
{
    // The environment reaches the process through its constructor, so a test that needs a switch
    // set has to pass it here, before start().
    explicit PeopleLibrary(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
        : engine(library.filePath("L.korimbel"), environment)
    {
    }

    // The order of the members matters. `engine` is built from a path inside `library`, so the
    // folder must be declared first, and since members are destroyed in reverse, the engine goes
    // before both folders are removed.
    QTemporaryDir library;
    QTemporaryDir photos;
    StandinProcess engine;
    QList<qint64> ids;         // the photos of the top folder
    QList<qint64> tripIds;     // those of its sub-folder, another collection

    // Writes the photos, starts the process, imports the folder and sorts the ids into the two
    // lists. False means that one of these steps failed, so tests wrap it in QVERIFY and go no
    // further.
    bool start(bool withPortrait = false)
    {
        QDir(photos.path()).mkdir("Trip");
        if (withPortrait)
            QFile::copy(portraitPath, photos.filePath("Trip/portrait.jpg"));
        for (int i = 0; i < 4; ++i)
            fixtures::writePhoto(photos.filePath(QStringLiteral("p%1.jpg").arg(i)), 10 + i);
        for (int i = 0; i < 2; ++i)
            fixtures::writePhoto(photos.filePath(QStringLiteral("Trip/t%1.jpg").arg(i)), 20 + i);
        if (!engine.start())
            return false;
        // The photos must be on disk before this, and the import must have ended as "done" before
        // the image list is read, or ids would be missing.
        if (standin::importFolder(engine, photos.path()).value("state").toString() != u"done")
            return false;
        // At most seven photos exist, so a limit of 100 brings them all in one reply.
        const QJsonArray images = engine.get("api/images", standin::query({{"limit", "100"}})).object().value("images").toArray();
        for (const QJsonValue &image : images)
            (image["path"].toString().contains("/Trip/") ? tripIds : ids).append(image["id"].toInteger());
        // Sorted so that ids[0] is the lowest id whatever order the reply had. The tests treat the
        // photos of a list as interchangeable and never rely on which file an index stands for.
        std::sort(ids.begin(), ids.end());
        std::sort(tripIds.begin(), tripIds.end());
        // Four photos at the top and two in Trip, or three there with the portrait. Checking this
        // here keeps the tests from indexing past the end of a list.
        return ids.size() == 4 && tripIds.size() == (withPortrait ? 3 : 2);
    }

    // Sends one import. `extra` narrows its scope with "file_ids" or "collection"; without either
    // the scope is the whole library, so an empty `people` then clears every face.
    HttpResult import(const QJsonArray &people, QJsonObject extra = {}) const
    {
        extra.insert("people", people);
        return engine.send("POST", "api/faces/import", extra);
    }
    QJsonArray persons(const QUrlQuery &query = {}) const { return engine.get("api/persons", query).object()["persons"].toArray(); }
    // Looks only through listed persons and compares the name exactly, case included. An empty
    // object means none was found; with two persons of one name the first is returned.
    QJsonObject person(const QString &name) const
    {
        for (const QJsonValue &p : persons())
            if (p["name"].toString() == name)
                return p.toObject();
        return {};
    }
    // A person found by one of its photos.
    qint64 personOf(qint64 file) const
    {
        // Takes the first person of the photo, which is enough because these tests put at most one
        // face on a photo. Real ids are above 0, so 0 can stand for "nobody".
        const QJsonArray found = engine.get(QStringLiteral("api/images/%1/people").arg(file)).object()["persons"].toArray();
        return found.isEmpty() ? 0 : found[0]["id"].toInteger();
    }
    // Protects the sub-folder's collection, "Trip", with the password "pw" and closes it; its id.
    qint64 closeTrip() const
    {
        const qint64 trip = standin::collectionIdNamed(engine, QStringLiteral("Trip"));
        // Locking runs as a job, so it has to be waited for; the relock request that closes the
        // collection is sent only after the job is done. Any failure on the way gives 0.
        const HttpResult locking = engine.send("POST", QStringLiteral("api/collections/%1/lock").arg(trip), {{"password", "pw"}});
        if (standin::waitForJob(engine, locking.object()["id"].toInteger())["state"].toString() != u"done"
            || engine.request("POST", QStringLiteral("api/collections/%1/relock").arg(trip)).status != 200)
            return 0;
        return trip;
    }
    // Returns the HTTP status, so that refusals can be compared directly. `error` is overwritten
    // on each call and becomes empty when the reply carries no message, so nothing stays from an
    // earlier refusal.
    int rename(qint64 id, const QString &name, QString *error = nullptr) const
    {
        const HttpResult reply = engine.send("PUT", QStringLiteral("api/persons/%1").arg(id), {{"name", name}});
        if (error)
            *error = reply.object()["error"].toString();
        return reply.status;
    }
};

} // namespace

// Each test builds its own PeopleLibrary and so does not depend on the order of the others. The
// exception is badPayloadsChangeNothing, whose rows share one through m_unchanged.
class StandinPeopleTest : public QObject {
    Q_OBJECT
private slots:
    void importMakesPersonsWithCovers()
    {
        PeopleLibrary lib;
        QVERIFY(lib.start());
        // Both groups leave their cover index at 0, but the second human face has the higher
        // quality, 0.9 against 0.7, and a box of its own by which it can be recognised.
        QJsonArray people{group("human", {face(lib.ids[0], "human", print(0), 0.7),
                                          face(lib.ids[1], "human", print(0, 0.1), 0.9, {0.5, 0.5, 0.2, 0.2})}),
                          group("pet", {face(lib.ids[2], "pet", print(3))})};
        QCOMPARE(lib.import(people).status, 200);

        const QJsonArray persons = lib.persons();
        QCOMPARE(persons.size(), 2);
        QCOMPARE(persons[0]["kind"].toString(), "human");
        QCOMPARE(persons[0]["count"].toInteger(), 2);
        QCOMPARE(persons[0]["name"].toString(), "");
        // The cover is the better face, not the one at index 0 of the group, and the box below
        // must belong to that same face.
        QCOMPARE(persons[0]["cover_file_id"].toInteger(), lib.ids[1]);
        QCOMPARE(persons[0]["cover_bbox"].toArray(), (QJsonArray{0.5, 0.5, 0.2, 0.2}));
        QVERIFY(persons[0]["cover_face_id"].toInteger() > 0);
        QCOMPARE(persons[1]["kind"].toString(), "pet");

        const qint64 human = persons[0]["id"].toInteger();
        QCOMPARE(lib.personOf(lib.ids[0]), human);
        // No face was imported for this photo, so it has no person.
        QCOMPARE(lib.personOf(lib.ids[3]), 0);
        const QJsonObject photos = lib.engine.get(QStringLiteral("api/persons/%1/photos").arg(human)).object();
        QCOMPARE(photos["images"].toArray().size(), 2);
        // The same person asked for within a collection that does not exist: the filter must give
        // an empty list, not fall back to all photos.
        QCOMPARE(lib.engine.get(QStringLiteral("api/persons/%1/photos").arg(human), standin::query({{"collection", "999"}}))
                     .object()["images"].toArray().size(), 0);

        const QJsonObject status = lib.engine.get("api/faces/status").object();
        // Two human faces and the pet's one.
        QCOMPARE(status["faces"].toInteger(), 3);
        QCOMPARE(status["scanned"].toBool(), true);

        // Deleted photos take their faces along.
        QCOMPARE(lib.engine.send("POST", "api/images/delete", {{"ids", QJsonArray{lib.ids[2]}}}).status, 200);
        // The deleted photo held the pet's only face, so the two human ones remain.
        QCOMPARE(lib.engine.get("api/faces/status").object()["faces"].toInteger(), 2);
    }

    void coversCountsAndSuggestionsComeFromVisiblePhotos()
    {
        PeopleLibrary lib;
        QVERIFY(lib.start());
        // Ada: a face at home and a better one on the trip; Bea, who looks a little like her, only
        // on the trip.
        const QJsonArray people{group("human", {face(lib.ids[0], "human", print(0), 0.5, {0.1, 0.1, 0.2, 0.2}),
                                                face(lib.tripIds[0], "human", print(0, 0.05), 0.9)}),
                                group("human", {face(lib.tripIds[1], "human", print(0, 0.5), 0.8)})};
        QCOMPARE(lib.import(people).status, 200);
        const qint64 ada = lib.personOf(lib.ids[0]);
        const qint64 bea = lib.personOf(lib.tripIds[1]);
        // Bea's print is 0.5 from Ada's first face and about 0.45 from her second. The two must
        // still be separate persons, or the suggestion checks below would have nothing to suggest.
        QVERIFY(ada > 0 && bea > 0 && ada != bea);
        const QString suggestionsOfAda = QStringLiteral("api/persons/%1/suggestions").arg(ada);
        // Asks the process again on each call, so the same lambda can be compared before closing,
        // while closed and after opening.
        auto suggested = [&] {
            QList<qint64> ids;
            for (const QJsonValue &p : lib.engine.get(suggestionsOfAda).object()["suggestions"].toArray())
                ids << p["id"].toInteger();
            return ids;
        };
        const QJsonArray open = lib.persons();
        QCOMPARE(open.size(), 2);
        // The trip's face has quality 0.9 against 0.5 at home, so it is the cover as long as Trip
        // is open.
        QCOMPARE(open[0]["cover_file_id"].toInteger(), lib.tripIds[0]);
        QCOMPARE(suggested(), QList<qint64>{bea});

        // The same steps as closeTrip(), checked one by one, so that a failure names the step.
        const qint64 trip = standin::collectionIdNamed(lib.engine, QStringLiteral("Trip"));
        const HttpResult locking = lib.engine.send("POST", QStringLiteral("api/collections/%1/lock").arg(trip), {{"password", "pw"}});
        QCOMPARE(standin::waitForJob(lib.engine, locking.object()["id"].toInteger())["state"].toString(), "done");
        QCOMPARE(lib.engine.request("POST", QStringLiteral("api/collections/%1/relock").arg(trip)).status, 200);

        // Closed: only what is left in sight counts.
        const QJsonArray closed = lib.persons();
        // Bea has faces only on the trip and leaves the list. Ada stays with one of her two faces,
        // and her cover falls back to the weaker one at home.
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed[0]["id"].toInteger(), ada);
        QCOMPARE(closed[0]["count"].toInteger(), 1);
        QCOMPARE(closed[0]["cover_file_id"].toInteger(), lib.ids[0]);
        QCOMPARE(closed[0]["cover_bbox"].toArray(), (QJsonArray{0.1, 0.1, 0.2, 0.2}));
        QCOMPARE(suggested(), QList<qint64>());
        // Asking from the hidden person's side must give nothing either, although her id is still
        // known from before.
        QCOMPARE(lib.engine.get(QStringLiteral("api/persons/%1/suggestions").arg(bea)).object()["suggestions"].toArray(), QJsonArray());
        QCOMPARE(lib.engine.get(QStringLiteral("api/persons/%1/photos").arg(ada)).object()["count"].toInteger(), 1);

        QCOMPARE(lib.engine.send("POST", QStringLiteral("api/collections/%1/unlock").arg(trip), {{"password", "pw"}}).status, 200);
        const QJsonArray opened = lib.persons();
        // Nothing was lost by closing: the better cover and the suggestion come back with the
        // password.
        QCOMPARE(opened[0]["cover_file_id"].toInteger(), lib.tripIds[0]);
        QCOMPARE(suggested(), QList<qint64>{bea});
    }

    void reimportKeepsPersonsAndNames()
    {
        PeopleLibrary lib;
        QVERIFY(lib.start());
        const QJsonArray people{group("human", {face(lib.ids[0], "human", print(0)), face(lib.ids[1], "human", print(0, 0.1))})};
        QCOMPARE(lib.import(people).status, 200);
        // The id is kept to show that the later import gives its faces to this same person and
        // does not make a new one with the same name.
        const qint64 id = lib.personOf(lib.ids[0]);
        QCOMPARE(lib.rename(id, "Ada"), 200);

        // The scope names both photos, so their old faces are replaced. The count below would be 4
        // instead of 2 if the new ones were merely added.
        QCOMPARE(lib.import(people, {{"file_ids", QJsonArray{lib.ids[0], lib.ids[1]}}}).status, 200);
        QCOMPARE(lib.persons().size(), 1);
        QCOMPARE(lib.person("Ada")["id"].toInteger(), id);
        QCOMPARE(lib.person("Ada")["count"].toInteger(), 2);

        // A rescan that finds nobody empties the scope and the faceless person goes.
        QCOMPARE(lib.import({}).status, 200);
        QCOMPARE(lib.persons().size(), 0);
    }

    void collectionImportReplacesItsSubtreesFaces()
    {
        // The photo list of a collection holds its sub-collections' photos too, and so does the
        // scope of an import for it: a rescan must not add a second face for each one.
        PeopleLibrary lib;
        QVERIFY(lib.start());
        const QJsonArray people{group("human", {face(lib.ids[0], "human", print(0)), face(lib.tripIds[0], "human", print(0, 0.1))})};
        QCOMPARE(lib.import(people).status, 200);
        // The top folder's collection, taken from one of its photos. The trip's photo is in a
        // sub-collection of it.
        const qint64 top = lib.engine.get(QStringLiteral("api/images/%1").arg(lib.ids[0])).object()["collection_id"].toInteger();
        QCOMPARE(lib.import(people, {{"collection", top}}).status, 200);
        // If the scope left out the sub-collection, the trip's old face would stay beside its new
        // copy and this would be 3.
        QCOMPARE(lib.engine.get("api/faces/status").object()["faces"].toInteger(), 2);
        QCOMPARE(lib.persons().at(0)["count"].toInteger(), 2);
    }

    void renameRefusals()
    {
        PeopleLibrary lib;
        QVERIFY(lib.start());
        // Axes 0 and 4 are about 1.41 apart, far too much to be taken for one person.
        QCOMPARE(lib.import({group("human", {face(lib.ids[0], "human", print(0))}),
                             group("human", {face(lib.ids[1], "human", print(4))})}).status, 200);
        const qint64 a = lib.personOf(lib.ids[0]);
        const qint64 b = lib.personOf(lib.ids[1]);
        QCOMPARE(lib.rename(a, "Ada"), 200);
        QString error;
        // Names are compared without regard to case, so "ada" collides with "Ada". The message may
        // quote either spelling.
        QCOMPARE(lib.rename(b, "ada", &error), 409);
        QVERIFY(error.contains("Ada") || error.contains("ada"));
        // A tab is a control character and makes the name itself invalid, hence 400 and not the
        // 409 of a name already taken.
        QCOMPARE(lib.rename(b, "Bo\tb", &error), 400);
        QVERIFY(!error.isEmpty());
        QCOMPARE(lib.rename(9999, "Cy", &error), 404);
        QVERIFY(!error.isEmpty());
        // The check for a taken name must leave out the person being renamed, or saving an
        // unchanged name would be refused.
        QCOMPARE(lib.rename(a, "Ada"), 200); // its own name again
        QCOMPARE(lib.person("Ada")["id"].toInteger(), a);
    }

    void aNameKeptByAPersonNobodySeesIsFree()
    {
        // A named person whose faces all went (a rescan found none) stays, unlisted, for its photos
        // to come back: its name must not block a person the user can see.
        PeopleLibrary lib;
        QVERIFY(lib.start());
        QCOMPARE(lib.import({group("human", {face(lib.ids[0], "human", print(0))}),
                             group("human", {face(lib.ids[1], "human", print(4))})}).status, 200);
        const qint64 gone = lib.personOf(lib.ids[0]);
        const qint64 shown = lib.personOf(lib.ids[1]);
        QCOMPARE(lib.rename(gone, "Ada"), 200);
        // No people, but a scope of one photo: only Ada's face goes, and the other person keeps
        // its own.
        QCOMPARE(lib.import({}, {{"file_ids", QJsonArray{lib.ids[0]}}}).status, 200);
        QCOMPARE(lib.persons().size(), 1);
        QVERIFY(lib.person("Ada").isEmpty());

        QString error;
        // This differs from Ada's name only in case, so it would be a 409 as in renameRefusals if
        // the unlisted person still counted.
        QCOMPARE(lib.rename(shown, "ada", &error), 200);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(lib.person("ada")["id"].toInteger(), shown);
        // The shown one holds the name now.
        QCOMPARE(lib.import({group("human", {face(lib.ids[2], "human", print(2))})}, {{"file_ids", QJsonArray{lib.ids[2]}}}).status,
                 200);
        // The third print lies on an axis of its own and makes a new person. The refusal shows
        // that the name check still works, now against the listed holder.
        QCOMPARE(lib.rename(lib.personOf(lib.ids[2]), "ADA", &error), 409);
    }

    void strictCandidatesLieJustBeyondTheJoin()
    {
        PeopleLibrary lib;
        QVERIFY(lib.start());
        // Measured from the first person, the others lie at 0.44 and 0.52. They are only about
        // 0.08 from each other, but groups sent in one import are not joined.
        QCOMPARE(lib.import({group("human", {face(lib.ids[0], "human", print(0))}),
                             group("human", {face(lib.ids[1], "human", print(0, 0.44))}),
                             group("human", {face(lib.ids[2], "human", print(0, 0.52))})}).status, 200);
        QCOMPARE(lib.persons().size(), 3);
        const QString path = QStringLiteral("api/persons/%1/suggestions").arg(lib.personOf(lib.ids[0]));
        // Strict must keep the one at 0.44 and drop the one at 0.52. Together with the 0.5 refused
        // in suggestionsDismissMergeDelete, this puts its upper limit from 0.44 to below 0.5.
        const QJsonArray strict = lib.engine.get(path, standin::query({{"strict", "1"}})).object()["suggestions"].toArray();
        QCOMPARE(strict.size(), 1);
        QCOMPARE(strict.at(0)["id"].toInteger(), lib.personOf(lib.ids[1]));
    }

    void suggestionsDismissMergeDelete()
    {
        PeopleLibrary lib;
        QVERIFY(lib.start());
        // The first person is the point of reference: the second lies at 0.5, the third at about
        // 1.41, and the pet has exactly the same print, so only its kind keeps it out.
        QCOMPARE(lib.import({group("human", {face(lib.ids[0], "human", print(0))}),
                             group("human", {face(lib.ids[1], "human", print(0, 0.5))}),
                             group("human", {face(lib.ids[2], "human", print(4))}),
                             group("pet", {face(lib.ids[3], "pet", print(0))})}).status, 200);
        QCOMPARE(lib.persons().size(), 4);
        const qint64 a = lib.personOf(lib.ids[0]);
        const qint64 b = lib.personOf(lib.ids[1]);
        const qint64 c = lib.personOf(lib.ids[2]);
        const QString path = QStringLiteral("api/persons/%1/suggestions").arg(a);

        QJsonArray suggested = lib.engine.get(path).object()["suggestions"].toArray();
        QCOMPARE(suggested.size(), 1); // c is far, the pet is of another kind
        QCOMPARE(suggested.at(0)["id"].toInteger(), b);
        // Some slack is left, because the distance is worked out by the process from 32-bit
        // floats.
        QVERIFY(std::abs(suggested.at(0)["distance"].toDouble() - 0.5) < 0.05);
        // Each of these four options alone must remove the single suggestion: 0.5 is too far for
        // strict, b has no name yet, 0.3 is below the distance, and a limit of 0 means none, not
        // unlimited.
        QCOMPARE(lib.engine.get(path, standin::query({{"strict", "1"}})).object()["suggestions"].toArray().size(), 0);
        QCOMPARE(lib.engine.get(path, standin::query({{"named", "1"}})).object()["suggestions"].toArray().size(), 0);
        QCOMPARE(lib.engine.get(path, standin::query({{"max", "0.3"}})).object()["suggestions"].toArray().size(), 0);
        QCOMPARE(lib.engine.get(path, standin::query({{"limit", "0"}})).object()["suggestions"].toArray().size(), 0);

        // Proposals pair an unnamed person with a named one, so b needs a name first. Of the
        // unnamed ones only a qualifies: c is beyond 0.6 and the pet is of another kind.
        QCOMPARE(lib.rename(b, "Bo"), 200);
        const QJsonArray proposals = lib.engine.get("api/persons/proposals", standin::query({{"max", "0.6"}})).object()["proposals"].toArray();
        QCOMPARE(proposals.size(), 1);
        QCOMPARE(proposals[0]["person"]["id"].toInteger(), a);
        QCOMPARE(proposals[0]["named_id"].toInteger(), b);
        QCOMPARE(proposals[0]["name"].toString(), "Bo");

        // The pair is not suggested again after this, although the distance between the two has
        // not changed.
        QCOMPARE(lib.engine.send("POST", QStringLiteral("api/persons/%1/dismiss").arg(a), {{"other", b}}).status, 200);
        QCOMPARE(lib.engine.get(path).object()["suggestions"].toArray().size(), 0);
        QCOMPARE(lib.engine.send("POST", QStringLiteral("api/persons/%1/dismiss").arg(a), {{"other", 9999}}).status, 404);

        // The person in the path survives and the one in "from" goes into it. The dismissal above
        // only stops the suggestion; an explicit merge still works.
        QCOMPARE(lib.engine.send("POST", QStringLiteral("api/persons/%1/merge").arg(b), {{"from", a}}).status, 200);
        QCOMPARE(lib.persons().size(), 3);
        QCOMPARE(lib.person("Bo")["count"].toInteger(), 2);
        // A person cannot be merged into itself.
        QCOMPARE(lib.engine.send("POST", QStringLiteral("api/persons/%1/merge").arg(b), {{"from", b}}).status, 400);

        // Leaves Bo and the pet. The photo stays in the library but has no person any more, as the
        // last check shows.
        QCOMPARE(lib.engine.request("DELETE", QStringLiteral("api/persons/%1").arg(c)).status, 200);
        QCOMPARE(lib.persons().size(), 2);
        QCOMPARE(lib.engine.request("DELETE", QStringLiteral("api/persons/%1").arg(c)).status, 404);
        QCOMPARE(lib.personOf(lib.ids[2]), 0);
    }

    void consolidateKeepsNamesApart()
    {
        PeopleLibrary lib;
        QVERIFY(lib.start());
        // From the first person the others lie at 0.3, 0.35 and about 1.41. The second and third
        // are only about 0.05 apart.
        QCOMPARE(lib.import({group("human", {face(lib.ids[0], "human", print(0))}),
                             group("human", {face(lib.ids[1], "human", print(0, 0.3))}),
                             group("human", {face(lib.ids[2], "human", print(0, 0.35))}),
                             group("human", {face(lib.ids[3], "human", print(4))})}).status, 200);
        // Joined at import only when within 0.4 of an earlier person: all four came at once.
        QCOMPARE(lib.persons().size(), 4);
        QCOMPARE(lib.rename(lib.personOf(lib.ids[0]), "Ada"), 200);
        QCOMPARE(lib.rename(lib.personOf(lib.ids[1]), "Bo"), 200);
        // Ada and Bo are 0.3 apart, within the limit of 0.5, and still must not merge because both
        // have names.
        const HttpResult merged = lib.engine.request("POST", "api/persons/consolidate", standin::query({{"max", "0.5"}}));
        QCOMPARE(merged.status, 200);
        QCOMPARE(merged.object()["merged"].toInteger(), 1); // the unnamed third joins Ada
        QCOMPARE(lib.persons().size(), 3);
        // The third person was nearer to Bo, at about 0.05, than to Ada, at 0.35, yet is expected
        // with Ada: the nearest named person does not decide here.
        QCOMPARE(lib.person("Ada")["count"].toInteger(), 2);
        QCOMPARE(lib.person("Bo")["count"].toInteger(), 1);
    }

    // A name given only inside a closed collection stays there: consolidation neither copies it
    // onto a visible look-alike nor merges the two until the collection is opened.
    void consolidateLeavesClosedCollectionsAlone()
    {
        PeopleLibrary lib;
        QVERIFY(lib.start());
        // The two are 0.3 apart, within the 0.5 used below, so only the closed collection can keep
        // them from merging.
        QCOMPARE(lib.import({group("human", {face(lib.tripIds[0], "human", print(0))}),
                             group("human", {face(lib.ids[0], "human", print(0, 0.3))})}).status, 200);
        const qint64 hidden = lib.personOf(lib.tripIds[0]);
        const qint64 shown = lib.personOf(lib.ids[0]);
        QVERIFY(hidden > 0 && shown > 0 && hidden != shown);
        QCOMPARE(lib.rename(hidden, "Secret"), 200);
        const qint64 trip = standin::collectionIdNamed(lib.engine, "Trip");
        const QJsonObject password{{"password", "pass word"}};
        const HttpResult locking = lib.engine.send("POST", QStringLiteral("api/collections/%1/lock").arg(trip), password);
        QCOMPARE(locking.status, 200);
        QCOMPARE(standin::waitForJob(lib.engine, locking.object()["id"].toInteger()).value("state").toString(), QStringLiteral("done"));
        QCOMPARE(lib.engine.request("POST", QStringLiteral("api/collections/%1/relock").arg(trip)).status, 200);

        const HttpResult closed = lib.engine.request("POST", "api/persons/consolidate", standin::query({{"max", "0.5"}}));
        QCOMPARE(closed.status, 200);
        // Nothing merged, and the visible person is still without a name, so "Secret" did not leak
        // onto it.
        QCOMPARE(closed.object()["merged"].toInteger(), 0);
        QCOMPARE(lib.persons().size(), 1);
        QCOMPARE(lib.persons().at(0)["name"].toString(), QString());

        QCOMPARE(lib.engine.send("POST", QStringLiteral("api/collections/%1/unlock").arg(trip), password).status, 200);
        // The same request with the same limit now merges, which shows that the distance was never
        // the obstacle.
        const HttpResult open = lib.engine.request("POST", "api/persons/consolidate", standin::query({{"max", "0.5"}}));
        QCOMPARE(open.object()["merged"].toInteger(), 1);
        QCOMPARE(lib.persons().size(), 1);
        QCOMPARE(lib.person("Secret")["count"].toInteger(), 2);
        // The named person survives and keeps its id; the unnamed one goes into it.
        QCOMPARE(lib.personOf(lib.ids[0]), hidden);
    }

    // A face shown outside never joins a person known only inside a closed collection, so that
    // person's name does not show, and renaming what is shown renames nothing of it.
    void aVisibleFaceJoinsNoPersonOfAClosedCollection()
    {
        PeopleLibrary lib;
        QVERIFY(lib.start());
        // Scoped to the trip's photo and sent on its own, so that the person already exists when
        // the second import looks for somebody to join.
        QCOMPARE(lib.import({group("human", {face(lib.tripIds[0], "human", print(0))})},
                            {{"file_ids", QJsonArray{lib.tripIds[0]}}}).status, 200);
        const qint64 secret = lib.personOf(lib.tripIds[0]);
        QCOMPARE(lib.rename(secret, "Secret"), 200);
        const qint64 trip = lib.closeTrip();

        // A face very close to the hidden one, on a photo everyone sees.
        QCOMPARE(lib.import({group("human", {face(lib.ids[0], "human", print(0, 0.05))})}, {{"file_ids", QJsonArray{lib.ids[0]}}})
                     .status,
                 200);
        // At 0.05 the new face is well within the 0.4 at which an import joins an earlier person,
        // so a different id can only come from the closed collection.
        const qint64 shown = lib.personOf(lib.ids[0]);
        QVERIFY(shown > 0);
        QVERIFY(shown != secret);
        // Searches the raw reply, so the name is found in whatever field it might turn up.
        const QByteArray listed = lib.engine.get("api/persons").body;
        QVERIFY2(!listed.contains("Secret"), listed.constData());
        QCOMPARE(lib.rename(shown, "Visible"), 200);

        QCOMPARE(lib.engine.send("POST", QStringLiteral("api/collections/%1/unlock").arg(trip), {{"password", "pw"}}).status, 200);
        // Opening the collection does not join the two afterwards: each keeps its one face and its
        // own name.
        QCOMPARE(lib.personOf(lib.tripIds[0]), secret);
        QCOMPARE(lib.person("Secret")["count"].toInteger(), 1);
        QCOMPARE(lib.person("Visible")["count"].toInteger(), 1);
    }

    // Merging a person that also has faces inside a closed collection moves only the faces in
    // sight: the ones the collection holds stay with their person until it is opened.
    void mergesMoveNothingOfAClosedCollection_data()
    {
        // Both ways of merging have to keep the same rule, so the test body runs once for each and
        // only the request differs.
        QTest::addColumn<bool>("consolidate"); // else the merge route
        QTest::newRow("merge") << false;
        QTest::newRow("consolidation") << true;
    }
    void mergesMoveNothingOfAClosedCollection()
    {
        QFETCH(bool, consolidate);
        PeopleLibrary lib;
        QVERIFY(lib.start());
        // Bo first (the lower id, the one a consolidation keeps); Ada at home and on the trip. One
        // import: neither joins the other.
        QCOMPARE(lib.import({group("human", {face(lib.ids[1], "human", print(0, 0.3))}),
                             group("human", {face(lib.ids[0], "human", print(0)), face(lib.tripIds[0], "human", print(0, 0.02))})})
                     .status,
                 200);
        const qint64 bo = lib.personOf(lib.ids[1]);
        const qint64 ada = lib.personOf(lib.ids[0]);
        // A precondition for the consolidation row: were Ada's id the lower one, she would survive
        // and the checks below would be the wrong way round.
        QVERIFY(bo > 0 && ada > 0 && bo < ada);
        QCOMPARE(lib.personOf(lib.tripIds[0]), ada);
        QCOMPARE(lib.rename(ada, "Ada"), 200);
        const qint64 trip = lib.closeTrip();

        if (consolidate) {
            // The two are about 0.3 apart and only Ada has a name, so a limit of 0.5 lets them
            // merge.
            const HttpResult merged = lib.engine.request("POST", "api/persons/consolidate", standin::query({{"max", "0.5"}}));
            QCOMPARE(merged.status, 200);
            QCOMPARE(merged.object()["merged"].toInteger(), 1);
        } else {
            QCOMPARE(lib.engine.send("POST", QStringLiteral("api/persons/%1/merge").arg(bo), {{"from", ada}}).status, 200);
        }
        // Ada's only visible face has moved to Bo, so she is no longer listed while the trip is
        // closed.
        QCOMPARE(lib.persons().size(), 1);
        QCOMPARE(lib.personOf(lib.ids[0]), bo);

        QCOMPARE(lib.engine.send("POST", QStringLiteral("api/collections/%1/unlock").arg(trip), {{"password", "pw"}}).status, 200);
        // The trip's face did not move with the other one, so Ada still exists and is listed
        // again.
        QCOMPARE(lib.personOf(lib.tripIds[0]), ada);
        // Compared by id, because two persons now have the same name and person() would return
        // only the first.
        QMap<qint64, QString> names;
        for (const QJsonValue &person : lib.persons())
            names.insert(person["id"].toInteger(), person["name"].toString());
        // The survivor took the name it was shown; the trip's face kept its person and name.
        QCOMPARE(names, (QMap<qint64, QString>{{bo, u"Ada"_qs}, {ada, u"Ada"_qs}}));
    }

    void splitByCollection()
    {
        PeopleLibrary lib;
        QVERIFY(lib.start());
        // One face at home and two on the trip, all within 0.1 of each other: by likeness there is
        // no reason to part them, only by collection.
        QCOMPARE(lib.import({group("human", {face(lib.ids[0], "human", print(0)), face(lib.tripIds[0], "human", print(0, 0.1)),
                                             face(lib.tripIds[1], "human", print(0, 0.1))})}).status, 200);
        const qint64 id = lib.personOf(lib.ids[0]);
        const QJsonObject trip = lib.engine.get(QStringLiteral("api/images/%1").arg(lib.tripIds[0])).object();
        const qint64 collection = trip["collection_id"].toInteger();
        // With the filter only the faces of that collection count, 2 of the person's 3.
        QCOMPARE(lib.persons(standin::query({{"collection", QString::number(collection)}})).at(0)["count"].toInteger(), 2);

        // Moves the faces of one collection to a new person with the given name; the reply carries
        // the new id.
        const HttpResult split = lib.engine.send("POST", QStringLiteral("api/persons/%1/split").arg(id),
                                                 {{"collection", collection}, {"name", "Trip friend"}});
        QCOMPARE(split.status, 200);
        const qint64 created = split.object()["person"].toInteger();
        QVERIFY(created > 0 && created != id);
        QCOMPARE(lib.personOf(lib.tripIds[1]), created);
        // The face at home stays, and the original person keeps its id.
        QCOMPARE(lib.personOf(lib.ids[0]), id);
        QCOMPARE(lib.person("Trip friend")["count"].toInteger(), 2);
    }

    void rotationTurnsBoxes()
    {
        PeopleLibrary lib;
        QVERIFY(lib.start());
        QCOMPARE(lib.import({group("human", {face(lib.ids[0], "human", print(0), 0.8, {0.1, 0.2, 0.3, 0.4})})}).status, 200);
        QCOMPARE(lib.engine.send("POST", QStringLiteral("api/images/%1/rotate").arg(lib.ids[0]), {{"direction", "cw"}}).status, 200);
        const QJsonArray box = lib.persons().at(0)["cover_bbox"].toArray();
        // A clockwise turn makes the left edge 1 - top - height = 1 - 0.2 - 0.4 = 0.4 and the top
        // the old left, 0.1. Width and height change places, giving 0.4 and 0.3.
        QVERIFY(std::abs(box[0].toDouble() - 0.4) < 1e-9);
        QVERIFY(std::abs(box[1].toDouble() - 0.1) < 1e-9);
        QVERIFY(std::abs(box[2].toDouble() - 0.4) < 1e-9);
        QVERIFY(std::abs(box[3].toDouble() - 0.3) < 1e-9);
        // Back again: the left edge is the old top, 0.1, and the top is 1 - left - width = 1 - 0.4
        // - 0.4 = 0.2. The comparison allows for rounding in these subtractions.
        QCOMPARE(lib.engine.send("POST", QStringLiteral("api/images/%1/rotate").arg(lib.ids[0]), {{"direction", "ccw"}}).status, 200);
        const QJsonArray back = lib.persons().at(0)["cover_bbox"].toArray();
        for (int i = 0; i < 4; ++i)
            QVERIFY(std::abs(back[i].toDouble() - QJsonArray{0.1, 0.2, 0.3, 0.4}[i].toDouble()) < 1e-9);
    }

    void engineScanFindsThePortrait()
    {
        if (!QFile::exists(portraitPath))
            QSKIP("opencv-doc's portrait is not installed");
        PeopleLibrary lib;
        // The portrait goes into the Trip folder next to the generated photos.
        QVERIFY(lib.start(true));
        QCOMPARE(lib.engine.get("api/faces/status").object()["engine_recognition"].toBool(), true);
        const HttpResult started = lib.engine.send("POST", "api/faces/scan", {});
        QCOMPARE(started.status, 200);
        // The request only starts the job. The persons may be read once it has ended, not before.
        const QJsonObject job = standin::waitForJob(lib.engine, started.object()["id"].toInteger());
        QCOMPARE(job["state"].toString(), "done");
        const QJsonArray persons = lib.persons();
        // Exactly one: the portrait gives a face and the generated photos give none.
        QCOMPARE(persons.size(), 1);
        QCOMPARE(persons[0]["kind"].toString(), "human");
        QCOMPARE(persons[0]["count"].toInteger(), 1);
        QCOMPARE(lib.rename(persons[0]["id"].toInteger(), "Portrait"), 200);

        // A rescan of the photo keeps the person and its name.
        const qint64 photo = persons[0]["cover_file_id"].toInteger();
        const HttpResult again = lib.engine.send("POST", "api/faces/scan", {{"file_ids", QJsonArray{photo}}});
        QCOMPARE(standin::waitForJob(lib.engine, again.object()["id"].toInteger())["state"].toString(), "done");
        QCOMPARE(lib.persons().size(), 1);
        // Comparing the id as well as the name tells a kept person from a new one that was given
        // the old name.
        QCOMPARE(lib.person("Portrait")["id"].toInteger(), persons[0]["id"].toInteger());
    }

    void switchFailsEveryFaceJob()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Has to be in the environment before the library is built, because the process is set up
        // with it there.
        environment.insert("KORIMBEL_STANDIN_NO_FACES", "1");
        PeopleLibrary lib(environment);
        QVERIFY(lib.start());
        // The status still reports recognition as present, and the scan request is accepted with
        // 200. The failure shows only in the job's state and error.
        QCOMPARE(lib.engine.get("api/faces/status").object()["engine_recognition"].toBool(), true);
        const HttpResult started = lib.engine.send("POST", "api/faces/scan", {});
        QCOMPARE(started.status, 200);
        const QJsonObject job = standin::waitForJob(lib.engine, started.object()["id"].toInteger());
        QCOMPARE(job["state"].toString(), "failed");
        QCOMPARE(job["error"].toString(), "face recognition is not built in");
    }

    void badPayloadsChangeNothing_data()
    {
        QTest::addColumn<QJsonObject>("badGroup");
        // No library exists while the table is built, so photo 1 is a placeholder that the test
        // replaces with a real id.
        const QJsonObject good = group("human", {face(1, "human", print(0))});
        // Works on a copy, so each row differs from the valid group in exactly one field and a
        // refusal can be put down to that field.
        auto with = [&](const QString &key, const QJsonValue &value) {
            QJsonObject g = good;
            g[key] = value;
            return g;
        };
        auto withFace = [&](const QString &key, const QJsonValue &value) {
            QJsonObject f = face(1, "human", print(0));
            f[key] = value;
            return group("human", {f});
        };
        QTest::newRow("unknown kind") << with("kind", "robot");
        // The group has a single face, so 0 is its only valid index.
        QTest::newRow("cover past the faces") << with("cover", 1);
        QTest::newRow("negative cover") << with("cover", -1);
        QTest::newRow("no faces") << with("faces", QJsonArray());
        // Not the placeholder 1, so the test leaves this id alone and it stays unknown.
        QTest::newRow("unknown photo") << withFace("file_id", 987654);
        QTest::newRow("face of another kind") << withFace("kind", "pet");
        QTest::newRow("three box numbers") << withFace("bbox", QJsonArray{0.1, 0.1, 0.1});
        QTest::newRow("box past 1") << withFace("bbox", QJsonArray{0.1, 0.1, 1.5, 0.1});
        QTest::newRow("box as text") << withFace("bbox", QJsonArray{0.1, 0.1, "0.2", 0.1});
        // A default QJsonValue is null, so the key is still there but holds no number.
        QTest::newRow("quality missing") << withFace("quality", QJsonValue());
        QTest::newRow("embedding not base64") << withFace("embedding", "***");
        // Valid base64, but five bytes are not a whole number of 4-byte floats.
        QTest::newRow("embedding of broken floats") << withFace("embedding", QString::fromLatin1(QByteArray("abcde").toBase64()));
    }
    void badPayloadsChangeNothing()
    {
        QFETCH(QJsonObject, badGroup);
        // One library for the whole table: each refused import must leave it as it was.
        if (!m_unchanged) {
            // Created for the first row that runs, with one person in it, so that "unchanged" is
            // compared against something other than an empty list.
            m_unchanged = std::make_unique<PeopleLibrary>();
            PeopleLibrary *lib = m_unchanged.get();
            QVERIFY(lib->start());
            QCOMPARE(lib->import({group("human", {face(lib->ids[0], "human", print(0))})}).status, 200);
        }
        PeopleLibrary *lib = m_unchanged.get();
        // The table's photo 1 stands for a real photo of the library.
        QJsonObject g = badGroup;
        QJsonArray faces = g["faces"].toArray();
        if (!faces.isEmpty()) {
            QJsonObject f = faces[0].toObject();
            if (f["file_id"].toInteger() == 1)
                f["file_id"] = lib->ids[1];
            // Qt's JSON arrays and objects are handed out by value, so the changed face has to be
            // written back into the array and the array into the group.
            faces[0] = f;
            g["faces"] = faces;
        }
        const QJsonArray before = lib->persons();
        // The valid group comes first on purpose. A process that applied groups as it read them
        // would already have added a person for ids[2] before meeting the bad one.
        const HttpResult reply = lib->import({group("human", {face(lib->ids[2], "human", print(4))}), g});
        QCOMPARE(reply.status, 400);
        QVERIFY(!reply.object()["error"].toString().isEmpty());
        // Compares the complete list, so a changed count, cover or name fails as well as an added
        // person.
        QCOMPARE(lib->persons(), before);
    }

    // Qt Test calls this once after the last test, so the shared process and its folders go here
    // and not only when the test object is destroyed.
    void cleanupTestCase() { m_unchanged.reset(); }

private:
    // Null until the first row of badPayloadsChangeNothing fills it; the later rows reuse it.
    std::unique_ptr<PeopleLibrary> m_unchanged;
};

// The class with Q_OBJECT is defined in this source file, not in a header, so moc's output has to
// be included below it.
KORIMBEL_TEST_MAIN(StandinPeopleTest)
#include "tst_standinpeople.moc"
