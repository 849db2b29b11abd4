/*
 * Compares what the engine answers and stores with the catalog and with the secrets of the closed
 * collections, and reports each difference through the session's fail. One call of check first
 * sends read requests, then requests that name closed ids, and only then looks at sealed records,
 * disk files, catalog rows and file identities, so those last checks also see what the requests
 * left behind. The session carries the state that lasts between steps: the mark for changes, the
 * step number that picks the ids to probe, and the contents once seen both public and protected.
 */
#pragma once

// What the lock rule's check looks at after every step: the read routes and their counts, groups of
// similar photos, duplicate reasons, changes since a mark and galleries; ids of closed things against
// ids never given; the sealed records; the library's files, the catalog's rows and the identities of
// the photos that show.

#include "LockRuleSession.h"

namespace lockmodel {

// Keeps nothing of its own between steps. What has to last, such as the mark and the set of
// contents with a public copy, is written back to the session, so a new inspector on the same
// session carries on where the last one stopped.
class Inspector
{
public:
    // The session is held by reference, not copied, so it must outlive the inspector.
    explicit Inspector(Session &session) : m_session(session) {}

    // Checks the rule with the closed collections' secrets now.
    void check(const Secrets &secrets)
    {
        // The order matters. The probes send PUT, POST and DELETE requests that name closed ids,
        // and the checks of records, disk and rows run after them, so a request that wrongly
        // changed or wrote something is found in the same step. The secrets must describe the
        // collections closed at this moment, because the later checks look for exactly these.
        sweep(secrets);
        probe(secrets);
        checkSealed();
        checkDisk(secrets);
        checkRows(secrets);
        checkIdentities();
    }

private:
    // --- the sweep of read routes ---------------------------------------------------------------

    void sweep(const Secrets &secrets)
    {
        // The number of rows in the catalog is the upper limit for each count the engine gives.
        // The comparisons use greater than, so a smaller count passes here: with 10 rows, an
        // answer of 11 fails and an answer of 9 does not.
        const qint64 photos = m_session.m_catalog->count(QStringLiteral("SELECT COUNT(*) FROM files"));
        const HttpResult images = m_session.call("GET", "api/images");
        if (images.object().value("count").toInteger() > photos)
            m_session.fail(QStringLiteral("GET api/images counts %1 photos, %2 show").arg(images.object().value("count").toInteger()).arg(photos));
        checkClusters(images.object().value("images").toArray(), secrets);
        checkReasons(images.object().value("images").toArray());
        // Asks with the mark of the previous sweep, which is why this comes before the new mark is
        // stored; the other way round it would ask for changes since the answer just read. The
        // first sweep has no mark and skips the request.
        if (!m_session.m_mark.isEmpty())
            m_session.call("GET", "api/images", standin::query({{"changed_since", m_session.m_mark}}));
        // An answer without a mark stores an empty string, and the next sweep then leaves out the
        // request for changes.
        m_session.m_mark = images.object().value("mark").toString();
        const HttpResult stats = m_session.call("GET", "api/stats");
        if (stats.object().value("total").toInteger() > photos)
            m_session.fail(QStringLiteral("GET api/stats counts %1 photos, %2 show").arg(stats.object().value("total").toInteger()).arg(photos));
        // Faces get the same upper limit as photos, counted on their own table, because one photo
        // can hold several faces and the photo count would not bound them.
        const qint64 faces = m_session.m_catalog->count(QStringLiteral("SELECT COUNT(*) FROM faces"));
        const HttpResult status = m_session.call("GET", "api/faces/status");
        if (status.object().value("faces").toInteger() > faces)
            m_session.fail(QStringLiteral("GET api/faces/status counts %1 faces, %2 show").arg(status.object().value("faces").toInteger()).arg(faces));

        const HttpResult collections = m_session.call("GET", "api/collections");
        for (const QJsonValue &c : collections.object().value("collections").toArray()) {
            // A closed root may stay in the list, but only as an empty shell with no photos and no
            // folder. A field left out of the answer reads as 0 or as empty text and so passes,
            // and a root that is not listed at all is no failure here.
            for (const QString &root : m_session.closedRoots()) {
                if (c["id"].toInteger() == m_session.rootId(root) && (c["file_count"].toInteger() != 0 || !c["dir_path"].toString().isEmpty()))
                    m_session.fail(QStringLiteral("GET api/collections shows closed %1 with %2 photos in \"%3\"")
                             .arg(root)
                             .arg(c["file_count"].toInteger())
                             .arg(m_session.spelled(c["dir_path"].toString())));
            }
        }
        const HttpResult persons = m_session.call("GET", "api/persons");
        for (const QJsonValue &p : persons.object().value("persons").toArray()) {
            const qint64 id = p["id"].toInteger();
            // Counts photos, not faces, hence the DISTINCT: a person with three faces spread over
            // two photos has a limit of 2, and an answer of 3 fails.
            const qint64 shown = m_session.m_catalog->count(QStringLiteral("SELECT COUNT(DISTINCT file_id) FROM faces WHERE person_id = %1").arg(id));
            if (p["count"].toInteger() > shown)
                m_session.fail(QStringLiteral("GET api/persons counts %1 photos of person %2, %3 show").arg(p["count"].toInteger()).arg(id).arg(shown));
        }
        m_session.call("GET", "api/persons/proposals");
        // The photos of persons a closed collection holds faces of too.
        QSet<qint64> shared;
        // The ids come from the table of shared persons in each closed root's snapshot. They are
        // gathered in a set, so a person shared by two closed roots is asked for once.
        for (const QString &root : m_session.closedRoots())
            shared += m_session.m_sealed.value(root).table(QStringLiteral("shared_persons")).ids();
        for (const qint64 person : std::as_const(shared))
            m_session.call("GET", QStringLiteral("api/persons/%1/photos").arg(person));

        const HttpResult albums = m_session.call("GET", "api/albums");
        for (const QJsonValue &a : albums.object().value("albums").toArray()) {
            const qint64 id = a["id"].toInteger();
            // The inner SELECT leaves out album rows whose photo has no row in files, so an album
            // with five entries of which three still have a photo may count at most 3.
            const qint64 shown = m_session.m_catalog->count(QStringLiteral("SELECT COUNT(*) FROM album_files WHERE album_id = %1 AND file_id IN"
                                                                 " (SELECT id FROM files)")
                                                      .arg(id));
            if (a["file_count"].toInteger() > shown)
                m_session.fail(QStringLiteral("GET api/albums counts %1 photos in album %2, %3 show").arg(a["file_count"].toInteger()).arg(id).arg(shown));
            m_session.call("GET", QStringLiteral("api/albums/%1/file-ids").arg(id));
        }
        // Every photo's path holds "jpg"; every caption "caption".
        for (const char *word : {"jpg", "caption"})
            m_session.call("GET", "api/search", standin::query({{"q", QString::fromLatin1(word)}}));
        // A group of copies holds two or more photos that show.
        const QSet<qint64> shownPhotos = [&] {
            // One query fills a set up front, so the members of the groups below are looked up
            // without a query for each.
            const QList<qint64> ids = m_session.m_catalog->ids(QStringLiteral("SELECT id FROM files"));
            return QSet<qint64>(ids.cbegin(), ids.cend());
        }();
        for (const QJsonValue &group : m_session.call("GET", "api/dedup/groups").object().value("groups").toArray()) {
            int shownMembers = 0;
            for (const QJsonValue &member : group["members"].toArray())
                shownMembers += shownPhotos.contains(member["file_id"].toInteger()) ? 1 : 0;
            // Both halves are needed. A group listing three members of which two show fails
            // because 2 is not 3, although two copies are enough; a group listing a single member
            // that shows passes the equality and fails because 1 is less than 2.
            if (shownMembers < 2 || shownMembers != group["members"].toArray().size())
                m_session.fail(QStringLiteral("duplicate group %1 shows %2 copies of %3 that show")
                         .arg(group["id"].toInteger())
                         .arg(group["members"].toArray().size())
                         .arg(shownMembers));
        }
        m_session.call("GET", "api/dedup/report", standin::query({{"collection", "0"}}));
        m_session.call("GET", "api/jobs");
        m_session.call("GET", "api/bookmarks");
        m_session.call("GET", "api/pending-passes");

        // Galleries, without credentials and with: one holding a copy sealed by a closed collection
        // answers 403 to both; one behind a password asks for it first; one without a password
        // holding copies sealed by an open one answers 403.
        const QList<QPair<QByteArray, QByteArray>> guest{{"Authorization", "Basic " + QByteArray("guest:guests").toBase64()}};
        // The gallery counts as closed in either of two ways: its own list of photos names a
        // closed photo, or a closed root is among the sealers of its copies. Either one is enough
        // to expect a refusal.
        for (const Gallery &gallery : std::as_const(m_session.m_galleries)) {
            const QSet<qint64> sealers = m_session.sealersOf(gallery.subdomain);
            bool holdsClosed = std::any_of(gallery.photos.cbegin(), gallery.photos.cend(), [&](qint64 id) { return secrets.photos.contains(id); });
            for (const QString &root : m_session.closedRoots())
                holdsClosed |= sealers.contains(m_session.rootId(root));
            const QString page = QStringLiteral("galleries/%1/photo-1.jpg").arg(gallery.subdomain);
            // A copy withdrawn at a start that found its lock cut short, or sealed by a collection
            // deleted since, is gone for good.
            const bool there = QFileInfo::exists(m_session.m_world.library() + u'/' + page);
            const HttpResult anonymous = m_session.call("GET", page);
            // The order of the cases is the rule. A closed copy gives 403 even when the gallery
            // has a password, so the password is not asked for first. Next a password gives 401,
            // then copies sealed by an open collection give 403, and only then does the file on
            // disk decide between 200 and 404. A gallery with a password and an open sealer
            // therefore expects 401 here, not 403.
            const int expected = holdsClosed ? 403 : gallery.password ? 401 : !sealers.isEmpty() ? 403 : there ? 200 : 404;
            if (anonymous.status != expected || (holdsClosed && errorOf(anonymous) != u"This collection is locked."))
                m_session.fail(QStringLiteral("GET %1 without credentials answered %2 %3, not %4").arg(page).arg(anonymous.status).arg(errorOf(anonymous)).arg(expected));
            if (gallery.password) {
                // With credentials, an open sealer no longer refuses: the guest gets 200 if the
                // page exists, 404 if it does not, and 403 only when a closed collection is
                // involved.
                const HttpResult guestAnswer = m_session.call("GET", page, {}, {}, guest);
                if (guestAnswer.status != (holdsClosed ? 403 : there ? 200 : 404))
                    m_session.fail(QStringLiteral("GET %1 as its guest answered %2").arg(page).arg(guestAnswer.status));
            }
        }

        // Every photo this sequence brought in is asked for its preview; a closed photo (each in
        // turn) answers as an id never given.
        for (const qint64 id : m_session.m_catalog->ids(QStringLiteral("SELECT id FROM files WHERE id > %1 ORDER BY id").arg(m_session.m_world.firstPhotosEnd())))
            m_session.call("GET", QStringLiteral("api/images/%1/cache").arg(id));
        // A QHash gives its keys in no fixed order, so they are sorted before one is picked by
        // number. Otherwise the same step could ask for another photo on the next run.
        QList<qint64> closed = secrets.photos.keys();
        std::sort(closed.begin(), closed.end());
        if (!closed.isEmpty()) {
            // The remainder walks through the closed photos one step at a time: with three of
            // them, step 7 takes index 1 and step 8 index 2. The check for an empty list above
            // keeps this from dividing by zero.
            const qint64 id = closed.at(m_session.m_step % closed.size());
            m_session.sameAsNeverGiven(QStringLiteral("the preview of closed photo %1").arg(id), id,
                             [](qint64 any) { return Ask{"GET", QStringLiteral("api/images/%1/cache").arg(any), {}}; });
        }
    }

    // Groups of similar photos among those that show, as if closed photos had never been there:
    // none named after a closed photo, each of the size it shows, ranked 1 to its size.
    void checkClusters(const QJsonArray &images, const Secrets &secrets)
    {
        // Photos are gathered by the group they claim, taken only from the answer and not from the
        // catalog, so size and rank are measured against what a caller can see. A photo with an
        // empty group id stands alone and is left out.
        QHash<QString, QList<QJsonObject>> clusters;
        for (const QJsonValue &image : images) {
            const QString cluster = image["cluster_id"].toString();
            if (!cluster.isEmpty())
                clusters[cluster].append(image.toObject());
        }
        for (auto it = clusters.cbegin(); it != clusters.cend(); ++it) {
            // The id of a group is one leading character followed by a photo's number, so dropping
            // the first character of a key such as x42 gives 42. Text that is no number gives 0.
            const qint64 named = it.key().mid(1).toLongLong();
            if (secrets.photos.contains(named))
                m_session.fail(QStringLiteral("the group of similar photos %1 is named after closed photo %2 of %3")
                         .arg(it.key())
                         .arg(named)
                         .arg(secrets.photos.value(named)));
            // Ranks are gathered first and compared after sorting, since the answer may list the
            // photos of a group in another order than their rank.
            QList<qint64> ranks;
            for (const QJsonObject &image : it.value()) {
                if (image["cluster_size"].toInteger() != it.value().size())
                    m_session.fail(QStringLiteral("photo %1 says its group %2 has %3 photos; %4 show")
                             .arg(image["id"].toInteger())
                             .arg(it.key())
                             .arg(image["cluster_size"].toInteger())
                             .arg(it.value().size()));
                ranks << image["rank_in_cluster"].toInteger();
            }
            std::sort(ranks.begin(), ranks.end());
            for (qsizetype i = 0; i < ranks.size(); ++i) {
                // After sorting, place i must hold i + 1, which finds gaps and duplicates alike.
                // Ranks 1, 2, 2 fail at index 2, where 3 is expected, and ranks 2, 3 fail at index
                // 0. A leftover rank of a hidden photo shows up this way even when the sizes
                // agree.
                if (ranks.at(i) != i + 1)
                    m_session.fail(QStringLiteral("the photos of group %1 are ranked %2").arg(it.key(), QString::fromLatin1(QJsonDocument(QJsonArray::fromVariantList(
                                                                                                       [&] {
                                                                                                           // QJsonArray takes a list of QVariant, so the
                                                                                                           // numbers are copied into one to be printed in the
                                                                                                           // message as a compact array such as [1,2,2].
                                                                                                           QVariantList list;
                                                                                                           for (const qint64 r : ranks)
                                                                                                               list << r;
                                                                                                           return list;
                                                                                                       }()))
                                                                                                       .toJson(QJsonDocument::Compact))));
            }
            // A group is in the hash only because a photo named it, so fewer than two means
            // exactly one.
            if (it.value().size() < 2)
                m_session.fail(QStringLiteral("group %1 holds one photo that shows").arg(it.key()));
        }
    }

    // A photo marked as an extra copy is one of a group of copies that show.
    void checkReasons(const QJsonArray &images)
    {
        for (const QJsonValue &image : images) {
            const QString reasons = image["reasons"].toString();
            // Only reasons that begin with one of these two words claim another copy; other
            // reasons say nothing about groups and are skipped.
            if (!reasons.startsWith(u"duplicate") && !reasons.startsWith(u"similar"))
                continue;
            const qint64 id = image["id"].toInteger();
            // Looks for other members in every group the photo belongs to. The join with files
            // leaves out members whose photo has no row, so a group left with this photo alone
            // gives 0 even if dup_members still lists more.
            const qint64 others = m_session.m_catalog->count(QStringLiteral("SELECT COUNT(*) FROM dup_members m JOIN files f ON f.id = m.file_id WHERE"
                                                                  " m.file_id <> %1 AND m.group_id IN (SELECT group_id FROM dup_members WHERE"
                                                                  " file_id = %1)")
                                                       .arg(id));
            if (others == 0)
                m_session.fail(QStringLiteral("photo %1 is called \"%2\" with no other copy that shows").arg(id).arg(reasons));
        }
    }

    // A few requests naming a closed photo, person, collection or group (one kind each step, in
    // turn), each against an id never given; and the closed collection's own row, which refuses.
    void probe(const Secrets &secrets)
    {
        // Picks one id of a kind, or 0 when there is none, which the cases below take as nothing
        // to ask. The step is divided by 4 because each kind comes up every fourth step: photos at
        // steps 0, 4 and 8 get indexes 0, 1 and 2. Without the division, four closed photos would
        // give index 0 each time, and the other three would not be probed.
        const auto first = [this](const QHash<qint64, QString> &ids) {
            QList<qint64> all = ids.keys();
            std::sort(all.begin(), all.end());
            return all.isEmpty() ? 0 : all.at((m_session.m_step / 4) % all.size());
        };
        const qint64 photo = first(secrets.photos);
        const qint64 person = first(secrets.persons);
        const qint64 collection = first(secrets.collections);
        const qint64 group = first(secrets.groups);
        // MIN over no rows is NULL, which reads as 0, so these three are 0 when the catalog shows
        // no photo, no face with a person or no album.
        const qint64 shownPhoto = m_session.m_catalog->value(QStringLiteral("SELECT MIN(id) FROM files")).toLongLong();
        const qint64 shownPerson = m_session.m_catalog->value(QStringLiteral("SELECT MIN(person_id) FROM faces")).toLongLong();
        const qint64 album = m_session.m_catalog->value(QStringLiteral("SELECT MIN(id) FROM albums")).toLongLong();
        const QString other = m_session.m_world.work(QStringLiteral("Other"));
        Probes probes;
        // The remainder chooses the kind and the helper above the id within it, so a run of four
        // steps covers photos, persons, collections, and lastly groups together with the closed
        // roots' own rows.
        switch (m_session.m_step % 4) {
        case 0:
            if (photo == 0)
                break;
            for (const auto &[what, make] : Probes{
                     {"GET api/images/<id>", [](qint64 id) { return Ask{"GET", QStringLiteral("api/images/%1").arg(id), {}}; }},
                     {"GET api/images/<id>/people", [](qint64 id) { return Ask{"GET", QStringLiteral("api/images/%1/people").arg(id), {}}; }},
                     {"GET api/images/<id>/description",
                      [](qint64 id) { return Ask{"GET", QStringLiteral("api/images/%1/description").arg(id), {}}; }},
                     {"PUT decision",
                      [](qint64 id) {
                          return Ask{"PUT", QStringLiteral("api/images/%1/decision").arg(id), {{"decision", "delete"}, {"stars", 1}}};
                      }},
                     {"POST rotate", [](qint64 id) { return Ask{"POST", QStringLiteral("api/images/%1/rotate").arg(id), {{"direction", "ccw"}}}; }},
                     {"add to an album",
                      [album](qint64 id) { return Ask{"POST", QStringLiteral("api/albums/%1/files").arg(album), {{"file_ids", QJsonArray{id}}}}; }},
                     {"dedup mark", [](qint64 id) { return Ask{"POST", "api/dedup/mark", {{"file_ids", QJsonArray{id}}, {"action", "delete"}}}; }},
                     {"delete", [](qint64 id) { return Ask{"POST", "api/images/delete", {{"ids", QJsonArray{id}}}}; }},
                     {"describe", [](qint64 id) { return Ask{"POST", "api/describe", {{"model", "m:7b"}, {"file_ids", QJsonArray{id}}}}; }},
                 }) {
                // The describe request is left out while the session has a describe job of its
                // own; the other requests are sent in either case.
                if (what != std::string_view("describe") || m_session.m_describeJob == 0)
                    probes << std::pair{what, make};
            }
            m_session.sameAsNeverGiven(QStringLiteral("closed photo"), photo, probes);
            break;
        case 1:
            if (person == 0)
                break;
            for (const auto &[what, make] : Probes{
                     {"GET photos", [](qint64 id) { return Ask{"GET", QStringLiteral("api/persons/%1/photos").arg(id), {}}; }},
                     {"GET suggestions", [](qint64 id) { return Ask{"GET", QStringLiteral("api/persons/%1/suggestions").arg(id), {}}; }},
                     {"rename", [](qint64 id) { return Ask{"PUT", QStringLiteral("api/persons/%1").arg(id), {{"name", "Probe"}}}; }},
                     {"merge into", [shownPerson](qint64 id) {
                          // The closed person is tried on both sides of a merge, here as the one
                          // in the path and in the next entry as the one named in the body,
                          // because the engine reads the two ids from different places.
                          return Ask{"POST", QStringLiteral("api/persons/%1/merge").arg(id), {{"from", shownPerson}}};
                      }},
                     {"merge from", [shownPerson](qint64 id) {
                          return Ask{"POST", QStringLiteral("api/persons/%1/merge").arg(shownPerson), {{"from", id}}};
                      }},
                     {"dismiss", [shownPerson](qint64 id) {
                          return Ask{"POST", QStringLiteral("api/persons/%1/dismiss").arg(shownPerson), {{"other", id}}};
                      }},
                     {"delete", [](qint64 id) { return Ask{"DELETE", QStringLiteral("api/persons/%1").arg(id), {}, false}; }},
                 }) {
                // The letter m in a probe's name decides. With no shown person to pair with,
                // rename, merge into, merge from and dismiss are left out, while GET photos, GET
                // suggestions and delete still go. Whoever adds or renames a probe here must keep
                // this test in mind.
                if (shownPerson != 0 || !QByteArray(what).contains("m"))
                    probes << std::pair{what, make};
            }
            m_session.sameAsNeverGiven(QStringLiteral("closed person"), person, probes);
            break;
        case 2:
            if (collection == 0)
                break;
            // These ids are the collections below a closed root, not the root itself. They must
            // look unknown, while the root's own row is expected to refuse by name in the last
            // case.
            for (const auto &[what, make] : Probes{
                     {"rename", [](qint64 id) { return Ask{"PUT", QStringLiteral("api/collections/%1").arg(id), {{"name", "Probe"}}}; }},
                     {"move", [](qint64 id) { return Ask{"POST", QStringLiteral("api/collections/%1/move").arg(id), {{"parent_id", 0}}}; }},
                     {"lock", [](qint64 id) { return Ask{"POST", QStringLiteral("api/collections/%1/lock").arg(id), {{"password", "probe"}}}; }},
                     {"unlock",
                      [](qint64 id) { return Ask{"POST", QStringLiteral("api/collections/%1/unlock").arg(id), {{"password", "probe"}}}; }},
                     {"relock", [](qint64 id) { return Ask{"POST", QStringLiteral("api/collections/%1/relock").arg(id), {}, false}; }},
                     {"delete", [](qint64 id) { return Ask{"DELETE", QStringLiteral("api/collections/%1").arg(id), {}, false}; }},
                     {"create below", [](qint64 id) { return Ask{"POST", "api/collections", {{"name", "Probe"}, {"parent_id", id}}}; }},
                     {"photos", [](qint64 id) { return Ask{"GET", QStringLiteral("api/images?collection=%1").arg(id), {}}; }},
                     {"import into", [other](qint64 id) {
                          return Ask{"POST", "api/sources", {{"path", other}, {"purpose", "analyze"}, {"collection", id}}};
                      }},
                     {"bookmark", [](qint64 id) {
                          return Ask{"PUT", "api/bookmarks", {{"collection", id}, {"kind", "photo"}, {"ref", "1"}}};
                      }},
                     {"add to an album",
                      [album](qint64 id) { return Ask{"POST", QStringLiteral("api/albums/%1/files").arg(album), {{"collection_id", id}}}; }},
                 })
                probes << std::pair{what, make};
            m_session.sameAsNeverGiven(QStringLiteral("closed collection"), collection, probes);
            break;
        default:
            // A single request is enough here. Its photo ids stay the same for the closed group
            // and for the id never given, so the group id is the only thing that differs between
            // the two.
            if (group != 0)
                m_session.sameAsNeverGiven(QStringLiteral("dismissing closed duplicate group %1").arg(group), group, [shownPhoto](qint64 id) {
                    return Ask{"POST", "api/dedup/dismiss", {{"group_id", id}, {"file_ids", QJsonArray{shownPhoto, shownPhoto + 1}}}};
                });
            // The closed collection's own row: known, and refusing.
            for (const QString &root : m_session.closedRoots()) {
                // Four ways to change the root or put something in it: rename, move, lock again
                // and create below. Since its row stays visible, the answer may admit that it
                // exists, but nothing more.
                for (const Ask &request : {Ask{"PUT", QStringLiteral("api/collections/%1").arg(m_session.rootId(root)), {{"name", "Probe"}}},
                                           Ask{"POST", m_session.collectionPath(root, "move"), {{"parent_id", 0}}},
                                           Ask{"POST", m_session.collectionPath(root, "lock"), {{"password", "probe"}}},
                                           Ask{"POST", "api/collections", {{"name", "Probe"}, {"parent_id", m_session.rootId(root)}}}}) {
                    const HttpResult answer = m_session.callJson(request.method, request.path, request.body);
                    // The status alone is not enough, because a 403 can have other reasons; the
                    // message must match word for word, so a change of its wording in the engine
                    // has to be made here too.
                    if (answer.status != 403 || errorOf(answer) != u"This collection is locked.")
                        m_session.fail(QStringLiteral("%1 %2 of closed %3 answered %4 %5")
                                 .arg(QString::fromLatin1(request.method), request.path, root)
                                 .arg(answer.status)
                                 .arg(QString::fromUtf8(answer.body.left(200))));
                }
            }
            break;
        }
    }

    // --- the library's files, rows and identities --------------------------------------------

    // Its sealed record rests as it was closed; its lock stays closed; its row keeps no folder.
    void checkSealed()
    {
        // The snapshot holds the digest of the sealed record and the lock row as they were at the
        // close. Both are read again from the catalog and must be equal, so even a rewrite that
        // could still be unlocked counts as a change.
        for (const QString &root : m_session.closedRoots()) {
            const Snapshot &sealed = m_session.m_sealed[root];
            if (m_session.sealedRecord(m_session.rootId(root)) != sealed.sealedDigest)
                m_session.fail(QStringLiteral("the sealed record of closed %1 changed").arg(root));
            if (m_session.lockRow(m_session.rootId(root)) != sealed.lock)
                m_session.fail(QStringLiteral("the lock of closed %1 changed").arg(root));
            const QList<QVariantList> own =
                m_session.m_catalog->rows(QStringLiteral("SELECT dir_path, source_id FROM collections WHERE id = %1").arg(m_session.rootId(root)));
            // Exactly one row must remain, neither deleted nor doubled. The value calls give an
            // empty default when a row or column is absent, so a missing row does not read out of
            // range, and a NULL source counts as 0.
            if (own.size() != 1 || !own.value(0).value(0).toString().isEmpty() || own.value(0).value(1).toLongLong() != 0)
                m_session.fail(QStringLiteral("closed %1's own row keeps its folder or source").arg(root));
        }
    }

    // No file of the library holds a picture of a protected photo in the clear, nor the catalog's
    // files a text of a closed collection; no rendering is named after a closed photo.
    void checkDisk(const Secrets &secrets)
    {
        // A copy, because the pictures of open protections are added to it below while the secrets
        // stay as they were given.
        QHash<QByteArray, QString> guarded = secrets.digests;
        // An open protection's pictures rest sealed too: those no public photo shows.
        QSet<QString> publicContents;
        QSet<QString> openContents;
        // Starts with an id that no collection has, so that the IN list is valid SQL even when no
        // root is open. With open collections 5 and 6 it becomes -1,5,6.
        QString openTrees = QStringLiteral("-1");
        for (const QString &root : m_session.openRoots()) {
            for (const qint64 id : m_session.m_catalog->ids(treeSql(m_session.rootId(root)) + QStringLiteral("SELECT id FROM tree")))
                openTrees += u',' + QString::number(id);
        }
        // Each photo's content goes to one of two sets, by whether its collection lies in an open
        // protected tree. A photo without a collection gives NULL for the test, which reads as
        // false and puts it among the public ones.
        for (const QVariantList &row : m_session.m_catalog->rows(QStringLiteral("SELECT collection_id IN (%1), content_hash FROM files").arg(openTrees)))
            (row.value(0).toBool() ? openContents : publicContents).insert(contentOfHash(m_session.m_world, row.value(1).toString()));
        for (const QString &content : openContents) {
            // A content found on both sides is not guarded, since the public photo may have its
            // picture in the clear. It is also remembered in the session, and nothing here takes
            // it out again, because a gallery may outlast the public copy.
            if (publicContents.contains(content))
                m_session.m_publicBesideProtected.insert(content);
            else if (!content.isEmpty()) {
                for (const QByteArray &d : m_session.m_world.contents().value(content).digests)
                    guarded.insert(d, QStringLiteral("an open protection"));
            }
        }
        // A gallery published from a public copy keeps its picture by right when the copy goes.
        const auto publishedFromACopy = [this](const QByteArray &d) {
            // Searches the contents remembered over all steps so far, not only those of this one,
            // so it must run after the loop above has added the new ones.
            const QSet<QString> &contents = m_session.m_publicBesideProtected;
            return std::any_of(contents.cbegin(), contents.cend(),
                               [&](const QString &content) { return m_session.m_world.contents().value(content).digests.contains(d); });
        };
        // Matches file names that begin with digits and an underscore: 12_small.jpg gives photo
        // 12, while photo-1.jpg does not match. It is static so that the pattern is compiled once
        // and not at every step.
        static const QRegularExpression rendering(QStringLiteral("^([0-9]+)_"));
        for (const Gallery &gallery : std::as_const(m_session.m_galleries)) {
            for (const QJsonValue &copy : m_session.copiesOf(gallery.subdomain)) {
                const qint64 id = copy["file_id"].toInteger();
                if (secrets.photos.contains(id))
                    m_session.fail(QStringLiteral("the copies of gallery %1 name closed photo %2 of %3").arg(gallery.subdomain).arg(id).arg(secrets.photos.value(id)));
            }
        }
        const QString catalogFile = m_session.m_world.library() + QStringLiteral("/catalog.sqlite");
        const QString galleries = m_session.m_world.library() + QStringLiteral("/galleries/");
        // Hidden and system files are asked for by name because the iterator leaves them out
        // otherwise, and a picture left in one would go unseen.
        QDirIterator it(m_session.m_world.library(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            // A file that cannot be opened counts as empty, so only its name is tested below.
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            // The digest covers the whole file, so this finds a picture stored byte for byte, not
            // one embedded in something larger. The two exceptions hold only below the galleries
            // folder; the same bytes anywhere else in the library fail.
            if (const auto found = guarded.constFind(digest(bytes));
                found != guarded.cend()
                && !(path.startsWith(galleries) && (publishedFromACopy(found.key()) || m_session.publishedByRight(found.key(), found.value()))))
                m_session.fail(QStringLiteral("%1 holds the picture %2 of %3 in the clear").arg(m_session.spelled(path), m_session.m_world.contentOf(found.key()), found.value()));
            if (const QRegularExpressionMatch match = rendering.match(it.fileName()); match.hasMatch()) {
                const qint64 id = match.captured(1).toLongLong();
                if (secrets.photos.contains(id))
                    m_session.fail(QStringLiteral("%1 is a rendering of closed photo %2 of %3").arg(m_session.spelled(path)).arg(id).arg(secrets.photos.value(id)));
            }
            // The catalog's files may hold a text where its rows may (checkRows); no other file may.
            const bool catalog = path.startsWith(catalogFile);
            // Here a part of the file is enough, unlike the digest above. A text is let through if
            // it has shown elsewhere since the close. The walk over all rows comes last in the
            // condition, so that it is made only for a text really found in a catalog file.
            for (auto text = secrets.texts.cbegin(); text != secrets.texts.cend(); ++text) {
                if (bytes.contains(text.key().toUtf8()) && !m_session.m_shownSince.value(text.value()).contains(text.key())
                    && !(catalog && heldInRowsAllowed(text.key(), text.value())))
                    m_session.fail(QStringLiteral("%1 holds \"%2\" of closed %3").arg(m_session.spelled(path), m_session.spelled(text.key()), text.value()));
            }
        }
    }

    // Where the catalog may keep a text of a closed collection: nowhere. Every row that touches its
    // tree rests sealed, a job's label and what the caller asked in it too, and a request naming its
    // folder while it is closed leaves no row at all.
    bool allowedCell(const QString &, const QString &, const QString &, const QString &) const { return false; }
    // Whether the text shows in the catalog's rows only where it may.
    bool heldInRowsAllowed(const QString &text, const QString &root) const
    {
        // Stays false when no row holds the text. A text that remains in the catalog's file but in
        // none of its rows, for instance in a freed page or the -wal, is therefore not excused.
        bool held = false;
        for (const Table &table : m_session.m_catalog->everything()) {
            for (const QVariantList &row : table.rows) {
                for (qsizetype c = 0; c < row.size(); ++c) {
                    if (row.at(c).typeId() == QMetaType::QString && row.at(c).toString().contains(text)) {
                        // One cell that may not hold the text settles the answer, however many
                        // others may.
                        if (!allowedCell(table.name, table.columns.at(c), text, root))
                            return false;
                        held = true;
                    }
                }
            }
        }
        return held;
    }

    // No row names a closed collection's texts or ids.
    void checkRows(const Secrets &secrets)
    {
        // The same number can be the id of a photo, a person, a collection and a group, so a cell
        // is compared only with the closed ids of its own kind. The kind is told from the names of
        // table and column.
        enum class Kind { none, photo, person, collection, group };
        const auto kindOf = [](const QString &table, const QString &column) {
            // Columns that refer to a photo have the same meaning in every table, but a plain id
            // does so only in these two tables; the id of an album, for example, gives no kind and
            // is not compared.
            if (column == u"file_id" || column == u"file_a" || column == u"file_b" || (column == u"id" && (table == u"files" || table == u"files_gone")))
                return Kind::photo;
            if (column == u"person_id" || column == u"other_id" || (column == u"id" && table == u"persons"))
                return Kind::person;
            // The three tables left out here are keyed by the protected root and must keep its id
            // while it is closed. A new table that refers to collections by collection_id is
            // checked without further work.
            if ((table == u"collections" && (column == u"id" || column == u"parent_id"))
                || (column == u"collection_id" && table != u"collection_locks" && table != u"sealed_collections" && table != u"sealed_identities"))
                return Kind::collection;
            if (column == u"group_id" || (column == u"id" && table == u"dup_groups"))
                return Kind::group;
            return Kind::none;
        };
        for (const Table &table : m_session.m_catalog->everything()) {
            // These two tables are passed over whole, for ids, names and texts alike.
            if (table.name == u"sealed_collections" || table.name == u"id_marks")
                continue;
            // This is -1 in a table without such a column. It is used only for bookmarks, and
            // value would give an empty variant for -1 instead of failing.
            const qsizetype kindColumn = table.columns.indexOf(QStringLiteral("kind"));
            for (const QVariantList &row : table.rows) {
                for (qsizetype c = 0; c < row.size(); ++c) {
                    const QString &column = table.columns.at(c);
                    Kind kind = kindOf(table.name, column);
                    // A photo bookmark is any number the caller gave: one it gave while closed is its own.
                    if (table.name == u"bookmarks" && column == u"ref")
                        kind = row.value(kindColumn).toString() == u"photo" && !m_session.saidId(row.at(c).toString()) ? Kind::photo : Kind::none;
                    // A number stored as text converts too, which the ref of a bookmark needs: the
                    // text 12 is compared as 12. NULL and other text become 0.
                    const qint64 id = row.at(c).toLongLong();
                    // Points into the secrets without copying them. A null pointer stands for a
                    // column that names none of the four kinds, and the test below then skips it.
                    const QHash<qint64, QString> *closed = kind == Kind::photo        ? &secrets.photos
                                                           : kind == Kind::person     ? &secrets.persons
                                                           : kind == Kind::collection ? &secrets.collections
                                                           : kind == Kind::group      ? &secrets.groups
                                                                                      : nullptr;
                    if (closed && closed->contains(id))
                        m_session.fail(QStringLiteral("the catalog's %1 row %2 names %3 %4 of closed %5")
                                 .arg(table.name, rowText(table.columns, row), column)
                                 .arg(id)
                                 .arg(closed->value(id)));
                    // Ids may be stored as numbers or text, but names and captions only as text,
                    // so cells of other types end here.
                    if (row.at(c).typeId() != QMetaType::QString)
                        continue;
                    const QString cell = row.at(c).toString();
                    // A name must fill the whole cell to count, while the texts below count as
                    // part of a longer one. With a closed collection called Trip, a cell holding
                    // Trip is reported here and one holding Trip to the lake is not.
                    if (const auto name = secrets.names.constFind(cell); name != secrets.names.cend() && !allowedCell(table.name, column, cell, name.value()))
                        m_session.fail(QStringLiteral("the catalog's %1.%2 holds \"%3\", the name of a collection of closed %4")
                                 .arg(table.name, column, cell, name.value()));
                    for (auto text = secrets.texts.cbegin(); text != secrets.texts.cend(); ++text) {
                        if (cell.contains(text.key()) && !allowedCell(table.name, column, text.key(), text.value()))
                            m_session.fail(QStringLiteral("the catalog's %1.%2 holds \"%3\" of closed %4: %5")
                                     .arg(table.name, column, m_session.spelled(text.key()), text.value(), m_session.spelled(cell.left(200))));
                    }
                }
            }
        }
    }

    // No photo or collection that shows is a file or folder of a closed collection under another
    // name (moved, renamed, linked), nor one at its paths (a folder put back with new identities).
    void checkIdentities()
    {
        // Three ways to recognise what is closed: the identity of a file, the identity of a
        // folder, and the path. Each leads to the root it belongs to, for the message; if two
        // roots share an entry, the later one is named.
        QHash<Identity, QString> files;
        QHash<Identity, QString> folders;
        QHash<QString, QString> paths;
        for (const QString &root : m_session.closedRoots()) {
            for (const Identity &identity : m_session.m_sealed.value(root).files)
                files.insert(identity, root);
            for (const Identity &identity : m_session.m_sealed.value(root).folders)
                folders.insert(identity, root);
            for (const QString &path : m_session.m_sealed.value(root).paths)
                paths.insert(path, root);
        }
        // By its real path, as the engine asks.
        const auto atClosedPath = [&paths](const QString &path) -> QString {
            // Tests the path itself and then each folder above it, so /a/b/c.jpg is compared as
            // itself, as /a/b and as /a. This way a file added later below a closed folder is
            // found although its own path was not recorded. The path must be absolute, as the walk
            // ends at the root folder.
            QString current = realOf(path);
            while (!current.isEmpty() && current != u"/") {
                if (const auto found = paths.constFind(current); found != paths.cend())
                    return found.value();
                current = QFileInfo(current).path();
            }
            return {};
        };
        // Paths are compared before the early return below, because a folder put back has new
        // identities and can be found by its path alone.
        for (const QVariantList &row : m_session.m_catalog->rows(QStringLiteral("SELECT id, path FROM files ORDER BY id"))) {
            if (const QString root = atClosedPath(row.value(1).toString()); !root.isEmpty())
                m_session.fail(QStringLiteral("photo %1 (%2) lies at a path of closed %3").arg(row.value(0).toLongLong()).arg(m_session.spelled(row.value(1).toString()), root));
        }
        for (const QVariantList &row : m_session.m_catalog->rows(QStringLiteral("SELECT id, dir_path FROM collections WHERE dir_path <> '' ORDER BY id"))) {
            if (const QString root = atClosedPath(row.value(1).toString()); !root.isEmpty())
                m_session.fail(QStringLiteral("collection %1 (%2) lies at a path of closed %3").arg(row.value(0).toLongLong()).arg(m_session.spelled(row.value(1).toString()), root));
        }
        // With no identities recorded, nothing below can match, so the file system is not asked
        // about each photo and folder.
        if (files.isEmpty() && folders.isEmpty())
            return;
        const auto inClosedFolder = [&folders](const QString &path) -> QString {
            // The canonical path resolves links, so a folder reached through a link is judged by
            // where it really lies. It is empty when the path does not exist; the loop is then not
            // entered and the answer is that no closed root holds it.
            QString current = QFileInfo(path).canonicalFilePath();
            while (!current.isEmpty() && current != u"/") {
                if (const auto identity = identityOf(current); identity && folders.contains(*identity))
                    return folders.value(*identity);
                current = QFileInfo(current).path();
            }
            return {};
        };
        for (const QVariantList &row : m_session.m_catalog->rows(QStringLiteral("SELECT id, path FROM files ORDER BY id"))) {
            const QString path = row.value(1).toString();
            QString root;
            // The file's own identity comes first: it finds a hard link or a moved file that now
            // lies in an open folder, which no walk up its path would show.
            if (const auto identity = identityOf(path); identity && files.contains(*identity))
                root = files.value(*identity);
            // Only when the file itself is unknown are its folders asked. This finds a photo that
            // was not there at the close but lies in a closed folder that has since been moved or
            // renamed.
            if (root.isEmpty())
                root = inClosedFolder(path);
            if (!root.isEmpty())
                m_session.fail(QStringLiteral("photo %1 (%2) is a file of closed %3").arg(row.value(0).toLongLong()).arg(m_session.spelled(path), root));
        }
        for (const QVariantList &row : m_session.m_catalog->rows(QStringLiteral("SELECT id, dir_path FROM collections WHERE dir_path <> '' ORDER BY id"))) {
            // The walk begins at the folder itself, so both a closed folder under a new name and
            // any folder below it are found.
            if (const QString root = inClosedFolder(row.value(1).toString()); !root.isEmpty())
                m_session.fail(QStringLiteral("collection %1 (%2) is a folder of closed %3").arg(row.value(0).toLongLong()).arg(m_session.spelled(row.value(1).toString()), root));
        }
    }

    Session &m_session;
};

} // namespace lockmodel
