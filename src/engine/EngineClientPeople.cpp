/*
 * Coroutines for finding duplicates and for sorting faces into persons. On the duplicates side a
 * scan returns a Job, its results are read as a report or as pages of groups, and groups are then
 * marked, dismissed or cleared. On the other side faces are scanned or imported, and persons are
 * listed, suggested, renamed, split, merged or dismissed. Two reads, dedupGroupsPage and
 * imagePeople, run off the UI thread through getOffMainThread, with a function that turns the
 * reply into the result there.
 */
#include "engine/EngineClient.h"

#include "engine/models/DupGroup.h"
#include "engine/models/DupGroupsResponse.h"
#include "engine/models/DupReport.h"
#include "engine/models/FaceScanPayload.h"
#include "engine/models/FacesStatus.h"
#include "engine/models/ImagesResponse.h"
#include "engine/models/Job.h"
#include "engine/models/NameProposal.h"
#include "engine/models/NameProposalsResponse.h"
#include "engine/models/Person.h"
#include "engine/models/PersonsResponse.h"
#include "engine/models/SuggestionsResponse.h"

// Every operation builds its request before its first suspension and touches only locals after
// it, so a temporary EngineClient may be gone by the time the reply arrives.

namespace {

// The suffix must start with its own slash: id 5 with "/merge" gives api/persons/5/merge.
QString personPath(qint64 id, const QString &suffix = {})
{
    return QStringLiteral("api/persons/") + EngineClient::segment(id) + suffix;
}

// The duplicate reads and the clear address the whole library unless given a real collection.
QueryItems positiveCollection(std::optional<qint64> collection)
{
    QueryItems query;
    // No value, 0 and -1 all leave the query empty; 12 adds collection=12. The value is read only
    // after its presence is known.
    if (collection && *collection > 0)
        query.add(QStringLiteral("collection"), *collection);
    return query;
}

// Shared by dedupGroups and dedupGroupsPage, so that both ask for the same page when given the
// same arguments. Offset and limit are added even when they are 0, unlike in imagesQuery, which
// leaves such values out.
QueryItems groupsPageQuery(int offset, int limit, std::optional<qint64> collection)
{
    QueryItems query;
    query.add(QStringLiteral("offset"), offset);
    query.add(QStringLiteral("limit"), limit);
    // The same rule as in positiveCollection; the two must change together, or the report and the
    // groups would cover different photos.
    if (collection && *collection > 0)
        query.add(QStringLiteral("collection"), *collection);
    return query;
}

} // namespace

// Only a missing value becomes 0. An id that is present goes out as it is, without the positive
// test the duplicate reads apply.
QCoro::Task<Job> EngineClient::startDedupScan(std::optional<qint64> collection) const
{
    // The key is always there: 0 means the whole library.
    const QJsonObject body{{QStringLiteral("collection"), collection.value_or(0)}};
    const EngineReply reply = co_await send("POST", QStringLiteral("api/dedup/scan"), {}, body);
    co_return co_await decoded<Job>(reply, ReplyCheck::Status);
}

QCoro::Task<DupReport> EngineClient::dedupReport(std::optional<qint64> collection) const
{
    const EngineReply reply = co_await get(QStringLiteral("api/dedup/report"), positiveCollection(collection));
    co_return co_await decoded<DupReport>(reply, ReplyCheck::Status);
}

// Decodes the page at once and returns only its groups. dedupGroupsPage asks for the same page but
// leaves the decoding for later.
QCoro::Task<QList<DupGroup>> EngineClient::dedupGroups(int offset, int limit, std::optional<qint64> collection) const
{
    const EngineReply reply = co_await get(QStringLiteral("api/dedup/groups"), groupsPageQuery(offset, limit, collection));
    const DupGroupsResponse answer = co_await decoded<DupGroupsResponse>(reply, ReplyCheck::Status);
    co_return answer.groups;
}

// First half of a two-step read: this returns the raw reply with the number of its groups, and
// decodeDupGroups() later turns the page into objects. A caller can therefore count groups across
// many pages without paying for a full decode of each.
QCoro::Task<EngineClient::DupGroupsPage> EngineClient::dedupGroupsPage(int offset, int limit,
                                                                        std::optional<qint64> collection) const
{
    // A library's groups come in dozens of pages at each connect: sent, received and counted off
    // the UI thread, as photo lists are.
    auto count = [](EngineReply reply) {
        // The lambda is an ordinary function, not a coroutine, so it uses the synchronous check.
        // It captures nothing, which lets it run on another thread without reaching back into the
        // client.
        checkReply(reply, ReplyCheck::Status);
        // Must come before the return below, which moves the reply away: its body can't be relied
        // on after that. The count is optional, so callers must allow for a page without one.
        const std::optional<qsizetype> groups = wire::countListItems(reply.body, QLatin1StringView("groups"));
        return DupGroupsPage{std::move(reply), groups};
    };
    co_return co_await getOffMainThread(QStringLiteral("api/dedup/groups"), groupsPageQuery(offset, limit, collection), std::move(count));
}

// Does the full decode on the calling thread, so for large pages call it where that time can be
// spared. The Status check runs again here, although dedupGroupsPage has already applied it to the
// pages it returns.
QList<DupGroup> EngineClient::decodeDupGroups(const DupGroupsPage &page)
{
    return decodeReply<DupGroupsResponse>(page.reply, ReplyCheck::Status).groups;
}

// Unlike in jobAction, the action isn't compared with a list of known words; it travels in the
// body and not in the path.
QCoro::Task<> EngineClient::markDuplicates(QList<qint64> fileIDs, QString action) const
{
    // An empty list finishes as a success without any request, so callers needn't test for it.
    if (fileIDs.isEmpty())
        co_return;
    const QJsonObject body{{QStringLiteral("file_ids"), wire::encodeValue(fileIDs)}, {QStringLiteral("action"), action}};
    const EngineReply reply = co_await send("POST", QStringLiteral("api/dedup/mark"), {}, body);
    co_await checked(reply, ReplyCheck::Status);
}

QCoro::Task<> EngineClient::dismissDuplicates(qint64 groupID, QList<qint64> fileIDs) const
{
    // A list holding only file 4 ends here as a success; files 4 and 9 go on to the engine.
    if (fileIDs.size() < 2)
        co_return; // one file cannot be "not a duplicate" of itself
    const QJsonObject body{{QStringLiteral("group_id"), groupID}, {QStringLiteral("file_ids"), wire::encodeValue(fileIDs)}};
    const EngineReply reply = co_await send("POST", QStringLiteral("api/dedup/dismiss"), {}, body);
    co_await checked(reply, ReplyCheck::Status);
}

// A collection of 0 or below is left out of the query, so it clears the whole library just as no
// value does. A caller who means one collection must make sure its id is positive.
QCoro::Task<> EngineClient::clearDuplicates(std::optional<qint64> collection) const
{
    const EngineReply reply = co_await send("DELETE", QStringLiteral("api/dedup"), positiveCollection(collection));
    co_await checked(reply, ReplyCheck::Status);
}

// The optional goes to the query without the positive test that the duplicate calls use, so don't
// expect 0 or a negative id to be handled the same way here.
QCoro::Task<QList<Person>> EngineClient::persons(std::optional<qint64> collection) const
{
    const EngineReply reply = co_await get(QStringLiteral("api/persons"), QueryItems().add(QStringLiteral("collection"), collection));
    const PersonsResponse answer = co_await decoded<PersonsResponse>(reply, ReplyCheck::None);
    co_return answer.persons;
}

QCoro::Task<QList<Person>> EngineClient::imagePeople(qint64 id) const
{
    // Read off the UI thread, as the photo's other inspector readings (EngineClientPhotos.cpp).
    const QString path = QStringLiteral("api/images/") + segment(id) + QStringLiteral("/people");
    const QueryItems query;
    // Decoding belongs inside this function: it runs off the UI thread, and only the finished list
    // comes back to the awaiting coroutine. It must not use the client or any UI object.
    auto read = [](EngineReply reply) { return decodeReply<PersonsResponse>(reply, ReplyCheck::None).persons; };
    QList<Person> persons = co_await getOffMainThread(path, query, read);
    co_return persons;
}

QCoro::Task<QList<ImageItem>> EngineClient::personPhotos(qint64 id, std::optional<qint64> collection) const
{
    const EngineReply reply = co_await get(personPath(id, QStringLiteral("/photos")),
                                           QueryItems().add(QStringLiteral("collection"), collection));
    const ImagesResponse answer = co_await decoded<ImagesResponse>(reply, ReplyCheck::None);
    co_return answer.images;
}

QCoro::Task<QList<Person>> EngineClient::personSuggestions(qint64 id, std::optional<int> limit, bool strict, bool named,
                                                           std::optional<double> max) const
{
    QueryItems query;
    query.add(QStringLiteral("limit"), limit);
    query.flag(QStringLiteral("strict"), strict);
    query.flag(QStringLiteral("named"), named);
    query.add(QStringLiteral("max"), max);
    const EngineReply reply = co_await get(personPath(id, QStringLiteral("/suggestions")), query);
    const SuggestionsResponse answer = co_await decoded<SuggestionsResponse>(reply, ReplyCheck::None);
    co_return answer.suggestions;
}

QCoro::Task<QList<NameProposal>> EngineClient::nameProposals(std::optional<double> max) const
{
    const EngineReply reply = co_await get(QStringLiteral("api/persons/proposals"), QueryItems().add(QStringLiteral("max"), max));
    const NameProposalsResponse answer = co_await decoded<NameProposalsResponse>(reply, ReplyCheck::None);
    co_return answer.proposals;
}

// A result of 0 means either that nothing was merged or that the count couldn't be read. Callers
// should therefore reload the persons whatever the number.
QCoro::Task<qint64> EngineClient::consolidatePersons(std::optional<double> max) const
{
    const EngineReply reply = co_await send("POST", QStringLiteral("api/persons/consolidate"),
                                            QueryItems().add(QStringLiteral("max"), max));
    // Kept apart from the decoding so that the two failures differ: a refusal throws from here,
    // while an unreadable body after an accepted request only costs the count.
    co_await checked(reply, ReplyCheck::Status);
    struct R {
        qint64 merged = 0;
        static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(R, merged)}; }
    };
    try {
        co_return wire::decode<R>(reply.body).merged;
    } catch (const DecodeError &) {
        co_return 0; // the merge happened; only its count is unknown
    }
}

// Returns the id the engine gives in "person". Unlike consolidatePersons it has no fallback: a
// reply that doesn't decode fails the call, though the split may already have been made, so reload
// before trying again.
QCoro::Task<qint64> EngineClient::splitPerson(qint64 id, qint64 collection, QString name) const
{
    const QJsonObject body{{QStringLiteral("collection"), collection}, {QStringLiteral("name"), name}};
    const EngineReply reply = co_await send("POST", personPath(id, QStringLiteral("/split")), {}, body);
    struct R {
        qint64 person = 0;
        static constexpr auto wireFields() { return std::tuple{WIRE_FIELD(R, person)}; }
    };
    const R answer = co_await decoded<R>(reply, ReplyCheck::Status);
    co_return answer.person;
}

QCoro::Task<> EngineClient::renamePerson(qint64 id, QString name) const
{
    const QJsonObject body{{QStringLiteral("name"), name}};
    const EngineReply reply = co_await send("PUT", personPath(id), {}, body);
    // The one call in this group that asks for the EngineError check, so that the engine's own
    // message about a refused name can reach the caller.
    co_await checked(reply, ReplyCheck::EngineError);
}

QCoro::Task<> EngineClient::deletePerson(qint64 id) const
{
    const EngineReply reply = co_await send("DELETE", personPath(id));
    co_await checked(reply, ReplyCheck::Status);
}

// The order of the arguments matters: the first id goes into the path and the second into the
// body, so ids 5 and 9 post "from" 9 to api/persons/5/merge. Swapping them asks for the opposite
// merge.
QCoro::Task<> EngineClient::mergePerson(qint64 id, qint64 from) const
{
    const QJsonObject body{{QStringLiteral("from"), from}};
    const EngineReply reply = co_await send("POST", personPath(id, QStringLiteral("/merge")), {}, body);
    co_await checked(reply, ReplyCheck::Status);
}

// Shaped like mergePerson, but the second id goes out as "other": ids 5 and 9 post "other" 9 to
// api/persons/5/dismiss.
QCoro::Task<> EngineClient::dismissPerson(qint64 id, qint64 other) const
{
    const QJsonObject body{{QStringLiteral("other"), other}};
    const EngineReply reply = co_await send("POST", personPath(id, QStringLiteral("/dismiss")), {}, body);
    co_await checked(reply, ReplyCheck::Status);
}

QCoro::Task<FacesStatus> EngineClient::facesStatus() const
{
    const EngineReply reply = co_await get(QStringLiteral("api/faces/status"));
    co_return co_await decoded<FacesStatus>(reply, ReplyCheck::None);
}

// Mind the difference from markDuplicates, where an empty list does nothing: here it starts a scan
// of everything. A caller with an empty selection who wants no scan must not call this.
QCoro::Task<Job> EngineClient::startFaceScan(std::optional<QList<qint64>> fileIDs) const
{
    // No list, or an empty one, scans the whole library: the body is then an empty object.
    QJsonObject body;
    if (fileIDs && !fileIDs->isEmpty())
        body.insert(QStringLiteral("file_ids"), wire::encodeValue(*fileIDs));
    const EngineReply reply = co_await send("POST", QStringLiteral("api/faces/scan"), {}, body);
    co_return co_await decoded<Job>(reply, ReplyCheck::Status);
}

// The payload goes out whole in one request, and the status is the only answer, so there is no
// count or Job to follow.
QCoro::Task<> EngineClient::importFaces(FaceScanPayload payload) const
{
    const QJsonObject body = wire::encodeObject(payload);
    const EngineReply reply = co_await send("POST", QStringLiteral("api/faces/import"), {}, body);
    co_await checked(reply, ReplyCheck::Status);
}
