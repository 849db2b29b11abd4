// Collections, albums and smart collections: the engine changes them, the store mirrors the lists,
// keeps the sidebar's selection valid and words the outcome on the message line.
#include "store/LibraryStore.h"

#include "engine/EngineClient.h"
#include "engine/EngineError.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <memory>

namespace {

QString quoted(const QString &name)
{
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

// Gives "1 photo" for 1 and the plural for other counts, "0 photos" included.
QString photos(qint64 n)
{
    return n == 1 ? QStringLiteral("1 photo") : QStringLiteral("%1 photos").arg(n);
}

// The id and every id below it, following parent links; each id is taken once, so a loop or a
// repeated id in the engine's tree cannot keep the walk going.
template <class Item>
QSet<qint64> subtreeIDs(const QList<Item> &items, qint64 rootID)
{
    // The root is in the result even when no item has that id. With 2 under 1, 3 under 2 and 4 at
    // the top, starting from 1 gives 1, 2 and 3.
    QSet<qint64> ids{rootID};
    QList<qint64> pending{rootID};
    while (!pending.isEmpty()) {
        const qint64 parent = pending.takeFirst();
        // The whole list is scanned for each pending id, so items may come in any order, children
        // before parents included.
        for (const Item &item : items) {
            if (item.parentId == parent && !ids.contains(item.id)) {
                ids.insert(item.id);
                pending.append(item.id);
            }
        }
    }
    return ids;
}

// The ids of a list of nodes.
template <class Item>
QSet<qint64> idsOf(const QList<Item> &items)
{
    QSet<qint64> ids;
    for (const Item &item : items)
        ids.insert(item.id);
    return ids;
}

// A node of that name under that parent that is not one of the known ones: the one a create whose
// answer was lost made. Its id goes to `id`.
template <class Item>
bool foundCreated(const QList<Item> &items, const QString &name, qint64 parent, const QSet<qint64> &known, qint64 &id)
{
    // The known ids rule out a node of the same name that already stood under that parent. The
    // first match in list order wins, and names must be equal exactly.
    for (const Item &item : items) {
        if (item.name == name && item.parentId == parent && !known.contains(item.id)) {
            id = item.id;
            return true;
        }
    }
    return false;
}

// The arguments are taken by value because the coroutine is suspended while the engine answers.
// The id comes back through the shared pointer, since the result itself only says whether the
// album was found.
QCoro::Task<std::optional<bool>> findCreatedAlbum(EngineClient engine, QString name, qint64 parent, QSet<qint64> known,
                                                  std::shared_ptr<qint64> id)
{
    const QList<Album> albums = co_await engine.albums();
    co_return foundCreated(albums, name, parent, known, *id);
}

QCoro::Task<std::optional<bool>> findCreatedCollection(EngineClient engine, QString name, qint64 parent,
                                                       QSet<qint64> known, std::shared_ptr<qint64> id)
{
    const QList<PhotoCollection> collections = co_await engine.collections();
    co_return foundCreated(collections, name, parent, known, *id);
}

// These are the ids the store shows now, not a fresh read. createNode takes them before it sends,
// so the node being made cannot be among them.
QSet<qint64> shownAlbums(const LibraryStore &store)
{
    return idsOf(store.albums());
}

QSet<qint64> shownCollections(const LibraryStore &store)
{
    return idsOf(store.collections());
}

// The album and collection trees are edited alike; this is what differs.
struct Tree {
    // Put into messages as it stands, and with an s added where moveNode needs the plural.
    QString noun; // "album" or "collection"
    MessageBoard::Action creating;
    MessageBoard::Action moving;
    // Pointers to members let createNode and moveNode serve both trees. For create and move the
    // second number is the parent, with 0 for the top level.
    QCoro::Task<qint64> (EngineClient::*create)(QString, qint64) const;
    QCoro::Task<> (EngineClient::*move)(qint64, qint64) const;
    QSet<qint64> (LibraryStore::*subtree)(qint64) const;
    QCoro::Task<> (LibraryStore::*reload)();
    // A create read back: the tree as the engine has it, against the nodes the store shows.
    QCoro::Task<std::optional<bool>> (*findCreated)(EngineClient, QString, qint64, QSet<qint64>, std::shared_ptr<qint64>);
    QSet<qint64> (*shownIDs)(const LibraryStore &);
};

// The initialisers go by position, and the album and collection functions have matching
// signatures, so the compiler would not notice one put in the other tree's place.
const Tree albumTree{QStringLiteral("album"),
                     MessageBoard::Action::createAlbum,
                     MessageBoard::Action::moveAlbum,
                     &EngineClient::createAlbum,
                     &EngineClient::moveAlbum,
                     &LibraryStore::albumSubtreeIDs,
                     &LibraryStore::reloadAlbums,
                     &findCreatedAlbum,
                     &shownAlbums};
const Tree collectionTree{QStringLiteral("collection"),
                          MessageBoard::Action::createCollection,
                          MessageBoard::Action::moveCollection,
                          &EngineClient::createCollection,
                          &EngineClient::moveCollection,
                          &LibraryStore::collectionSubtreeIDs,
                          &LibraryStore::reloadCollections,
                          &findCreatedCollection,
                          &shownCollections};

// Turns a create that returns an id into a task without a result, which is the form the send
// callback yields. If the create throws, the stored id is left untouched.
QCoro::Task<> keepCreatedID(QCoro::Task<qint64> creating, std::shared_ptr<qint64> id)
{
    *id = co_await std::move(creating);
}

// The new node's id (0 when the engine named none); none when it was not made, which the message
// line says, or when the library changed meanwhile. A create is a keyed write: one whose answer
// was lost is read back.
QCoro::Task<std::optional<qint64>> createNode(LibraryStore &store, const Tree &tree, QString name, qint64 parent)
{
    // The store may be destroyed during the wait. The pointer becomes null then, and it has to be
    // tested before the reference is used again.
    const QPointer<LibraryStore> self(&store);
    const LibraryStore::LibraryTicket ticket = store.libraryTicket();
    // Shared by the send and the read-back, so whichever of them learns the id can store it. It
    // stays 0 if the engine answers without naming one.
    const auto id = std::make_shared<qint64>(0);
    LibraryStore::KeyedWrite keyed;
    // Everything is captured by value: the callback is moved into the keyed write and must not
    // depend on this function's arguments.
    keyed.send = [create = tree.create, name, parent, id](const EngineClient &engine) {
        return keepCreatedID((engine.*create)(name, parent), id);
    };
    // The capture calls shownIDs right here, before the create is sent. Taken later, the set could
    // already hold the new node, and the read-back would then pass over it.
    keyed.readBack = [find = tree.findCreated, name, parent, known = tree.shownIDs(store), id](const EngineClient &engine) {
        return find(engine, name, parent, known, id);
    };
    keyed.abandoned = [ticket] { return ticket.libraryChanged(); };
    const LibraryStore::WriteOutcome outcome = co_await store.sendKeyedWrite(std::move(keyed));
    // The null check comes first, ahead of any use of the store. These three endings stay silent;
    // the caller sees none and stops.
    if (!self || outcome.end == LibraryStore::WriteEnd::dropped || ticket.superseded())
        co_return std::nullopt;
    if (!outcome.saved()) {
        store.report(tree.creating, QStringLiteral("Couldn't create ") + tree.noun + QStringLiteral(": ")
                                        + LibraryStore::writeFailureText(outcome, name));
        co_return std::nullopt;
    }
    store.reportSuccess(tree.creating);
    // May be 0 although the node exists, so callers reload in any case and select only an id above
    // 0.
    co_return *id;
}

// Moves that cannot work are turned away before the engine is asked. The shown tree is not edited
// here; after a successful move it is reloaded from the engine.
QCoro::Task<> moveNode(LibraryStore &store, const Tree &tree, qint64 id, std::optional<qint64> parent)
{
    // Dropping a node on itself does nothing and says nothing. An absent parent, meaning the top
    // level, never equals an id.
    if (parent == id)
        co_return;
    // Under one of its own descendants the node would leave the tree with them.
    if (parent && (store.*tree.subtree)(id).contains(*parent)) {
        store.report(tree.moving,
                     QStringLiteral("Couldn't move %1: it can't go inside one of its own %1s.").arg(tree.noun));
        co_return;
    }
    const LibraryStore::LibraryTicket ticket = store.libraryTicket();
    std::optional<QString> failure;
    try {
        const EngineClient engine = store.client();
        // The engine takes 0 for the top level.
        const qint64 parentID = parent.value_or(0);
        co_await (engine.*tree.move)(id, parentID);
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    // Checked ahead of the failure, so neither outcome is reported against a library opened in the
    // meantime.
    if (ticket.superseded())
        co_return;
    if (failure) {
        store.report(tree.moving, QStringLiteral("Couldn't move ") + tree.noun + QStringLiteral(": ") + *failure);
        co_return;
    }
    store.reportSuccess(tree.moving);
    co_await (store.*tree.reload)();
}

} // namespace

// ---- Reloads ----

QCoro::Task<> LibraryStore::reloadAlbums()
{
    // Two guards are taken before the request goes out: the ticket tells whether the store has
    // moved on, and the read token tells whether this answer may still replace the list when
    // several reloads overlap.
    const LibraryTicket ticket = libraryTicket();
    const ListReads::Read read = m_albumReads.sent();
    QList<Album> albums;
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        albums = co_await engine.albums();
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return;
    if (failure) {
        reportListFailure(ListKind::albums, *failure); // the list shown stays as it was
        co_return;
    }
    // Noted as soon as the read succeeds, even if the token then keeps this answer from being
    // shown.
    listLoaded(ListKind::albums);
    if (m_albumReads.answered(read))
        setAlbums(albums);
}

QCoro::Task<> LibraryStore::reloadCollections()
{
    const LibraryTicket ticket = libraryTicket();
    const ListReads::Read read = m_collectionReads.sent();
    // Unlike the album reload, a failure here is silent: setCollections is not reached and the
    // shown list stays as it was.
    try {
        const EngineClient engine = client();
        const QList<PhotoCollection> collections = co_await engine.collections();
        if (!ticket.superseded() && m_collectionReads.answered(read))
            setCollections(collections);
    } catch (...) {
    }
}

// The three reloads run one after another, each waiting for the last, and the chain stops as soon
// as the ticket is superseded.
QCoro::Task<> LibraryStore::reloadPhotoCounts()
{
    const LibraryTicket ticket = libraryTicket();
    co_await reloadStats();
    if (ticket.superseded())
        co_return;
    co_await reloadCollections();
    if (ticket.superseded())
        co_return;
    co_await reloadAlbums();
}

QCoro::Task<> LibraryStore::reloadSmartCollections()
{
    const LibraryTicket ticket = libraryTicket();
    const ListReads::Read read = m_smartCollectionReads.sent();
    QList<SmartCollection> lists;
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        lists = co_await engine.smartCollections();
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    // The token is tested before the failure too, so an outdated read neither reports an error nor
    // empties the list. reloadAlbums, in contrast, reports a failure whatever its token says.
    if (ticket.superseded() || !m_smartCollectionReads.answered(read))
        co_return;
    // A list that can't be read is shown as none rather than as a stale one, and said so.
    if (failure)
        reportListFailure(ListKind::smartCollections, *failure);
    else
        listLoaded(ListKind::smartCollections);
    // After a failure the local list is still empty, so this clears what was shown.
    setSmartCollections(lists);
}

// ---- Albums ----

QCoro::Task<> LibraryStore::createAlbum(QString name, std::optional<qint64> parent)
{
    name = name.trimmed();
    if (name.isEmpty())
        co_return;
    const LibraryTicket ticket = libraryTicket();
    const std::optional<qint64> id = co_await createNode(*this, albumTree, name, parent.value_or(0));
    if (!id || ticket.superseded())
        co_return;
    co_await reloadAlbums();
    if (ticket.superseded())
        co_return;
    // With an id of 0 the album was made but not named by the engine, so the selection stays where
    // it is.
    if (*id > 0)
        selectAlbum(*id);
}

// Makes a top-level album and then fills it, as two separate writes. The second can fail after the
// first succeeded, and the message then says both.
QCoro::Task<> LibraryStore::createAlbum(QString name, QList<qint64> fileIDs)
{
    name = name.trimmed();
    if (name.isEmpty())
        co_return;
    const LibraryTicket ticket = libraryTicket();
    const std::optional<qint64> created = co_await createNode(*this, albumTree, name, 0);
    if (!created || ticket.superseded())
        co_return;
    const qint64 id = *created;
    // Stays empty when no photos were sent, which keeps "nothing to add" apart from "adding
    // failed" further down.
    std::optional<WriteOutcome> filled;
    if (id > 0 && !fileIDs.isEmpty()) {
        const QPointer<LibraryStore> self(this);
        // An absent collection makes sendToAlbum check a lost answer against the file ids
        // themselves.
        const std::optional<qint64> noCollection;
        const auto added = std::make_shared<qint64>(0);
        filled = co_await sendToAlbum(id, fileIDs, noCollection, added);
        if (!self || ticket.superseded())
            co_return;
    }
    // Runs even when the photos were not taken, because the album exists by now and has to appear.
    co_await reloadAlbums();
    if (ticket.superseded())
        co_return;
    if (id > 0)
        selectAlbum(id);
    // The album exists; photos the engine did not take are said so.
    if (filled && !filled->saved()) {
        report(MessageBoard::Action::createAlbum, QStringLiteral("Created ") + quoted(name)
                                                      + QStringLiteral(", but couldn't add the photos: ")
                                                      + writeFailureText(*filled, name));
        co_return;
    }
    const QString made = QStringLiteral("Created ") + quoted(name) + QStringLiteral(" with ") + photos(fileIDs.size());
    reportDone(MessageBoard::Action::createAlbum, made + QStringLiteral("."));
}

// A failed rename gives no message; the reload runs either way and puts the engine's name back on
// screen.
QCoro::Task<> LibraryStore::renameAlbum(qint64 id, QString name)
{
    name = name.trimmed();
    if (name.isEmpty())
        co_return;
    const LibraryTicket ticket = libraryTicket();
    try {
        const EngineClient engine = client();
        co_await engine.renameAlbum(id, name);
    } catch (...) {
        // the reload shows whichever name the engine kept
    }
    if (ticket.superseded())
        co_return;
    co_await reloadAlbums();
}

QCoro::Task<> LibraryStore::deleteAlbum(qint64 id)
{
    const LibraryTicket ticket = libraryTicket();
    try {
        const EngineClient engine = client();
        co_await engine.deleteAlbum(id);
    } catch (...) {
    }
    if (ticket.superseded())
        co_return; // the id names no album of the library open now
    // The selection moves off the album before the reload, so the view does not go on pointing at
    // an id that is about to leave the list.
    if (m_selectedAlbumID == id)
        selectCollection(std::nullopt);
    co_await reloadAlbums();
}

QCoro::Task<> LibraryStore::moveAlbum(qint64 id, std::optional<qint64> parent)
{
    co_await moveNode(*this, albumTree, id, parent);
}

namespace {

// The count is stored only when the engine answers. If the add throws, it keeps its earlier value,
// which callers set to 0.
QCoro::Task<> keepAddedCount(QCoro::Task<qint64> adding, std::shared_ptr<qint64> added)
{
    *added = co_await std::move(adding);
}

// Whether the album holds every one of the photos.
QCoro::Task<std::optional<bool>> albumHolds(EngineClient engine, qint64 album, QList<qint64> fileIDs)
{
    const QList<qint64> held = co_await engine.albumFileIDs(album);
    // A set keeps the check quick for large albums, where searching the list once for each photo
    // would not be.
    const QSet<qint64> inAlbum(held.cbegin(), held.cend());
    // Photos already in the album from before count as held, and an empty list is held by
    // definition.
    co_return std::all_of(fileIDs.cbegin(), fileIDs.cend(), [&](qint64 id) { return inAlbum.contains(id); });
}

} // namespace

// The one path by which photos or a whole collection go into an album. Only a direct answer fills
// in the added count; when the outcome rests on a read-back the count is not set, and callers have
// to word their message accordingly.
QCoro::Task<LibraryStore::WriteOutcome> LibraryStore::sendToAlbum(qint64 id, QList<qint64> fileIDs,
                                                                  std::optional<qint64> collectionID,
                                                                  std::shared_ptr<qint64> added)
{
    const LibraryTicket ticket = libraryTicket();
    KeyedWrite keyed;
    keyed.send = [id, fileIDs, collectionID, added](const EngineClient &engine) {
        return keepAddedCount(engine.addToAlbum(id, fileIDs, collectionID), added);
    };
    // When a collection is added the file list may be empty, and checking an empty list would
    // succeed at once. The collection's own photos are therefore looked up for the check.
    if (collectionID) {
        // The collection's photos as the engine lists them, all of them in the album.
        keyed.readBack = [this, id, collection = *collectionID](const EngineClient &) {
            return albumHoldsCollection(id, collection);
        };
    } else {
        keyed.readBack = [id, fileIDs](const EngineClient &engine) { return albumHolds(engine, id, fileIDs); };
    }
    // Lets the keyed write find out that the library has changed, since the album id belongs to
    // the library it was sent for.
    keyed.abandoned = [ticket] { return ticket.libraryChanged(); };
    co_return co_await sendKeyedWrite(std::move(keyed));
}

// Reads the collection first and then the album, and compares the two. If either read throws, the
// exception goes to the caller instead of counting as "not held".
QCoro::Task<std::optional<bool>> LibraryStore::albumHoldsCollection(qint64 album, qint64 collection)
{
    const QList<qint64> photos = co_await collectionImageIDs(collection);
    const EngineClient engine = client();
    co_return co_await albumHolds(engine, album, photos);
}

QCoro::Task<> LibraryStore::addToAlbum(qint64 id, QList<qint64> fileIDs)
{
    if (fileIDs.isEmpty())
        co_return;
    // Drops start this without waiting: the store may be gone, or another library open, when a
    // reply comes back.
    const QPointer<LibraryStore> self(this);
    const LibraryTicket ticket = libraryTicket();
    // Starts at 0, which after a direct answer means that the engine added nothing.
    const auto added = std::make_shared<qint64>(0);
    const std::optional<qint64> noCollection;
    const WriteOutcome outcome = co_await sendToAlbum(id, fileIDs, noCollection, added);
    // The store pointer is tested first, since the later lines use members. A dropped write is not
    // reported as a failure.
    if (!self || ticket.superseded() || outcome.end == WriteEnd::dropped)
        co_return;
    if (!outcome.saved()) {
        report(MessageBoard::Action::addToAlbum,
               QStringLiteral("Couldn't add to the album: ") + writeFailureText(outcome, albumName(id)));
        co_return;
    }
    // Read back, the photos are in the album: how many were there before is not known.
    if (outcome.end == WriteEnd::heldOnRead)
        *added = fileIDs.size();
    co_await reloadAlbums();
    if (ticket.superseded())
        co_return;

    // Looked up after the reload, so the message carries the name the album has now.
    const QString name = albumName(id);
    // With five photos sent and an answer of 3 the message says "Added 3 photos"; an answer of 0
    // is worded as already in the album.
    if (*added != 0)
        reportDone(MessageBoard::Action::addToAlbum,
                   QStringLiteral("Added ") + photos(*added) + QStringLiteral(" to ") + quoted(name) + QStringLiteral("."));
    else
        reportDone(MessageBoard::Action::addToAlbum, QStringLiteral("Already in ") + quoted(name) + QStringLiteral("."));

    // Compared after the waits, so what counts is the album selected now and not the one selected
    // when the drop began.
    if (m_selectedAlbumID == id)
        co_await reloadImages();
}

// Falls back to the plain word "album" for an id not in the list, so the messages built from it
// still read as sentences.
QString LibraryStore::albumName(qint64 id) const
{
    for (const Album &album : m_albums) {
        if (album.id == id)
            return album.name;
    }
    return QStringLiteral("album");
}

// Sends the collection's id with an empty file list, leaving it to the engine to work out the
// photos. Its progress and silent endings match those of addToAlbum.
QCoro::Task<> LibraryStore::addCollectionToAlbum(qint64 id, qint64 collectionID)
{
    const QPointer<LibraryStore> self(this);
    const LibraryTicket ticket = libraryTicket();
    const auto added = std::make_shared<qint64>(0);
    const QList<qint64> noFiles;
    const std::optional<qint64> collection = collectionID;
    const WriteOutcome outcome = co_await sendToAlbum(id, noFiles, collection, added);
    if (!self || ticket.superseded() || outcome.end == WriteEnd::dropped)
        co_return;
    if (!outcome.saved()) {
        report(MessageBoard::Action::addToAlbum,
               QStringLiteral("Couldn't add the collection: ") + writeFailureText(outcome, albumName(id)));
        co_return;
    }
    co_await reloadAlbums();
    if (ticket.superseded())
        co_return;
    // The images are reloaded before the outcome is reported, and as this is one more wait, the
    // ticket is tested again after it.
    if (m_selectedAlbumID == id)
        co_await reloadImages();
    if (ticket.superseded())
        co_return;
    // Read back, the collection's photos are in the album: how many were added is not known.
    reportDone(MessageBoard::Action::addToAlbum,
               outcome.end == WriteEnd::heldOnRead
                   ? QStringLiteral("Added the collection to the album.")
                   : QStringLiteral("Added ") + photos(*added) + QStringLiteral(" to the album."));
}

// The set includes the album itself, even if the list does not show it. moveNode uses it to refuse
// a parent that lies inside the node being moved.
QSet<qint64> LibraryStore::albumSubtreeIDs(qint64 albumID) const
{
    return subtreeIDs(m_albums, albumID);
}

QSet<qint64> LibraryStore::collectionSubtreeIDs(qint64 collectionID) const
{
    return subtreeIDs(m_collections, collectionID);
}

// True when a lock sits on the collection, on anything above it or on anything below it. With 3
// under 2 under 1, a lock on 1 protects 3 and a lock on 3 protects 1, but a lock on a sibling of 3
// does not protect 3. Having been unlocked makes no difference here, unlike in collectionClosed.
bool LibraryStore::collectionTreeProtected(qint64 collectionID) const
{
    // The pointers refer to elements of m_collections and hold because nothing here changes that
    // list.
    QHash<qint64, const PhotoCollection *> byID;
    for (const PhotoCollection &collection : m_collections)
        byID.insert(collection.id, &collection);
    // Above: the parents up to the top (a cycle ends the walk).
    QSet<qint64> seen;
    // An id of 0 is the top level and ends the climb, as does an id already seen.
    for (qint64 id = collectionID; id != 0 && !seen.contains(id); ) {
        seen.insert(id);
        const PhotoCollection *collection = byID.value(id);
        // A parent missing from the list only stops the climb; the collections below are still
        // checked.
        if (!collection)
            break;
        if (collection->locked.value_or(false))
            return true;
        id = collection->parentId;
    }
    const QSet<qint64> below = collectionSubtreeIDs(collectionID);
    // The set can hold the starting id although the list lacks it, hence the null test.
    return std::any_of(below.cbegin(), below.cend(), [&byID](qint64 id) {
        const PhotoCollection *collection = byID.value(id);
        return collection && collection->locked.value_or(false);
    });
}

// ---- Smart collections ----

QCoro::Task<> LibraryStore::renameSmartCollection(qint64 id, QString name)
{
    name = name.trimmed();
    if (name.isEmpty())
        co_return;
    const LibraryTicket ticket = libraryTicket();
    try {
        const EngineClient engine = client();
        co_await engine.renameSmartCollection(id, name);
    } catch (...) {
    }
    if (ticket.superseded())
        co_return;
    co_await reloadSmartCollections();
}

// ---- Collections ----

QCoro::Task<> LibraryStore::renameCollection(qint64 id, QString name)
{
    name = name.trimmed();
    if (name.isEmpty())
        co_return;
    const LibraryTicket ticket = libraryTicket();
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        co_await engine.renameCollection(id, name);
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return;
    if (failure) {
        report(MessageBoard::Action::renameCollection, QStringLiteral("Couldn't rename collection: ") + *failure);
        co_return;
    }
    reportSuccess(MessageBoard::Action::renameCollection);
    co_await reloadCollections();
}

// Follows the same path as the album version, through createNode with the collection tree. No
// parent becomes 0, the top level.
QCoro::Task<> LibraryStore::createCollection(QString name, std::optional<qint64> parent)
{
    name = name.trimmed();
    if (name.isEmpty())
        co_return;
    const LibraryTicket ticket = libraryTicket();
    const std::optional<qint64> id = co_await createNode(*this, collectionTree, name, parent.value_or(0));
    if (!id || ticket.superseded())
        co_return;
    co_await reloadCollections();
    if (ticket.superseded())
        co_return;
    if (*id > 0)
        selectCollection(*id);
}

QCoro::Task<> LibraryStore::moveCollection(qint64 id, std::optional<qint64> parent)
{
    co_await moveNode(*this, collectionTree, id, parent);
}

// The collection and password are taken by value because both are needed after the coroutine may
// have been suspended. On failure nothing local has changed yet, so reporting it is enough.
QCoro::Task<> LibraryStore::deleteCollection(PhotoCollection collection, QString password)
{
    const LibraryTicket ticket = libraryTicket();
    // The loaded photos that go with the collection and those below it.
    const QSet<qint64> tree = collectionSubtreeIDs(collection.id);
    // Gathered before the delete, while the subtree and the loaded images still show what belonged
    // to it; the reload afterwards would take that away. Photos that are not loaded are not in
    // this list.
    QList<qint64> going;
    for (const ImageItem &photo : images()) {
        if (tree.contains(photo.collectionId))
            going.append(photo.id);
    }
    std::optional<QString> failure;
    try {
        const EngineClient engine = client();
        co_await engine.deleteCollection(collection.id, password);
    } catch (const std::exception &error) {
        failure = DescribedError::describe(error);
    }
    if (ticket.superseded())
        co_return;
    if (failure) {
        report(MessageBoard::Action::deleteCollection, QStringLiteral("Couldn't delete collection: ") + *failure);
        co_return;
    }
    reportSuccess(MessageBoard::Action::deleteCollection);
    // The engine dropped the collection, everything below it and their photos: reload it all.
    if (!going.isEmpty())
        emit photosLeftCatalog(going);
    co_await connect();
    if (ticket.superseded())
        co_return;
    // The selected collection may have been the deleted one or one below it. Checking it against
    // the reloaded list covers both, and leaves a selection elsewhere alone.
    if (m_selectedCollectionID) {
        const qint64 selected = *m_selectedCollectionID;
        const bool stillThere = std::any_of(m_collections.cbegin(), m_collections.cend(),
                                            [selected](const PhotoCollection &c) { return c.id == selected; });
        if (!stillThere)
            setSelectedCollectionID(std::nullopt);
    }
}

// Closed means locked and not yet unlocked here. A missing locked value counts as not locked.
bool LibraryStore::collectionClosed(const PhotoCollection &collection) const
{
    return collection.locked.value_or(false) && !m_unlockedCollections.contains(collection.id);
}

// Looks at the collection and those below it, not at its parents. One closed collection anywhere
// in the subtree is enough: if 1 is open and its child 2 is locked, 1 gives true until 2 is
// unlocked.
bool LibraryStore::collectionTreeClosed(qint64 collectionID) const
{
    const QSet<qint64> ids = collectionSubtreeIDs(collectionID);
    return std::any_of(m_collections.cbegin(), m_collections.cend(),
                       [&](const PhotoCollection &collection) { return ids.contains(collection.id) && collectionClosed(collection); });
}

// Adds up fileCount over the collection and everything below it. With 4 photos in 1, and 3 and 5
// in its children 2 and 3, the total for 1 is 12, and it stays 12 if 2 is listed twice. An id that
// is not in the list and has nothing below it gives 0.
qint64 LibraryStore::subtreePhotoCount(qint64 collectionID) const
{
    const QSet<qint64> ids = collectionSubtreeIDs(collectionID);
    QSet<qint64> counted; // a collection the engine lists twice holds its photos once
    qint64 total = 0;
    for (const PhotoCollection &collection : m_collections) {
        if (ids.contains(collection.id) && !counted.contains(collection.id)) {
            counted.insert(collection.id);
            total += collection.fileCount;
        }
    }
    return total;
}
