// Persons: renaming, merging, splitting, deleting and consolidating them, a person's page with its
// look-alike suggestions, and the Train sheet's candidates.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"
#include "engine/models/SuggestionsResponse.h"

#include <algorithm>

namespace {

// Holds its own client: it runs on after the caller returned. Its outcome is not looked at.
QCoro::Task<> dismissInBackground(EngineClient engine, qint64 personID, qint64 other)
{
    try {
        co_await engine.dismissPerson(personID, other);
    } catch (...) {
    }
}

} // namespace

// ---- The persons refresh ----

QCoro::Task<> LibraryStore::reloadPersons()
{
    // Only the latest reload sent is kept: an older reply answers for a catalog since changed. The
    // persons of the collection asked for are never shown under another.
    const LibraryTicket ticket = scopeTicket();
    const quint64 reload = ++m_personsReload;
    QList<Person> list;
    try {
        const EngineClient engine = client();
        const std::optional<qint64> collection = m_selectedCollectionID;
        list = co_await engine.persons(collection);
    } catch (const std::exception &) {
        // A failed read counts as an empty list, so the persons shown are cleared rather than
        // kept.
        list.clear();
    }
    // With two reloads under way the counter stands at 2: the reply to the first still holds 1 and
    // is dropped, even if it arrives last.
    if (ticket.superseded() || reload != m_personsReload)
        co_return;
    setPersons(list);
}

QCoro::Task<> LibraryStore::refreshPersons()
{
    // Merges and deletions change which photos belong to whom, so the cached photo ids and the
    // filter go before the new list is read. reloadPersons alone leaves both in place.
    editPersonPhotoIDCache([](auto &cache) { cache.clear(); });
    clearPeopleFilter();
    co_await reloadPersons();
}

// ---- Person operations ----

QCoro::Task<qint64> LibraryStore::consolidatePersons(std::optional<double> max)
{
    const LibraryTicket ticket = libraryTicket();
    qint64 merged = 0;
    try {
        const EngineClient engine = client();
        merged = co_await engine.consolidatePersons(max);
    } catch (const std::exception &) {
        co_return 0;
    }
    // Nothing merged means the persons are unchanged, so no refresh is sent. The count is returned
    // even when another library is open by now; only a failed request gives 0 in its place.
    if (merged <= 0 || ticket.superseded())
        co_return merged;
    co_await refreshPersons();
    co_return merged;
}

QCoro::Task<> LibraryStore::deletePersons(QSet<qint64> ids)
{
    const LibraryTicket ticket = libraryTicket();
    for (const qint64 id : std::as_const(ids)) {
        try {
            const EngineClient engine = client();
            co_await engine.deletePerson(id);
        } catch (const std::exception &) {
            // skipped; the others still go
        }
        // Checked after each wait, because client() is fetched anew for every id: going on after a
        // switch would send this library's ids to another library's engine.
        if (ticket.superseded())
            co_return;
    }
    co_await refreshPersons();
}

QCoro::Task<> LibraryStore::mergeSelectedPersons(QSet<qint64> ids)
{
    // Collected in the order of m_persons, not of the set, so that "the earlier one" in a tie
    // means earlier in the list. Ids the list doesn't hold drop out here, and fewer than two
    // remaining leave nothing to merge.
    QList<Person> picked;
    for (const Person &person : std::as_const(m_persons)) {
        if (ids.contains(person.id))
            picked.append(person);
    }
    if (picked.size() < 2)
        co_return;
    // A named person beats an unnamed one; then more photos; on a tie the earlier one stays.
    qsizetype best = 0;
    for (qsizetype i = 1; i < picked.size(); ++i) {
        const Person &c = picked.at(i);
        const Person &b = picked.at(best);
        const bool named = !c.name.isEmpty();
        const bool bestNamed = !b.name.isEmpty();
        // Take an unnamed person with 40 photos, then named ones with 3 and 9. The first named one
        // wins over the 40, the second wins by 9 to 3, and best ends at 2. An unnamed person with
        // 50 after them would change nothing, since a named best rules out the second half of the
        // condition.
        if ((named && (!bestNamed || b.count < c.count)) || (!named && !bestNamed && b.count < c.count))
            best = i;
    }
    QList<qint64> pickedIDs;
    for (const Person &person : std::as_const(picked))
        pickedIDs.append(person.id);
    // The kept person's id may stay in the list, as mergePersons skips it.
    co_await mergePersons(pickedIDs, picked.at(best).id);
}

// Giving a person a name that another one already has joins the two: the other is merged into id
// first, then id takes the name. The result is true only when the engine accepted the rename and
// the library was still the same after the waits that are checked here.
QCoro::Task<bool> LibraryStore::renamePerson(qint64 id, QString name)
{
    const LibraryTicket ticket = libraryTicket();
    const QString trimmed = name.trimmed();
    std::optional<qint64> clash;
    // Clearing a name skips the search. Otherwise the empty text would match an unnamed person and
    // merge two strangers.
    if (!trimmed.isEmpty()) {
        for (const Person &person : std::as_const(m_persons)) {
            // The person's own entry is left out, so changing only the capitals of a name is a
            // plain rename and not a clash.
            if (person.id != id && person.name.compare(trimmed, Qt::CaseInsensitive) == 0) {
                clash = person.id;
                break;
            }
        }
    }
    if (clash) {
        try {
            const EngineClient engine = client();
            // The engine takes the person who stays first. The clashing one goes into id, so the
            // id the caller holds remains valid.
            co_await engine.mergePerson(id, *clash);
        } catch (const std::exception &error) {
            if (!ticket.superseded())
                report(MessageBoard::Action::renamePerson, QStringLiteral("Couldn't merge with \u201C") + trimmed
                                                               + QStringLiteral("\u201D: ") + DescribedError::describe(error));
            // Stops before the rename, so a failed merge does not leave two persons with the same
            // name.
            co_return false;
        }
        if (ticket.superseded())
            co_return false;
    }
    std::optional<QString> refusal;
    try {
        const EngineClient engine = client();
        co_await engine.renamePerson(id, trimmed);
    } catch (const std::exception &error) {
        // Only noted here and handled below, because C++ allows no co_await inside a catch block
        // and the refusal may need a refresh.
        refusal = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return false;
    if (refusal) {
        report(MessageBoard::Action::renamePerson, *refusal);
        // The clashing person is gone already: the list must not keep showing it.
        if (clash)
            co_await refreshPersons();
        co_return false;
    }
    reportSuccess(MessageBoard::Action::renamePerson);
    if (clash) {
        // The same clearing as in refreshPersons, done by hand so that the open page gets its
        // photos before the list is reloaded at the end. Without a clash no photo changed hands,
        // and both the cache and the filter stay.
        editPersonPhotoIDCache([](auto &cache) { cache.clear(); });
        clearPeopleFilter();
        try {
            const EngineClient engine = client();
            const std::optional<qint64> wholeLibrary;
            // The mark has to be taken before the request goes out: it stands for the moment the
            // read began, and withUserWrites gets it together with the reply.
            const UserWrites::Mark read = m_list.writes().now();
            const QList<ImageItem> photos = co_await engine.personPhotos(id, wholeLibrary);
            // The user may have turned to another person's page during the wait, and these photos
            // must not land there.
            if (!ticket.superseded() && personPageOpen(id))
                setPersonPhotos(withUserWrites(photos, read));
        } catch (const std::exception &) {
            // the page keeps its photos
        }
        if (ticket.superseded())
            co_return false;
    }
    co_await reloadPersons();
    co_return true;
}

QCoro::Task<std::optional<qint64>> LibraryStore::nameInCollection(qint64 id, QString name)
{
    if (!m_selectedCollectionID)
        co_return std::nullopt;
    const LibraryTicket ticket = libraryTicket();
    qint64 holder = 0;
    try {
        const EngineClient engine = client();
        // The selection is read again here without a wait since the check at the top, so it still
        // holds a value.
        holder = co_await engine.splitPerson(id, *m_selectedCollectionID, name);
    } catch (const std::exception &error) {
        if (!ticket.superseded())
            report(MessageBoard::Action::nameInCollection,
                   QStringLiteral("Couldn't name in this collection: ") + DescribedError::describe(error));
        co_return std::nullopt;
    }
    if (ticket.superseded())
        co_return std::nullopt;
    reportSuccess(MessageBoard::Action::nameInCollection);
    co_await refreshPersons();
    // This is the id the engine answered with, not the one passed in, so callers should go on with
    // the returned id.
    co_return holder;
}

QStringList LibraryStore::personNames() const
{
    // Unnamed persons are left out, but two persons with the same name give two entries.
    QStringList names;
    for (const Person &person : m_persons) {
        if (!person.name.isEmpty())
            names.append(person.name);
    }
    // By character code, a capital Z comes before a small a.
    std::sort(names.begin(), names.end()); // plain order, case-sensitive and not localised
    return names;
}

// Asks for a single suggestion within bestMatchMax. No match and a failed request both come back
// as nullopt, and the open page's suggestions are not touched.
QCoro::Task<std::optional<Person>> LibraryStore::bestMatch(qint64 id)
{
    try {
        const EngineClient engine = client();
        const std::optional<int> limit = 1;
        const std::optional<double> max = bestMatchMax;
        const QList<Person> found = co_await engine.personSuggestions(id, limit, false, true, max);
        if (!found.isEmpty())
            co_return found.first();
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

// There is no direct question for a distance: it is looked up in the suggestions for the first
// person. So nullopt can mean that the request failed, but also that the second person lies beyond
// distanceMax or was cut off by distanceLimit.
QCoro::Task<std::optional<double>> LibraryStore::distance(qint64 from, qint64 to)
{
    try {
        const EngineClient engine = client();
        const std::optional<int> limit = distanceLimit;
        const std::optional<double> max = distanceMax;
        const QList<Person> found = co_await engine.personSuggestions(from, limit, false, true, max);
        for (const Person &person : found) {
            if (person.id == to)
                co_return person.distance;
        }
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

QCoro::Task<> LibraryStore::mergePerson(qint64 from, qint64 into)
{
    const LibraryTicket ticket = libraryTicket();
    try {
        const EngineClient engine = client();
        // The order turns round here: this method takes the person who goes first, the engine the
        // one who stays. Swapped, the wrong person would survive.
        co_await engine.mergePerson(into, from);
    } catch (const std::exception &) {
        // refreshed all the same
    }
    if (ticket.superseded())
        co_return;
    co_await refreshPersons();
}

QCoro::Task<> LibraryStore::mergePersons(QList<qint64> ids, qint64 into)
{
    const LibraryTicket ticket = libraryTicket();
    for (const qint64 id : std::as_const(ids)) {
        // Callers may pass the kept person along with the rest: with ids 4, 7 and 9 and into 7,
        // only 4 and 9 are sent. A merge that fails does not stop the others, and one refresh at
        // the end covers them all.
        if (id == into)
            continue;
        try {
            const EngineClient engine = client();
            co_await engine.mergePerson(into, id);
        } catch (const std::exception &) {
        }
        if (ticket.superseded())
            co_return;
    }
    co_await refreshPersons();
}

// ---- A person's page and its suggestions ----

QCoro::Task<QList<Person>> LibraryStore::readSuggestions(qint64 personID, bool train)
{
    // Catches nothing itself: a failure reaches the caller, and each caller here turns it into an
    // empty list. The result is not narrowed to the selected collection either; scopedSuggestions
    // does that where it is wanted.
    const EngineClient engine = client();
    QueryItems query;
    // Only the Train sheet's read, through loadSuggestions, sets a limit and asks for strict
    // matches. The page's reads send no query items.
    if (train) {
        query.add(QStringLiteral("limit"), trainLimit);
        query.add(QStringLiteral("strict"), QStringLiteral("1"));
    }
    const QString path = QStringLiteral("api/persons/%1/suggestions").arg(personID);
    const EngineReply reply = co_await engine.get(path, query);
    SuggestionsResponse answer = co_await EngineClient::decoded<SuggestionsResponse>(reply, EngineClient::ReplyCheck::None);
    co_return std::move(answer.suggestions);
}

QCoro::Task<> LibraryStore::loadPersonPhotos(qint64 personID)
{
    // Opening a page makes it the one that late replies may still write to; its photos are the
    // collection's asked for.
    const LibraryTicket ticket = scopeTicket();
    const quint64 load = ++m_personPageLoad;
    m_personPage = personID;
    // The ticket alone would not notice a second page opened in the same collection. If person 5
    // is opened and then person 8, the counter moves from 1 to 2, and the first load stops at its
    // next check instead of writing over the page of 8.
    const auto current = [&] { return !ticket.superseded() && load == m_personPageLoad; };

    QList<ImageItem> photos;
    const UserWrites::Mark read = m_list.writes().now();
    try {
        const EngineClient engine = client();
        const std::optional<qint64> collection = m_selectedCollectionID;
        photos = co_await engine.personPhotos(personID, collection);
    } catch (const std::exception &) {
        photos.clear();
    }
    if (!current())
        co_return;
    // Set before the suggestions are asked for, so a slow answer there does not hold back the
    // photos.
    setPersonPhotos(withUserWrites(photos, read));

    QList<Person> found;
    try {
        found = co_await readSuggestions(personID, false);
    } catch (const std::exception &) {
        found.clear();
    }
    if (!current())
        co_return;
    setSuggestions(scopedSuggestions(found));
}

QList<Person> LibraryStore::scopedSuggestions(const QList<Person> &list) const
{
    if (!m_selectedCollectionID)
        return list;
    // Relies on m_persons being the list read for the selected collection; its ids decide who
    // counts as present here.
    QSet<qint64> here;
    for (const Person &person : m_persons)
        here.insert(person.id);
    QList<Person> scoped;
    for (const Person &person : list) {
        // A named person is worth suggesting from anywhere, an unnamed one only from this
        // collection. With 3 and 5 here, a list of unnamed 5, named 8 and unnamed 9 gives 5 and 8,
        // in the order they came.
        if (here.contains(person.id) || !person.name.isEmpty())
            scoped.append(person);
    }
    return scoped;
}

void LibraryStore::dismissSuggestion(qint64 suggestedID, qint64 personID)
{
    // Taken off the page at once, without waiting for the engine. If the request fails, the entry
    // is not put back; a later read of the suggestions decides.
    editSuggestions([&](QList<Person> &list) {
        list.removeIf([&](const Person &person) { return person.id == suggestedID; });
    });
    // The engine wants the page's person first and the dismissed one second, the reverse of this
    // method's parameters.
    dismissInBackground(client(), personID, suggestedID);
}

QCoro::Task<> LibraryStore::dismissAllSuggestions(qint64 personID)
{
    const LibraryTicket ticket = libraryTicket();
    // The ids are copied out first, because the list they come from is emptied before the first
    // request and may be replaced during the waits.
    QList<qint64> ids;
    for (const Person &person : std::as_const(m_suggestions))
        ids.append(person.id);
    setSuggestions({});
    for (const qint64 id : std::as_const(ids)) {
        try {
            const EngineClient engine = client();
            co_await engine.dismissPerson(personID, id);
        } catch (const std::exception &) {
        }
        if (ticket.superseded())
            co_return;
    }
    // Asked again once all dismissals are out, so the page shows what the engine still suggests,
    // which can include someone whose dismissal failed.
    QList<Person> found;
    try {
        found = co_await readSuggestions(personID, false);
    } catch (const std::exception &) {
        found.clear();
    }
    if (!ticket.superseded() && personPageOpen(personID))
        setSuggestions(found);
}

QCoro::Task<> LibraryStore::mergeSuggestions(QSet<qint64> ids, qint64 personID)
{
    const LibraryTicket ticket = libraryTicket();
    // Includes a refresh of the persons, so m_persons is read anew before scopedSuggestions uses
    // it at the end. It returns early without a word when the library changes, hence the check
    // that follows.
    co_await mergePersons(QList<qint64>(ids.cbegin(), ids.cend()), personID);
    if (ticket.superseded())
        co_return;

    // The page now shows the person's photos across the whole library.
    QList<ImageItem> photos;
    const UserWrites::Mark read = m_list.writes().now();
    try {
        const EngineClient engine = client();
        const std::optional<qint64> wholeLibrary;
        photos = co_await engine.personPhotos(personID, wholeLibrary);
    } catch (const std::exception &) {
        // Unlike confirmCandidates, which keeps the photos shown when this read fails, the page is
        // emptied here.
        photos.clear();
    }
    if (ticket.superseded())
        co_return;
    if (personPageOpen(personID))
        setPersonPhotos(withUserWrites(photos, read));

    QList<Person> found;
    try {
        found = co_await readSuggestions(personID, false);
    } catch (const std::exception &) {
        found.clear();
    }
    if (!ticket.superseded() && personPageOpen(personID))
        setSuggestions(scopedSuggestions(found));
}

// Hands the candidates to the caller and leaves m_suggestions alone, so the Train sheet and the
// person's page do not overwrite each other. An empty list stands for a failure as well as for no
// candidates.
QCoro::Task<QList<Person>> LibraryStore::loadSuggestions(qint64 personID)
{
    try {
        co_return co_await readSuggestions(personID, true);
    } catch (const std::exception &) {
        co_return QList<Person>();
    }
}

QCoro::Task<> LibraryStore::confirmCandidates(QSet<qint64> ids, qint64 personID)
{
    const LibraryTicket ticket = libraryTicket();
    co_await mergePersons(QList<qint64>(ids.cbegin(), ids.cend()), personID);
    if (ticket.superseded())
        co_return;
    try {
        const EngineClient engine = client();
        const std::optional<qint64> wholeLibrary;
        // Taken before the request, as in renamePerson, since the user may change photos while the
        // reply is on its way.
        const UserWrites::Mark read = m_list.writes().now();
        const QList<ImageItem> photos = co_await engine.personPhotos(personID, wholeLibrary);
        if (!ticket.superseded() && personPageOpen(personID))
            setPersonPhotos(withUserWrites(photos, read));
    } catch (const std::exception &) {
        // the page keeps its photos
    }
    // Stands outside the try block, so the suggestions are cleared even when the photos could not
    // be read. They are not asked for again here, unlike in mergeSuggestions.
    if (!ticket.superseded() && personPageOpen(personID))
        setSuggestions({});
}
