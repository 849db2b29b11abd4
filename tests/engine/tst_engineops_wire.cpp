// What each engine operation puts on the wire and how it reads the reply, one table per group of
// operations. Every row runs its operation three times against the fake engine:
//   1. a 2xx reply: the request (method, path, query, body, Content-Type) and the result are checked;
//   2. status 500 with that same, decodable body: only a read without a status check succeeds
//      (and the operations that never fail, whatever they answer);
//   3. status 409 with {"error": "refused"}: tells the status check from the engine-error check.
// A request that changes the engine's state carries an Idempotency-Key of its own; a read none.

#include "engine/EngineClient.h"
#include "engine/models/Album.h"
#include "engine/models/BackupEstimate.h"
#include "engine/models/Bookmarks.h"
#include "engine/models/CollectionStats.h"
#include "engine/models/ComputeProfile.h"
#include "engine/models/DupGroup.h"
#include "engine/models/DupReport.h"
#include "engine/models/EngineSettings.h"
#include "engine/models/FaceScanPayload.h"
#include "engine/models/FacesStatus.h"
#include "engine/models/ImageItem.h"
#include "engine/models/InterruptedPass.h"
#include "engine/models/Job.h"
#include "engine/models/JobsResponse.h"
#include "engine/models/LearnSummary.h"
#include "engine/models/LightroomInfo.h"
#include "engine/models/NameProposal.h"
#include "engine/models/OllamaModel.h"
#include "engine/models/OllamaStatus.h"
#include "engine/models/Person.h"
#include "engine/models/PhotoCollection.h"
#include "engine/models/SmartCollection.h"
#include "engine/models/UsageStats.h"
#include "support/Await.h"
#include "support/FakeEngine.h"
#include "support/TestMain.h"

#include <QSet>
#include <QUuid>
#include <QtTest>

#include <functional>

using testing::await;

namespace {

// Each value fixes what run() expects from its second and third pass. None gives the normal result
// on 500, and status plus text on 409. Status gives "Engine returned HTTP 500" and then "Engine
// returned HTTP 409". EngineError gives "Engine returned HTTP 500", as the reply holds no error
// text, and then "refused". Never accepts any result that is not a failure.
enum class Check {
    None,        // the status is not looked at
    Status,      // 2xx or "Engine returned HTTP <status>"
    EngineError, // 2xx, the engine's "error" text, or "Engine returned HTTP <status>"
    Never,       // the operation never fails
};

using Call = std::function<QCoro::Task<QString>(EngineClient)>;

// The tables fill this struct by position, so moving a member, or adding one anywhere but at the
// end, shifts the values of the rows. One row drives three runs of its call, which must therefore
// be repeatable.
struct WireRow {
    // The client is taken by value, so the coroutine keeps its own copy in its frame for as long
    // as it runs. The lambdas in the tables capture nothing, so no coroutine depends on its
    // closure staying alive.
    Call call;            // runs the operation and sums up its result as text
    // When it is empty, run() stops after comparing the result and counting no requests. The path,
    // query, body and check of such a row are then not looked at, so its Check::Status has no
    // effect.
    QByteArray method;    // empty: no request may be sent
    QString path;         // as the engine receives it, still percent-encoded
    QString query;        // the raw query; empty: the URL has no "?" at all
    // An empty object is not the same as none: it demands "{}" with a JSON Content-Type, as in
    // "startFaceScan of everything", while none demands zero bytes and no such header.
    std::optional<QJsonObject> body; // none: no body and no Content-Type
    Check check = Check::None;
    // It is sent again with status 500, so a row checked as EngineError must not hold an "error"
    // text here; the second pass would then report that text instead of the status it expects.
    QJsonValue reply;     // a 2xx reply that decodes
    QString result;       // the summed-up result of that reply
};

// ---- replies: the models' own encoding of a value gives every required key ----

template <class T>
QJsonObject encoded(const T &value)
{
    // Replies made this way follow the model when a key is added to it. The replies written out by
    // hand in the tables, such as those for stats, have to be changed by hand.
    return wire::encodeObject(value);
}

// The path follows from the id, so photo 4 gets "/photos/4.jpg". The summaries read back the id
// alone.
QJsonObject imageJson(qint64 id)
{
    ImageItem item;
    item.id = id;
    item.path = QStringLiteral("/photos/%1.jpg").arg(id);
    return encoded(item);
}

// The same kind and state stand in for the jobs of scans, exports and locks alike. The rows
// compare only the id, so a kind that does not fit the operation does no harm.
QJsonObject jobJson(qint64 id)
{
    Job job;
    job.id = id;
    job.kind = QStringLiteral("export");
    job.state = QStringLiteral("queued");
    return encoded(job);
}

// The cover box gets four numbers here, as it does for the proposal in people_data(), so no person
// in these tables is encoded with an empty box.
QJsonObject personJson(qint64 id)
{
    Person person;
    person.id = id;
    person.coverBbox = {0.1, 0.2, 0.3, 0.4};
    return encoded(person);
}

// Only the name tells two settings replies apart, which is what lets the saveSettings row see
// whether "Sent" or "Stored" comes back.
QJsonObject settingsJson(const QString &name)
{
    EngineSettings settings;
    settings.name = name;
    return encoded(settings);
}

// The parameter type turns each element of the braces, be it a number, a text or an object, into a
// QJsonValue, so the rows can list plain literals. The order is kept, and QJsonArray compares it.
QJsonArray array(std::initializer_list<QJsonValue> values)
{
    return QJsonArray(values);
}

// ---- summaries of results ----

template <class T>
QString idsOf(const QList<T> &items)
{
    // The ids are joined in list order, so a result in the wrong order fails as well as one with
    // missing items: photos 4 and 5 give "4,5", never "5,4". An empty list gives an empty text. It
    // works for any model with a numeric id member.
    QStringList out;
    for (const T &item : items)
        out.append(QString::number(item.id));
    return out.join(u',');
}

// For results that are bare ids, which have no id member for idsOf() to read. The order is kept
// here too: 9 and 2 give "9,2".
QString numbers(const QList<qint64> &values)
{
    QStringList out;
    for (qint64 v : values)
        out.append(QString::number(v));
    return out.join(u',');
}

// It has static storage, so the lambdas in the tables can return it without a capture. It is the
// result text of operations that return nothing, and the expected value in their rows.
const QString ok = QStringLiteral("ok");

QJsonObject refused()
{
    return QJsonObject{{QStringLiteral("error"), QStringLiteral("refused")}};
}

} // namespace

// This makes WireRow known to QVariant, through which QtTest stores a column's value and hands it
// to QFETCH. The macro specialises a template of Qt, so it must stand at global scope, after the
// complete type and outside the unnamed namespace.
Q_DECLARE_METATYPE(WireRow)

class EngineOpsWireTest : public QObject {
    Q_OBJECT
private:
    // The WireRow parameter is what allows the rows to be written as plain braces; a braced list
    // cannot stand on the right of "<<" directly.
    static void addRow(const char *name, WireRow row) { QTest::newRow(name) << row; }
    // It has to run first in each _data function, because QtTest accepts no row before its columns
    // exist. The column's name must stay equal to the variable that run() fetches.
    static void columns() { QTest::addColumn<WireRow>("row"); }

    // The result as text, or the kind and description of the failure.
    static QString outcome(const WireRow &row, const EngineClient &client)
    {
        // Handlers are tried from top to bottom, so the general DescribedError stays last; before
        // the others it would take over any kind derived from it, and the prefix would be lost.
        // run() looks for "Error: " and "other failure" in these texts, so a changed prefix must
        // be changed there as well.
        try {
            return await(row.call(client));
        } catch (const EngineError &e) {
            return QStringLiteral("EngineError: ") + e.description();
        } catch (const DecodeError &e) {
            return QStringLiteral("DecodeError: ") + e.description();
        } catch (const DescribedError &e) {
            return QStringLiteral("other failure: ") + e.description();
        }
    }

    // The shared body of all the test slots. It is not a slot itself, so QtTest does not run it as
    // a test of its own. The check macros return at the first mismatch, so a row that fails its
    // first pass never reaches the other two.
    void run()
    {
        QFETCH(WireRow, row);
        FakeEngine engine;
        // One client serves all three passes. That matters for the key check at the end: a key
        // made once per client would show up three times there and fail.
        EngineClient client(engine.baseURL());

        // 1. A 2xx reply.
        engine.setFallback(FakeResponse::json(row.reply, 200));
        // A failure is turned into text as well, so a reply that does not decode shows up here as
        // "DecodeError: …" against the expected result.
        QCOMPARE(outcome(row, client), row.result);
        // For these rows the call must succeed without contacting the engine. There is no request
        // to inspect, and the later passes would have no reply to vary.
        if (row.method.isEmpty()) {
            QCOMPARE(engine.requests().size(), 0);
            return;
        }
        // Exactly one request is allowed, so an operation that asks twice, or fetches something
        // else on the side, fails here.
        QCOMPARE(engine.requests().size(), 1);
        // Kept as a copy of the first request, since the two passes below make the engine record
        // more.
        const RecordedRequest sent = engine.last();
        QCOMPARE(sent.method, row.method);
        QCOMPARE(sent.path, row.path);
        // Both checks are needed: an empty raw query alone could not tell "api/stats?" from
        // "api/stats".
        QCOMPARE(sent.hasQuery, !row.query.isEmpty());
        QCOMPARE(sent.rawQuery, row.query);
        if (row.body) {
            QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
            const QJsonDocument document = QJsonDocument::fromJson(sent.body);
            QVERIFY2(document.isObject(), sent.body.constData());
            // Parsed objects are compared, so the order of keys and the spacing do not matter,
            // while a missing key, an extra key or a different order inside an array does.
            QCOMPARE(document.object(), *row.body);
        } else {
            QVERIFY2(sent.body.isEmpty(), sent.body.constData());
            QVERIFY(!sent.hasHeader("Content-Type"));
        }

        // 2. Status 500 with the same body.
        engine.setFallback(FakeResponse::json(row.reply, 500));
        const QString on500 = outcome(row, client);
        switch (row.check) {
        case Check::None:
            // With no look at the status, the decodable body gives the same result as before. If
            // someone adds a status check to such a read, this line fails.
            QCOMPARE(on500, row.result);
            break;
        case Check::Status:
        case Check::EngineError:
            // Both kinds give the same text here, because the replies of these rows carry no
            // "error" text that an engine-error check could report. The 409 pass tells them apart.
            QCOMPARE(on500, QStringLiteral("EngineError: Engine returned HTTP 500"));
            break;
        case Check::Never:
            // The result may differ from the first pass, so only failures are ruled out.
            // sidecarCount still reads 3 from the body, while checkVisionModel returns its message
            // about HTTP 500 as an ordinary value. The pattern "Error: " matches both the
            // EngineError and the DecodeError prefix.
            QVERIFY2(!on500.contains(QStringLiteral("Error: ")) && !on500.startsWith(QStringLiteral("other failure")),
                     qPrintable(on500));
            break;
        }

        // 3. Status 409 with the engine's error text.
        engine.setFallback(FakeResponse::json(refused(), 409));
        const QString on409 = outcome(row, client);
        switch (row.check) {
        case Check::None:
            // Not the document asked for: the status and the engine's own words.
            QCOMPARE(on409, QStringLiteral("EngineError: Engine returned HTTP 409: refused"));
            break;
        case Check::Status:
            // The engine's own words are not part of this message; "refused" in it would mean that
            // the operation had moved to the engine-error check.
            QCOMPARE(on409, QStringLiteral("EngineError: Engine returned HTTP 409"));
            break;
        case Check::EngineError:
            QCOMPARE(on409, QStringLiteral("EngineError: refused"));
            break;
        case Check::Never:
            // Again any value will do: sidecarCount finds no count and gives 0, and
            // checkVisionModel hands back "refused" as its result, without throwing.
            QVERIFY2(!on409.contains(QStringLiteral("Error: ")) && !on409.startsWith(QStringLiteral("other failure")),
                     qPrintable(on409));
            break;
        }
        // One request per pass, the failed ones included, so an operation that repeats itself
        // after a 500 or a 409 fails here.
        QCOMPARE(engine.requests().size(), 3);

        // A read carries no Idempotency-Key; every other request a key of its own (a quoted UUID),
        // a new one each time the operation runs.
        QSet<QByteArray> keys;
        for (const RecordedRequest &request : engine.requests()) {
            const QByteArray key = request.header(EngineClient::idempotencyKeyHeader);
            if (request.method == "GET") {
                QVERIFY(!request.hasHeader(EngineClient::idempotencyKeyHeader));
                continue;
            }
            // The length is 36 characters of UUID plus two quotes, 38 in all. mid(1, 36) strips
            // the quotes, and QUuid::fromString() returns a null UUID for text it cannot parse, so
            // a string of the right length but the wrong form is refused too.
            QVERIFY2(key.size() == 38 && key.startsWith('"') && key.endsWith('"')
                         && !QUuid::fromString(QLatin1String(key.mid(1, 36))).isNull(),
                     key.constData());
            keys.insert(key);
        }
        // The set drops duplicates: a key reused by two passes would leave 2 entries and fail. For
        // a read the loop inserts nothing, so the size must be 0.
        QCOMPARE(keys.size(), row.method == "GET" ? 0 : 3);
    }

private slots:
    // The rows list call, method, path, query, body, check, reply and result, in the order of
    // WireRow. QtTest finds this function by its name, the slot's name plus "_data", so the two
    // must be renamed together.
    void photos_data()
    {
        columns();
        // The count of 99 disagrees with the two photos on purpose of the check: the result "4,5"
        // can come only from the "images" list.
        const QJsonObject page{{"count", 99}, {"images", array({imageJson(4), imageJson(5)})}};

        // Collection 0 is a value and is sent, while an offset of 0 is left out, as is the album
        // that is not given.
        addRow("images: collection 0, limit, no offset",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return idsOf(co_await c.images(QStringLiteral("date"), qint64(0), std::nullopt, 1000, 0));
                },
                "GET", "api/images", "order=date&collection=0&limit=1000", std::nullopt, Check::None, page, "4,5"});
        // The query is compared as raw text, so the order of its parameters counts too: order,
        // collection, album, limit, offset. The space in "stars desc" must arrive as %20.
        addRow("images: everything given",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return idsOf(co_await c.images(QStringLiteral("stars desc"), qint64(3), qint64(8), 50, 100));
                },
                "GET", "api/images", "order=stars%20desc&collection=3&album=8&limit=50&offset=100", std::nullopt,
                Check::None, page, "4,5"});
        // The limit of -1 and the offset of -5 are dropped, not sent. An album of 0 is kept, and a
        // null order still appears as "order=" with nothing after it.
        addRow("images: negative page size and offset left out",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return idsOf(co_await c.images(QString(), std::nullopt, qint64(0), -1, -5));
                },
                "GET", "api/images", "order=&album=0", std::nullopt, Check::None, page, "4,5"});
        // Unlike the list above, a single photo is read with a status check, so the second pass
        // must fail although the body decodes to photo 42.
        addRow("image",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return QString::number((co_await c.image(42)).id); },
                "GET", "api/images/42", "", std::nullopt, Check::Status, imageJson(42), "42"});
        // The five numbers all differ, so a field filled from the wrong key shows: "ai_rejects"
        // must give 3 here, and "total" gives 9 in the next row.
        addRow("stats without collection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number((co_await c.stats(std::nullopt)).aiRejects);
                },
                "GET", "api/stats", "", std::nullopt, Check::None,
                QJsonObject{{"total", 9}, {"survivors", 5}, {"kept", 2}, {"rejects", 1}, {"ai_rejects", 3}}, "3"});
        addRow("stats of a collection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number((co_await c.stats(qint64(7))).total);
                },
                "GET", "api/stats", "collection=7", std::nullopt, Check::None,
                QJsonObject{{"total", 9}, {"survivors", 5}, {"kept", 2}, {"rejects", 1}, {"ai_rejects", 3}}, "9"});
        addRow("search with an empty text",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return idsOf(co_await c.search(QString())); },
                "GET", "api/search", "q=", std::nullopt, Check::None, page, "4,5"});
        // Each of these characters would change the query if sent raw: "&" would start another
        // parameter and "#" would end the query, while "+" is often read as a space. They arrive
        // as %26, %3D, %23, %2B and %3F.
        addRow("search text with query characters",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return idsOf(co_await c.search(QStringLiteral("a&b=c#d+e?")));
                },
                "GET", "api/search", "q=a%26b%3Dc%23d%2Be%3F", std::nullopt, Check::None, page, "4,5"});
        // The reply has a second key, "model", which must neither disturb the reading nor end up
        // in the text.
        addRow("imageDescription",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return co_await c.imageDescription(3); },
                "GET", "api/images/3/description", "", std::nullopt, Check::None,
                QJsonObject{{"text", "a dog on a beach"}, {"model", "x"}}, "a dog on a beach"});
        addRow("lightroomInfo",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return (co_await c.lightroomInfo(3)).sidecarPath.value_or(QStringLiteral("none"));
                },
                "GET", "api/images/3/lightroom", "", std::nullopt, Check::None,
                QJsonObject{{"present", true}, {"sidecar_path", "/p/a.xmp"}}, "/p/a.xmp"});
        addRow("setDecision",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number((co_await c.setDecision(12, QStringLiteral("keep"), 4)).id);
                },
                "PUT", "api/images/12/decision", "", QJsonObject{{"decision", "keep"}, {"stars", 4}}, Check::Status,
                imageJson(12), "12"});
        // Clearing sends both members with an empty text and 0. Leaving them out would be a
        // different request.
        addRow("setDecision cleared",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number((co_await c.setDecision(12, QString(), 0)).id);
                },
                "PUT", "api/images/12/decision", "", QJsonObject{{"decision", ""}, {"stars", 0}}, Check::Status,
                imageJson(12), "12"});
        // LearnSummary is filled by position, and its first member is the samples count, so 7 is
        // the expected result.
        addRow("learn",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return QString::number((co_await c.learn()).samples); },
                "POST", "api/learn", "", std::nullopt, Check::Status, encoded(LearnSummary{7, 1, 2, 0.5, 0.6, 3, true}),
                "7"});
        // What is not given, or is at its usual value, stays out of the body: no collection, the
        // fourth argument true, the fifth false. The next row turns each of these round and
        // expects "collection" 0, "flatten" false and "apply_lightroom_edits" true.
        addRow("addSource without collection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number(
                        (co_await c.addSource(QStringLiteral("/p/shoot"), QStringLiteral("analyze"), std::nullopt, true, false)).id);
                },
                "POST", "api/sources", "", QJsonObject{{"path", "/p/shoot"}, {"purpose", "analyze"}}, Check::Status,
                jobJson(31), "31"});
        addRow("addSource into a collection, nested, with edits",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number(
                        (co_await c.addSource(QStringLiteral("/p/shoot"), QStringLiteral("analyze"), qint64(0), false, true)).id);
                },
                "POST", "api/sources", "",
                QJsonObject{{"path", "/p/shoot"}, {"purpose", "analyze"}, {"collection", 0}, {"flatten", false},
                            {"apply_lightroom_edits", true}},
                Check::Status, jobJson(31), "31"});
        // The slashes and the space of the path are encoded, so "/p/a b" arrives as
        // "%2Fp%2Fa%20b".
        addRow("sidecarCount",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number(co_await c.sidecarCount(QStringLiteral("/p/a b")));
                },
                "GET", "api/sidecars", "path=%2Fp%2Fa%20b", std::nullopt, Check::Never, QJsonObject{{"count", 3}}, "3"});
        // An empty list is sent as it is here, in contrast to deleteImages and setSourceRefs
        // further down, which send nothing at all for one.
        addRow("reindex with no paths",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return QString::number((co_await c.reindex({})).id); },
                "POST", "api/reindex", "", QJsonObject{{"paths", QJsonArray()}}, Check::Status, jobJson(2), "2"});
        addRow("reindex",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    // The named list lives in the coroutine's frame, so it stays alive until the
                    // awaited call has finished, however the call takes its argument.
                    const QStringList paths{QStringLiteral("/a.jpg"), QStringLiteral("/b.jpg")};
                    co_return QString::number((co_await c.reindex(paths)).id);
                },
                "POST", "api/reindex", "", QJsonObject{{"paths", array({"/a.jpg", "/b.jpg"})}}, Check::Status, jobJson(2),
                "2"});
        // "/b.jpg" comes before "/a.jpg" so that a sorted list would fail: the refs must reach the
        // engine in the order given.
        addRow("setSourceRefs in order",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    const QList<EngineClient::SourceRef> refs{{QStringLiteral("/b.jpg"), QStringLiteral("applephotos:B")},
                                                              {QStringLiteral("/a.jpg"), QStringLiteral("applephotos:A")}};
                    co_await c.setSourceRefs(refs);
                    co_return ok;
                },
                "POST", "api/source-refs", "",
                QJsonObject{{"refs", array({QJsonObject{{"path", "/b.jpg"}, {"ref", "applephotos:B"}},
                                            QJsonObject{{"path", "/a.jpg"}, {"ref", "applephotos:A"}}})}},
                Check::Status, QJsonObject(), ok});
        // With an empty method, run() checks just the result "ok" and that the engine saw no
        // request. The other columns of the row are fillers.
        addRow("setSourceRefs with none sends nothing",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.setSourceRefs({});
                    co_return ok;
                },
                "", "", "", std::nullopt, Check::Status, QJsonObject(), ok});
        addRow("deleteImages",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    const QList<qint64> ids{5, 3};
                    co_await c.deleteImages(ids);
                    co_return ok;
                },
                "POST", "api/images/delete", "", QJsonObject{{"ids", array({5, 3})}}, Check::Status, QJsonObject(), ok});
        addRow("deleteImages with none sends nothing",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.deleteImages({});
                    co_return ok;
                },
                "", "", "", std::nullopt, Check::Status, QJsonObject(), ok});
        // The flag becomes a word in the body: true is sent as "cw", and false as "ccw" in the
        // next row.
        addRow("rotate clockwise",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return QString::number((co_await c.rotate(8, true)).id); },
                "POST", "api/images/8/rotate", "", QJsonObject{{"direction", "cw"}}, Check::Status, imageJson(8), "8"});
        addRow("rotate counter-clockwise",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return QString::number((co_await c.rotate(8, false)).id); },
                "POST", "api/images/8/rotate", "", QJsonObject{{"direction", "ccw"}}, Check::Status, imageJson(8), "8"});
        addRow("develop",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return QString::number((co_await c.develop(8, false)).id); },
                "POST", "api/images/8/develop", "", QJsonObject{{"apply", false}}, Check::Status, imageJson(8), "8"});
    }
    void photos() { run(); }

    void collections_data()
    {
        columns();
        // The three models get different ids, 6, 9 and 4, so the result of one list cannot pass
        // for that of another.
        PhotoCollection collection;
        collection.id = 6;
        SmartCollection smart;
        smart.id = 9;
        Album album;
        album.id = 4;

        addRow("collections",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return idsOf(co_await c.collections()); },
                "GET", "api/collections", "", std::nullopt, Check::None,
                QJsonObject{{"collections", array({encoded(collection)})}}, "6"});
        // A parent of 0 is sent, not left out. The result is the bare id from the reply, 12.
        addRow("createCollection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number(co_await c.createCollection(QStringLiteral("Trip"), 0));
                },
                "POST", "api/collections", "", QJsonObject{{"name", "Trip"}, {"parent_id", 0}}, Check::Status,
                QJsonObject{{"id", 12}}, "12"});
        addRow("renameCollection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.renameCollection(6, QStringLiteral("New"));
                    co_return ok;
                },
                "PUT", "api/collections/6", "", QJsonObject{{"name", "New"}}, Check::Status, QJsonObject(), ok});
        addRow("moveCollection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.moveCollection(6, 2);
                    co_return ok;
                },
                "POST", "api/collections/6/move", "", QJsonObject{{"parent_id", 2}}, Check::Status, QJsonObject(), ok});
        // Without a password the DELETE has no body, and a 409 is reported by its status alone.
        // With one, in the next row, the password travels in the body of the DELETE and the
        // engine's own text is reported.
        addRow("deleteCollection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.deleteCollection(6);
                    co_return ok;
                },
                "DELETE", "api/collections/6", "", std::nullopt, Check::Status, QJsonObject(), ok});
        addRow("deleteCollection with the password of its protection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.deleteCollection(6, QStringLiteral("pw"));
                    co_return ok;
                },
                "DELETE", "api/collections/6", "", QJsonObject{{"password", "pw"}}, Check::EngineError, QJsonObject(), ok});
        // The path is the same for setting and removing a password; only the method differs, POST
        // here and DELETE in the next row. The replies carry jobs 40 and 41, so the result shows
        // which row's reply was read.
        addRow("lockCollection sets a password",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number(
                        (co_await c.lockCollection(6, QStringLiteral("lock"), QStringLiteral("POST"), QStringLiteral("pw"))).id);
                },
                "POST", "api/collections/6/lock", "", QJsonObject{{"password", "pw"}}, Check::EngineError, jobJson(40),
                "40"});
        addRow("lockCollection removes a password",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number(
                        (co_await c.lockCollection(6, QStringLiteral("lock"), QStringLiteral("DELETE"), QStringLiteral("pw"))).id);
                },
                "DELETE", "api/collections/6/lock", "", QJsonObject{{"password", "pw"}}, Check::EngineError, jobJson(41),
                "41"});
        // Unlocking has a route of its own and reports the engine's text, so the third pass
        // expects "refused". Relocking below takes no password and hence sends no body.
        addRow("unlockCollection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.unlockCollection(6, QStringLiteral("pw"));
                    co_return ok;
                },
                "POST", "api/collections/6/unlock", "", QJsonObject{{"password", "pw"}}, Check::EngineError, QJsonObject(),
                ok});
        addRow("relockCollection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.relockCollection(6);
                    co_return ok;
                },
                "POST", "api/collections/6/relock", "", std::nullopt, Check::Status, QJsonObject(), ok});
        addRow("smartCollections",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return idsOf(co_await c.smartCollections()); },
                "GET", "api/smart-collections", "", std::nullopt, Check::None,
                QJsonObject{{"smart_collections", array({encoded(smart)})}}, "9"});
        // The null search text must be sent as "", with its key present.
        addRow("createSmartCollection with an empty search",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number((co_await c.createSmartCollection(QStringLiteral("Best"), QStringLiteral("kept"),
                                                                                3, 4, QString()))
                                                  .id);
                },
                "POST", "api/smart-collections", "",
                QJsonObject{{"name", "Best"}, {"show", "kept"}, {"min_ai", 3}, {"min_user", 4}, {"search", ""}},
                Check::Status, encoded(smart), "9"});
        addRow("renameSmartCollection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.renameSmartCollection(9, QStringLiteral("Better"));
                    co_return ok;
                },
                "PUT", "api/smart-collections/9", "", QJsonObject{{"name", "Better"}}, Check::Status, QJsonObject(), ok});
        addRow("deleteSmartCollection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.deleteSmartCollection(9);
                    co_return ok;
                },
                "DELETE", "api/smart-collections/9", "", std::nullopt, Check::Status, QJsonObject(), ok});
        // The photo is a text in the reply and stays one in the result, "17". Collection 0 appears
        // in the query, so it is not taken for "no collection".
        addRow("bookmarks of collection 0",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return (co_await c.bookmarks(0)).photo; },
                "GET", "api/bookmarks", "collection=0", std::nullopt, Check::None,
                QJsonObject{{"group", "c1"}, {"photo", "17"}}, "17"});
        addRow("setBookmark",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.setBookmark(6, QStringLiteral("group"), QStringLiteral("c1"));
                    co_return ok;
                },
                "PUT", "api/bookmarks", "", QJsonObject{{"collection", 6}, {"kind", "group"}, {"ref", "c1"}},
                Check::Status, QJsonObject(), ok});
        addRow("albums",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return idsOf(co_await c.albums()); },
                "GET", "api/albums", "", std::nullopt, Check::None, QJsonObject{{"albums", array({encoded(album)})}}, "4"});
        addRow("createAlbum",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number(co_await c.createAlbum(QStringLiteral("Picks"), 4));
                },
                "POST", "api/albums", "", QJsonObject{{"name", "Picks"}, {"parent_id", 4}}, Check::Status,
                QJsonObject{{"id", 5}}, "5"});
        addRow("renameAlbum",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.renameAlbum(4, QStringLiteral("Picks 2"));
                    co_return ok;
                },
                "PUT", "api/albums/4", "", QJsonObject{{"name", "Picks 2"}}, Check::Status, QJsonObject(), ok});
        addRow("deleteAlbum",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.deleteAlbum(4);
                    co_return ok;
                },
                "DELETE", "api/albums/4", "", std::nullopt, Check::Status, QJsonObject(), ok});
        addRow("moveAlbum",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.moveAlbum(4, 0);
                    co_return ok;
                },
                "POST", "api/albums/4/move", "", QJsonObject{{"parent_id", 0}}, Check::Status, QJsonObject(), ok});
        // Ids 3 and 1 must arrive in that order. The three addToAlbum rows share one path and
        // differ in what the body holds.
        addRow("addToAlbum photos",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    const QList<qint64> ids{3, 1};
                    co_return QString::number(co_await c.addToAlbum(4, ids, std::nullopt));
                },
                "POST", "api/albums/4/files", "", QJsonObject{{"file_ids", array({3, 1})}}, Check::Status,
                QJsonObject{{"added", 2}}, "2"});
        // An empty list does not stop the request here: the engine gets "file_ids" as an empty
        // array and answers 0 added.
        addRow("addToAlbum no photos still sends the list",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number(co_await c.addToAlbum(4, {}, std::nullopt));
                },
                "POST", "api/albums/4/files", "", QJsonObject{{"file_ids", QJsonArray()}}, Check::Status,
                QJsonObject{{"added", 0}}, "0"});
        // When a collection is given, the photo ids are dropped even though the list is not empty,
        // so the body must hold "collection_id" alone.
        addRow("addToAlbum a collection sends only the collection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    const QList<qint64> ids{3, 1};
                    co_return QString::number(co_await c.addToAlbum(4, ids, qint64(6)));
                },
                "POST", "api/albums/4/files", "", QJsonObject{{"collection_id", 6}}, Check::Status,
                QJsonObject{{"added", 7}}, "7"});
        addRow("albumFileIDs",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return numbers(co_await c.albumFileIDs(4)); },
                "GET", "api/albums/4/file-ids", "", std::nullopt, Check::None,
                QJsonObject{{"file_ids", array({9, 2})}}, "9,2"});
    }
    void collections() { run(); }

    void people_data()
    {
        columns();
        DupGroup group;
        group.id = 3;
        NameProposal proposal;
        proposal.person.id = 21;
        // The box gets four numbers, like the persons made by personJson().
        proposal.person.coverBbox = {0.0, 0.0, 1.0, 1.0};
        const QJsonObject persons{{"persons", array({personJson(21), personJson(22)})}};
        const QJsonObject page{{"count", 1}, {"images", array({imageJson(4)})}};

        // No collection is sent as the number 0, not as a missing key, so a call without a
        // collection and one with collection 0 produce the same body.
        addRow("startDedupScan without collection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number((co_await c.startDedupScan(std::nullopt)).id);
                },
                "POST", "api/dedup/scan", "", QJsonObject{{"collection", 0}}, Check::Status, jobJson(5), "5"});
        addRow("startDedupScan of a collection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number((co_await c.startDedupScan(qint64(12))).id);
                },
                "POST", "api/dedup/scan", "", QJsonObject{{"collection", 12}}, Check::Status, jobJson(5), "5"});
        // Here 0 means no filter: the parameter is left out, and so it is for -3 in the next row.
        // Only the positive 12 reaches the query. DupReport is filled by position, so exactGroups
        // reads 2 and opticalGroups reads 3.
        addRow("dedupReport of collection 0",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number((co_await c.dedupReport(qint64(0))).exactGroups);
                },
                "GET", "api/dedup/report", "", std::nullopt, Check::Status, encoded(DupReport{2, 3, 4, 5, 6, 7}), "2"});
        addRow("dedupReport of a negative collection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number((co_await c.dedupReport(qint64(-3))).exactGroups);
                },
                "GET", "api/dedup/report", "", std::nullopt, Check::Status, encoded(DupReport{2, 3, 4, 5, 6, 7}), "2"});
        addRow("dedupReport of collection 12",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number((co_await c.dedupReport(qint64(12))).opticalGroups);
                },
                "GET", "api/dedup/report", "collection=12", std::nullopt, Check::Status,
                encoded(DupReport{2, 3, 4, 5, 6, 7}), "3"});
        // An offset of 0 is sent here, whereas the images operation leaves it out. The collection
        // comes last when given.
        addRow("dedupGroups first page",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return idsOf(co_await c.dedupGroups(0, 500, std::nullopt));
                },
                "GET", "api/dedup/groups", "offset=0&limit=500", std::nullopt, Check::Status,
                QJsonObject{{"groups", array({encoded(group)})}}, "3"});
        addRow("dedupGroups of a collection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return idsOf(co_await c.dedupGroups(500, 500, qint64(2)));
                },
                "GET", "api/dedup/groups", "offset=500&limit=500&collection=2", std::nullopt, Check::Status,
                QJsonObject{{"groups", array({encoded(group)})}}, "3"});
        addRow("markDuplicates",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    const QList<qint64> ids{4, 5};
                    co_await c.markDuplicates(ids, QStringLiteral("delete"));
                    co_return ok;
                },
                "POST", "api/dedup/mark", "", QJsonObject{{"file_ids", array({4, 5})}, {"action", "delete"}},
                Check::Status, QJsonObject(), ok});
        // Without files there is nothing to mark, so no request may go out whatever the action is.
        addRow("markDuplicates with none sends nothing",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.markDuplicates({}, QStringLiteral("keep"));
                    co_return ok;
                },
                "", "", "", std::nullopt, Check::Status, QJsonObject(), ok});
        addRow("dismissDuplicates two files",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    const QList<qint64> ids{4, 5};
                    co_await c.dismissDuplicates(3, ids);
                    co_return ok;
                },
                "POST", "api/dedup/dismiss", "", QJsonObject{{"group_id", 3}, {"file_ids", array({4, 5})}},
                Check::Status, QJsonObject(), ok});
        // A dismissal needs at least two files; with one the call returns without a request. Two
        // files, in the row above, are the smallest number that is sent.
        addRow("dismissDuplicates one file sends nothing",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    const QList<qint64> ids{4};
                    co_await c.dismissDuplicates(3, ids);
                    co_return ok;
                },
                "", "", "", std::nullopt, Check::Status, QJsonObject(), ok});
        addRow("clearDuplicates without collection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.clearDuplicates(std::nullopt);
                    co_return ok;
                },
                "DELETE", "api/dedup", "", std::nullopt, Check::Status, QJsonObject(), ok});
        // The collection goes into the query of the DELETE, which carries no body in either of
        // these rows.
        addRow("clearDuplicates of a collection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.clearDuplicates(qint64(8));
                    co_return ok;
                },
                "DELETE", "api/dedup", "collection=8", std::nullopt, Check::Status, QJsonObject(), ok});
        addRow("persons of the library",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return idsOf(co_await c.persons(std::nullopt)); },
                "GET", "api/persons", "", std::nullopt, Check::None, persons, "21,22"});
        // 0 is sent for persons, and -1 for personPhotos below. Neither is treated as "no
        // collection", unlike in dedupReport.
        addRow("persons of collection 0",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return idsOf(co_await c.persons(qint64(0))); },
                "GET", "api/persons", "collection=0", std::nullopt, Check::None, persons, "21,22"});
        addRow("imagePeople",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return idsOf(co_await c.imagePeople(14)); },
                "GET", "api/images/14/people", "", std::nullopt, Check::None, persons, "21,22"});
        addRow("personPhotos of a collection",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return idsOf(co_await c.personPhotos(21, qint64(-1)));
                },
                "GET", "api/persons/21/photos", "collection=-1", std::nullopt, Check::None, page, "4"});
        // Flags that are false leave no trace in the query, so "strict" is missing here, while a
        // true one is written as 1. The order limit, strict, named, max is part of the check.
        addRow("personSuggestions limit, named and max",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return idsOf(co_await c.personSuggestions(7, 50, false, true, 0.6));
                },
                "GET", "api/persons/7/suggestions", "limit=50&named=1&max=0.6", std::nullopt, Check::None,
                QJsonObject{{"suggestions", array({personJson(22)})}}, "22"});
        // A maximum of 1.0 must keep its decimal and appear as "max=1.0", not "max=1".
        addRow("personSuggestions everything set",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return idsOf(co_await c.personSuggestions(7, 1, true, true, 1.0));
                },
                "GET", "api/persons/7/suggestions", "limit=1&strict=1&named=1&max=1.0", std::nullopt, Check::None,
                QJsonObject{{"suggestions", array({personJson(22)})}}, "22"});
        addRow("personSuggestions nothing set",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return idsOf(co_await c.personSuggestions(7, std::nullopt, false, false, std::nullopt));
                },
                "GET", "api/persons/7/suggestions", "", std::nullopt, Check::None,
                QJsonObject{{"suggestions", QJsonArray()}}, ""});
        // value(0) gives a default proposal when the list is empty, so a reading that finds
        // nothing fails as a wrong id and not as an access out of bounds.
        addRow("nameProposals",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    const QList<NameProposal> proposals = co_await c.nameProposals(std::nullopt);
                    co_return QString::number(proposals.value(0).person.id);
                },
                "GET", "api/persons/proposals", "", std::nullopt, Check::None,
                QJsonObject{{"proposals", array({encoded(proposal)})}}, "21"});
        addRow("nameProposals with max",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number((co_await c.nameProposals(0.46)).size());
                },
                "GET", "api/persons/proposals", "max=0.46", std::nullopt, Check::None,
                QJsonObject{{"proposals", QJsonArray()}}, "0"});
        // The maximum goes into the query of a POST that has no body. It still counts as a change,
        // so run() expects an Idempotency-Key on it.
        addRow("consolidatePersons",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number(co_await c.consolidatePersons(0.4));
                },
                "POST", "api/persons/consolidate", "max=0.4", std::nullopt, Check::Status, QJsonObject{{"merged", 3}},
                "3"});
        addRow("consolidatePersons with the engine's default",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number(co_await c.consolidatePersons(std::nullopt));
                },
                "POST", "api/persons/consolidate", "", std::nullopt, Check::Status, QJsonObject{{"merged", 3}}, "3"});
        // The new person's id comes from the member "person", and collection 0 is sent as a number
        // in the body.
        addRow("splitPerson",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number(co_await c.splitPerson(21, 0, QStringLiteral("Ann")));
                },
                "POST", "api/persons/21/split", "", QJsonObject{{"collection", 0}, {"name", "Ann"}}, Check::Status,
                QJsonObject{{"person", 30}}, "30"});
        // Renaming a person reports the engine's own text on a refusal, while renaming a
        // collection or an album reports only the status.
        addRow("renamePerson",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.renamePerson(21, QStringLiteral("Bea"));
                    co_return ok;
                },
                "PUT", "api/persons/21", "", QJsonObject{{"name", "Bea"}}, Check::EngineError, QJsonObject(), ok});
        addRow("deletePerson",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.deletePerson(21);
                    co_return ok;
                },
                "DELETE", "api/persons/21", "", std::nullopt, Check::Status, QJsonObject(), ok});
        // The two ids differ so that swapped arguments show: the first, 21, goes into the path and
        // the second, 22, into the body. The same split holds for dismissPerson below.
        addRow("mergePerson",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.mergePerson(21, 22);
                    co_return ok;
                },
                "POST", "api/persons/21/merge", "", QJsonObject{{"from", 22}}, Check::Status, QJsonObject(), ok});
        addRow("dismissPerson",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.dismissPerson(21, 22);
                    co_return ok;
                },
                "POST", "api/persons/21/dismiss", "", QJsonObject{{"other", 22}}, Check::Status, QJsonObject(), ok});
        addRow("facesStatus",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    const FacesStatus status = co_await c.facesStatus();
                    co_return status.engineRecognition ? QStringLiteral("engine") : QStringLiteral("device");
                },
                "GET", "api/faces/status", "", std::nullopt, Check::None,
                QJsonObject{{"faces", 3}, {"scanned", true}, {"engine_recognition", true}}, "engine"});
        // Scanning everything sends an empty object, not an empty body, so a Content-Type is
        // expected too. An empty list in the next row gives the same request, so it scans
        // everything as well and not nothing.
        addRow("startFaceScan of everything",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number((co_await c.startFaceScan(std::nullopt)).id);
                },
                "POST", "api/faces/scan", "", QJsonObject(), Check::Status, jobJson(9), "9"});
        addRow("startFaceScan of an empty list",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number((co_await c.startFaceScan(QList<qint64>())).id);
                },
                "POST", "api/faces/scan", "", QJsonObject(), Check::Status, jobJson(9), "9"});
        addRow("startFaceScan of photos",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    const QList<qint64> ids{1, 2};
                    co_return QString::number((co_await c.startFaceScan(ids)).id);
                },
                "POST", "api/faces/scan", "", QJsonObject{{"file_ids", array({1, 2})}}, Check::Status, jobJson(9), "9"});
        addRow("importFaces",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    FaceScanPayload payload;
                    // The braces fill the structs by position: kind, cover and faces, then for the
                    // face its file id, kind, box, quality and embedding. The fractions are exact
                    // in binary, so the comparison holds without rounding. The embedding must go
                    // through as given.
                    payload.people = {{"human", 0, {{3, "human", {0.0, 0.25, 0.5, 0.5}, 0.75, "AACAPw=="}}}};
                    payload.collection = 5;
                    co_await c.importFaces(payload);
                    co_return ok;
                },
                "POST", "api/faces/import", "",
                QJsonObject{{"people", array({QJsonObject{{"kind", "human"}, {"cover", 0},
                                                          {"faces", array({QJsonObject{{"file_id", 3}, {"kind", "human"},
                                                                                       {"bbox", QJsonArray{0.0, 0.25, 0.5, 0.5}},
                                                                                       {"quality", 0.75},
                                                                                       {"embedding", "AACAPw=="}}})}}})},
                            {"collection", 5}},
                Check::Status, QJsonObject(), ok});
    }
    void people() { run(); }

    void jobs_data()
    {
        columns();
        InterruptedPass pass;
        pass.id = 3;
        pass.kind = QStringLiteral("faces");
        OllamaModel model;
        model.name = QStringLiteral("qwen2.5vl:7b");
        // This size does not fit into 32 bits, so the member has to be wider. The models row
        // compares only the name.
        model.size = 6000000000;
        // The saveSettings row builds the same settings again inside its lambda, which captures
        // nothing. The two must be kept alike, as this one supplies the expected body. The unknown
        // key is there to show that keys the model does not know are sent back.
        EngineSettings saved;
        saved.name = QStringLiteral("Sent");
        saved.checks.semantic = true;
        saved.unknownKeys = QJsonObject{{"future_key", 1}};
        QJsonObject savedBody = encoded(saved);

        addRow("setThrottle",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.setThrottle(QStringLiteral("moderate"), true);
                    co_return ok;
                },
                "POST", "api/throttle", "", QJsonObject{{"level", "moderate"}, {"app_active", true}}, Check::Never,
                QJsonObject(), ok});
        addRow("pendingPasses",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return idsOf(co_await c.pendingPasses()); },
                "GET", "api/pending-passes", "", std::nullopt, Check::Status,
                QJsonObject{{"passes", array({encoded(pass)})}}, "3"});
        // With no ids the request is still made and carries an empty list, so the engine hears of
        // a call that resumes none.
        addRow("resumePendingPasses with none still sends the list",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.resumePendingPasses({});
                    co_return ok;
                },
                "POST", "api/pending-passes/resume", "", QJsonObject{{"ids", QJsonArray()}}, Check::Status, QJsonObject(),
                ok});
        // The pause state is optional in the reply. It is added to the ids as " paused", so the
        // expected "1,2 paused" checks both members at once.
        addRow("jobs",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    const JobsResponse queue = co_await c.jobs();
                    co_return idsOf(queue.jobs) + (queue.paused.value_or(false) ? QStringLiteral(" paused") : QString());
                },
                "GET", "api/jobs", "", std::nullopt, Check::None,
                QJsonObject{{"jobs", array({jobJson(1), jobJson(2)})}, {"paused", true}}, "1,2 paused"});
        addRow("job",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return QString::number((co_await c.job(5)).id); },
                "GET", "api/jobs/5", "", std::nullopt, Check::Status, jobJson(5), "5"});
        // "hold" and "resume" are the two actions that these tables expect jobAction to accept;
        // each becomes the last part of the path. Cancelling goes through cancelJob.
        addRow("jobAction hold",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.jobAction(5, QStringLiteral("hold"));
                    co_return ok;
                },
                "POST", "api/jobs/5/hold", "", std::nullopt, Check::Status, QJsonObject(), ok});
        addRow("jobAction resume",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.jobAction(5, QStringLiteral("resume"));
                    co_return ok;
                },
                "POST", "api/jobs/5/resume", "", std::nullopt, Check::Status, QJsonObject(), ok});
        addRow("cancelJob",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.cancelJob(5);
                    co_return ok;
                },
                "POST", "api/jobs/5/cancel", "", std::nullopt, Check::Status, QJsonObject(), ok});
        // The list is the new order itself, so 3, 1, 2 must arrive unsorted.
        addRow("reorderJobs",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    const QList<qint64> ids{3, 1, 2};
                    co_await c.reorderJobs(ids);
                    co_return ok;
                },
                "POST", "api/jobs/reorder", "", QJsonObject{{"ids", array({3, 1, 2})}}, Check::Status, QJsonObject(), ok});
        addRow("reorderJobs with none still sends the list",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.reorderJobs({});
                    co_return ok;
                },
                "POST", "api/jobs/reorder", "", QJsonObject{{"ids", QJsonArray()}}, Check::Status, QJsonObject(), ok});
        // False has to be sent outright, as this one request serves both for pausing and for going
        // on.
        addRow("setJobsPaused",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.setJobsPaused(false);
                    co_return ok;
                },
                "POST", "api/jobs/pause", "", QJsonObject{{"paused", false}}, Check::Status, QJsonObject(), ok});
        addRow("setJobConcurrency",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.setJobConcurrency(3);
                    co_return ok;
                },
                "POST", "api/jobs/concurrency", "", QJsonObject{{"max", 3}}, Check::Status, QJsonObject(), ok});
        addRow("clearFinishedJobs",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.clearFinishedJobs();
                    co_return ok;
                },
                "POST", "api/jobs/clear-finished", "", std::nullopt, Check::Status, QJsonObject(), ok});
        // The load is optional; a reply in which it was not found would give -1 instead of 40.
        addRow("ollamaStatus",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number((co_await c.ollamaStatus()).cpu.value_or(-1));
                },
                "GET", "api/ollama", "", std::nullopt, Check::None,
                QJsonObject{{"installed", true}, {"running", true}, {"cpu", 40}}, "40"});
        addRow("startOllama",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    const OllamaStatus status = co_await c.startOllama();
                    co_return status.running ? QStringLiteral("running") : QStringLiteral("stopped");
                },
                "POST", "api/ollama/start", "", std::nullopt, Check::Status,
                QJsonObject{{"installed", true}, {"running", true}}, "running"});
        // The colon of the model's name is encoded as %3A in the query, while pullModel below
        // sends it unchanged inside JSON. An empty object with a 2xx status means no complaint,
        // hence "none".
        addRow("checkVisionModel",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return (co_await c.checkVisionModel(QStringLiteral("qwen2.5vl:7b"))).value_or(QStringLiteral("none"));
                },
                "GET", "api/ollama/check", "model=qwen2.5vl%3A7b", std::nullopt, Check::Never, QJsonObject(), "none"});
        addRow("models",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return (co_await c.models()).value(0).name;
                },
                "GET", "api/models", "", std::nullopt, Check::None, QJsonObject{{"models", array({encoded(model)})}},
                "qwen2.5vl:7b"});
        addRow("pullModel",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number((co_await c.pullModel(QStringLiteral("qwen2.5vl:7b"))).id);
                },
                "POST", "api/models/pull", "", QJsonObject{{"model", "qwen2.5vl:7b"}}, Check::Status, jobJson(8), "8"});
        // Both the collection and the photo list are sent when both are given, unlike in
        // addToAlbum, where the collection replaces the list. Collection 0 counts as given.
        addRow("startExport of a collection and photos",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    const QList<qint64> ids{4};
                    co_return QString::number(
                        (co_await c.startExport(QStringLiteral("/out"), QStringLiteral("jpeg"), 85, qint64(0), ids)).id);
                },
                "POST", "api/export", "",
                QJsonObject{{"dest", "/out"}, {"format", "jpeg"}, {"quality", 85}, {"collection", 0}, {"file_ids", array({4})}},
                Check::Status, jobJson(11), "11"});
        // An empty list is left out of the body, just as a missing collection is, so three members
        // remain.
        addRow("startExport with an empty list",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number(
                        (co_await c.startExport(QStringLiteral("/out"), QStringLiteral("tiff"), 100, std::nullopt,
                                                QList<qint64>()))
                            .id);
                },
                "POST", "api/export", "", QJsonObject{{"dest", "/out"}, {"format", "tiff"}, {"quality", 100}},
                Check::Status, jobJson(11), "11"});
        // With neither a collection nor photos the body is an empty object, and an empty list in
        // the next row makes no difference. BackupEstimate is filled by position, its first member
        // being the count, 6.
        addRow("exportEstimate of nothing",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number((co_await c.exportEstimate(std::nullopt, std::nullopt)).count);
                },
                "POST", "api/export/estimate", "", QJsonObject(), Check::Status, encoded(BackupEstimate{6, 1, 2, 0}), "6"});
        addRow("exportEstimate of an empty list",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number((co_await c.exportEstimate(std::nullopt, QList<qint64>())).count);
                },
                "POST", "api/export/estimate", "", QJsonObject(), Check::Status, encoded(BackupEstimate{6, 1, 2, 0}), "6"});
        addRow("exportEstimate of collection 0",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_return QString::number((co_await c.exportEstimate(qint64(0), std::nullopt)).count);
                },
                "POST", "api/export/estimate", "", QJsonObject{{"collection", 0}}, Check::Status,
                encoded(BackupEstimate{6, 1, 2, 0}), "6"});
        addRow("saveLibraryAs",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    co_await c.saveLibraryAs(QStringLiteral("/libs/New.korimbel"));
                    co_return ok;
                },
                "POST", "api/library/save-as", "", QJsonObject{{"dest", "/libs/New.korimbel"}}, Check::Status,
                QJsonObject(), ok});
        addRow("settings",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return (co_await c.settings()).name; },
                "GET", "api/settings", "", std::nullopt, Check::None, settingsJson(QStringLiteral("Lib")), "Lib"});
        // The reply carries another name than the request, so "Stored" proves that the result is
        // read from the engine's answer and is not the value passed in.
        addRow("saveSettings answers what the engine stored",
               {[](EngineClient c) -> QCoro::Task<QString> {
                    EngineSettings settings;
                    settings.name = QStringLiteral("Sent");
                    settings.checks.semantic = true;
                    settings.unknownKeys = QJsonObject{{"future_key", 1}};
                    co_return (co_await c.saveSettings(settings)).name;
                },
                "PUT", "api/settings", "", savedBody, Check::Status, settingsJson(QStringLiteral("Stored")), "Stored"});
        // Four different numbers make a mix-up of the keys visible; "db_bytes" must give 10.
        addRow("usage",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return QString::number((co_await c.usage()).dbBytes); },
                "GET", "api/usage", "", std::nullopt, Check::None,
                QJsonObject{{"db_bytes", 10}, {"cache_bytes", 20}, {"originals_bytes", 30}, {"originals_count", 2}}, "10"});
        addRow("computeProfile",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return (co_await c.computeProfile()).arch; },
                "GET", "api/compute", "", std::nullopt, Check::None,
                QJsonObject{{"os", "linux"}, {"arch", "x86_64"}, {"cpus", 8}, {"cpu_brand", ""}, {"memory_gb", 16.0},
                            {"accelerator", "none"}, {"gpu_name", ""}},
                "x86_64"});
        // The ids contain slashes, which must come through untouched, and they keep their order
        // when joined.
        addRow("applePhotosIDs",
               {[](EngineClient c) -> QCoro::Task<QString> { co_return (co_await c.applePhotosIDs()).join(u','); },
                "GET", "api/sources/applephotos", "", std::nullopt, Check::Status,
                QJsonObject{{"ids", array({"A/L0/001", "B/L0/001"})}}, "A/L0/001,B/L0/001"});
    }
    void jobs() { run(); }
};

// As the class with Q_OBJECT is declared in this .cpp file, the generated .moc file must be
// included after it for the program to link.
KORIMBEL_TEST_GUILESS_MAIN(EngineOpsWireTest)
#include "tst_engineops_wire.moc"
