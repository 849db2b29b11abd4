#include "catalog/Catalog.h"

#include "base/TestHolds.h"

#include <QAtomicInteger>
#include <QDeadlineTimer>
#include <QSqlError>
#include <QStringList>
#include <QThread>

#include <utility>

namespace {

QAtomicInteger<quint64> connectionCounter;

// How long a statement waits for another connection's lock.
constexpr int busyTimeoutMs = 15000;

// The triggers that hold a table's ids above its mark (id_marks): an insert whose id is not above
// the mark is refused, and every insert raises it.
QString idMarkTriggers(const char *table, const char *noun)
{
    return QStringLiteral(R"SQL(
CREATE TRIGGER %1_id_unused BEFORE INSERT ON %1
WHEN NEW.id <= (SELECT last FROM id_marks WHERE name = '%1') BEGIN
    SELECT RAISE(ABORT, '%2 id is never given twice');
END;
CREATE TRIGGER %1_id_marked AFTER INSERT ON %1 BEGIN
    UPDATE id_marks SET last = NEW.id WHERE name = '%1' AND last < NEW.id;
END;
)SQL")
        .arg(QLatin1String(table), QLatin1String(noun));
}

// The same triggers, letting through the ids a collection that opens gives back (ids_given_back,
// filled and emptied inside the write that brings its records back).
QString idMarkTriggersGivingBack(const char *table, const char *noun)
{
    return QStringLiteral(R"SQL(
DROP TRIGGER %1_id_unused;
CREATE TRIGGER %1_id_unused BEFORE INSERT ON %1
WHEN NEW.id <= (SELECT last FROM id_marks WHERE name = '%1')
    AND NOT EXISTS (SELECT 1 FROM ids_given_back WHERE name = '%1' AND id = NEW.id) BEGIN
    SELECT RAISE(ABORT, '%2 id is never given twice');
END;
)SQL")
        .arg(QLatin1String(table), QLatin1String(noun));
}

// Each entry brings the schema from version (index) to (index + 1).
const QStringList &migrations()
{
    static const QStringList steps = {
        QStringLiteral(R"SQL(
CREATE TABLE sources (
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL UNIQUE
);
CREATE TABLE collections (
    id INTEGER PRIMARY KEY,
    parent_id INTEGER NOT NULL DEFAULT 0,
    source_id INTEGER NOT NULL DEFAULT 0,
    name TEXT NOT NULL,
    dir_path TEXT NOT NULL DEFAULT ''
);
CREATE INDEX collections_parent ON collections(parent_id);
CREATE TABLE files (
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    collection_id INTEGER NOT NULL,
    size INTEGER NOT NULL DEFAULT 0,
    mod_time INTEGER NOT NULL DEFAULT 0,
    content_hash TEXT NOT NULL DEFAULT '',
    cache_path TEXT NOT NULL DEFAULT '',
    width INTEGER NOT NULL DEFAULT 0,
    height INTEGER NOT NULL DEFAULT 0,
    user_rotation INTEGER NOT NULL DEFAULT 0,
    edits_applied INTEGER NOT NULL DEFAULT 0,
    cache_version INTEGER NOT NULL DEFAULT 0,
    phash TEXT NOT NULL DEFAULT '',
    sharpness REAL NOT NULL DEFAULT 0,
    exposure REAL NOT NULL DEFAULT 0,
    noise REAL NOT NULL DEFAULT 0,
    motion_blur REAL NOT NULL DEFAULT 0,
    aesthetic REAL NOT NULL DEFAULT 0,
    vlm_rating REAL NOT NULL DEFAULT 0,
    vlm_flags TEXT,
    cluster_id TEXT NOT NULL DEFAULT '',
    rank_in_cluster INTEGER NOT NULL DEFAULT 0,
    cluster_size INTEGER NOT NULL DEFAULT 1,
    representative INTEGER NOT NULL DEFAULT 0,
    stars INTEGER NOT NULL DEFAULT 0,
    soft_score REAL NOT NULL DEFAULT 0,
    hard_reject INTEGER NOT NULL DEFAULT 0,
    reasons TEXT NOT NULL DEFAULT '',
    user_decision TEXT NOT NULL DEFAULT '',
    user_stars INTEGER NOT NULL DEFAULT 0,
    make TEXT NOT NULL DEFAULT '',
    model TEXT NOT NULL DEFAULT '',
    datetime_original TEXT NOT NULL DEFAULT '',
    taken_at INTEGER NOT NULL DEFAULT 0,
    iso INTEGER NOT NULL DEFAULT 0,
    fnumber REAL NOT NULL DEFAULT 0,
    exposure_time REAL NOT NULL DEFAULT 0,
    focal_length REAL NOT NULL DEFAULT 0,
    latitude REAL,
    longitude REAL,
    source_ref TEXT,
    description TEXT NOT NULL DEFAULT ''
);
CREATE INDEX files_collection ON files(collection_id);
CREATE INDEX files_name ON files(name, id);
CREATE INDEX files_taken ON files(taken_at, id);
CREATE INDEX files_hash ON files(content_hash);
CREATE TABLE albums (
    id INTEGER PRIMARY KEY,
    parent_id INTEGER NOT NULL DEFAULT 0,
    name TEXT NOT NULL
);
CREATE TABLE album_files (
    album_id INTEGER NOT NULL,
    file_id INTEGER NOT NULL,
    added_seq INTEGER NOT NULL,
    PRIMARY KEY (album_id, file_id)
);
CREATE INDEX album_files_file ON album_files(file_id);
CREATE TABLE smart_collections (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    show TEXT NOT NULL,
    min_ai INTEGER NOT NULL,
    min_user INTEGER NOT NULL,
    search TEXT NOT NULL DEFAULT ''
);
CREATE TABLE bookmarks (
    collection_id INTEGER NOT NULL,
    kind TEXT NOT NULL,
    ref TEXT NOT NULL,
    PRIMARY KEY (collection_id, kind)
);
CREATE TABLE dup_groups (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    content_hash TEXT NOT NULL DEFAULT ''
);
CREATE TABLE dup_members (
    group_id INTEGER NOT NULL,
    file_id INTEGER NOT NULL,
    suggested TEXT NOT NULL,
    action TEXT NOT NULL DEFAULT '',
    reason TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (group_id, file_id)
);
CREATE TABLE dup_dismissed (
    content_hash TEXT NOT NULL,
    file_id INTEGER NOT NULL,
    PRIMARY KEY (content_hash, file_id)
);
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)SQL"),
        // Every sort order of the photo list reads its page from an index instead of sorting the
        // whole scope for each page.
        QStringLiteral(R"SQL(
DROP INDEX files_name;
CREATE INDEX files_name ON files(name COLLATE NOCASE, id);
CREATE INDEX files_stars ON files(stars DESC, soft_score DESC, id);
CREATE INDEX files_sharpness ON files(sharpness DESC, id);
)SQL"),
        // Jobs are kept (ids never reused) with what each needs to run again; the vision model's
        // reason is kept; a photo not described yet has the rating -1; rejects of the learned floor
        // are marked, so that a new floor can take them back.
        QStringLiteral(R"SQL(
CREATE TABLE jobs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL,
    label TEXT NOT NULL DEFAULT '',
    state TEXT NOT NULL,
    done INTEGER NOT NULL DEFAULT 0,
    total INTEGER NOT NULL DEFAULT 0,
    error TEXT NOT NULL DEFAULT '',
    result TEXT NOT NULL DEFAULT '',
    resume_info TEXT NOT NULL DEFAULT '{}'
);
ALTER TABLE files ADD COLUMN vlm_reason TEXT;
ALTER TABLE files ADD COLUMN learned_reject INTEGER NOT NULL DEFAULT 0;
UPDATE files SET vlm_rating = -1 WHERE description = '';
)SQL"),
        // Likely copies the user declared distinct are remembered pair by pair (lower id first).
        QStringLiteral(R"SQL(
CREATE TABLE dup_dismissed_pairs (
    file_a INTEGER NOT NULL,
    file_b INTEGER NOT NULL,
    PRIMARY KEY (file_a, file_b)
);
)SQL"),
        // People: persons, their faces, the photos scanned and pairs declared different.
        QStringLiteral(R"SQL(
CREATE TABLE persons (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL DEFAULT '',
    kind TEXT NOT NULL
);
CREATE TABLE faces (
    id INTEGER PRIMARY KEY,
    person_id INTEGER NOT NULL REFERENCES persons(id) ON DELETE CASCADE,
    file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    x REAL NOT NULL,
    y REAL NOT NULL,
    w REAL NOT NULL,
    h REAL NOT NULL,
    quality REAL NOT NULL,
    embedding BLOB NOT NULL
);
CREATE INDEX faces_person ON faces(person_id);
CREATE INDEX faces_file ON faces(file_id);
CREATE TABLE face_scanned (
    file_id INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE
);
CREATE TABLE dismissed_persons (
    person_id INTEGER NOT NULL REFERENCES persons(id) ON DELETE CASCADE,
    other_id INTEGER NOT NULL REFERENCES persons(id) ON DELETE CASCADE,
    PRIMARY KEY (person_id, other_id)
);
)SQL"),
        // EXIF edited through the engine is the record: a later read of the file keeps it.
        QStringLiteral(R"SQL(
ALTER TABLE files ADD COLUMN exif_edited INTEGER NOT NULL DEFAULT 0;
)SQL"),
        // Collection locks: the Argon2id verifier and the salt of the file key; never the password
        // or the key. "open" holds for this engine run only (cleared at every start).
        QStringLiteral(R"SQL(
CREATE TABLE collection_locks (
    collection_id INTEGER PRIMARY KEY REFERENCES collections(id) ON DELETE CASCADE,
    verifier TEXT NOT NULL,
    salt BLOB NOT NULL,
    state TEXT NOT NULL DEFAULT 'locking',
    open INTEGER NOT NULL DEFAULT 0
);
)SQL"),
        // Large libraries: each order's index also holds the collection, so a page and the test
        // whether a photo is shown are read from the index alone; the photos of each collection
        // are counted as they come and go, so a scope's count needs no pass over its photos.
        QStringLiteral(R"SQL(
DROP INDEX files_name;
CREATE INDEX files_name ON files(name COLLATE NOCASE, id, collection_id);
DROP INDEX files_taken;
CREATE INDEX files_taken ON files(taken_at, id, collection_id);
DROP INDEX files_stars;
CREATE INDEX files_stars ON files(stars DESC, soft_score DESC, id, collection_id);
DROP INDEX files_sharpness;
CREATE INDEX files_sharpness ON files(sharpness DESC, id, collection_id);
CREATE TABLE collection_counts (
    collection_id INTEGER PRIMARY KEY,
    photos INTEGER NOT NULL
);
INSERT INTO collection_counts (collection_id, photos) SELECT collection_id, COUNT(*) FROM files GROUP BY collection_id;
CREATE TRIGGER files_counted_in AFTER INSERT ON files BEGIN
    INSERT INTO collection_counts (collection_id, photos) VALUES (NEW.collection_id, 1)
        ON CONFLICT (collection_id) DO UPDATE SET photos = photos + 1;
END;
CREATE TRIGGER files_counted_out AFTER DELETE ON files BEGIN
    UPDATE collection_counts SET photos = photos - 1 WHERE collection_id = OLD.collection_id;
END;
CREATE TRIGGER files_counted_moved AFTER UPDATE OF collection_id ON files
WHEN OLD.collection_id IS NOT NEW.collection_id BEGIN
    UPDATE collection_counts SET photos = photos - 1 WHERE collection_id = OLD.collection_id;
    INSERT INTO collection_counts (collection_id, photos) VALUES (NEW.collection_id, 1)
        ON CONFLICT (collection_id) DO UPDATE SET photos = photos + 1;
END;
)SQL"),
        // The catalog's mark (CatalogChanges): every photo row written or removed takes the next
        // number of the sequence; what decides which photos a collection's scope holds besides
        // (a collection moved in the tree, a lock) raises the epoch, after which nothing is told as
        // changes since an older mark. A collection added or removed changes no photo's scope but
        // through its photos, which are rows. A write that leaves a row as it was is no change (a
        // pass that writes every photo's scores again tells nothing); a later column of the files
        // joins the comparison by creating the trigger again. The token tells this catalog from a
        // copy of another.
        QStringLiteral(R"SQL(
ALTER TABLE files ADD COLUMN changed_seq INTEGER NOT NULL DEFAULT 0;
CREATE INDEX files_changed ON files(changed_seq);
CREATE TABLE catalog_changes (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    token TEXT NOT NULL,
    epoch INTEGER NOT NULL,
    seq INTEGER NOT NULL
);
INSERT INTO catalog_changes (id, token, epoch, seq) VALUES (1, lower(hex(randomblob(8))), 0, 0);
CREATE TABLE files_gone (
    id INTEGER PRIMARY KEY,
    seq INTEGER NOT NULL
);
CREATE INDEX files_gone_seq ON files_gone(seq);
CREATE TRIGGER files_changed AFTER UPDATE ON files WHEN NEW.changed_seq IS OLD.changed_seq AND
    (NEW.id, NEW.path, NEW.name, NEW.collection_id, NEW.size, NEW.mod_time, NEW.content_hash, NEW.cache_path,
     NEW.width, NEW.height, NEW.user_rotation, NEW.edits_applied, NEW.cache_version, NEW.phash,
     NEW.sharpness, NEW.exposure, NEW.noise, NEW.motion_blur, NEW.aesthetic, NEW.vlm_rating, NEW.vlm_flags,
     NEW.cluster_id, NEW.rank_in_cluster, NEW.cluster_size, NEW.representative, NEW.stars, NEW.soft_score,
     NEW.hard_reject, NEW.reasons, NEW.user_decision, NEW.user_stars, NEW.make, NEW.model,
     NEW.datetime_original, NEW.taken_at, NEW.iso, NEW.fnumber, NEW.exposure_time, NEW.focal_length,
     NEW.latitude, NEW.longitude, NEW.source_ref, NEW.description, NEW.vlm_reason, NEW.learned_reject,
     NEW.exif_edited)
    IS NOT
    (OLD.id, OLD.path, OLD.name, OLD.collection_id, OLD.size, OLD.mod_time, OLD.content_hash, OLD.cache_path,
     OLD.width, OLD.height, OLD.user_rotation, OLD.edits_applied, OLD.cache_version, OLD.phash,
     OLD.sharpness, OLD.exposure, OLD.noise, OLD.motion_blur, OLD.aesthetic, OLD.vlm_rating, OLD.vlm_flags,
     OLD.cluster_id, OLD.rank_in_cluster, OLD.cluster_size, OLD.representative, OLD.stars, OLD.soft_score,
     OLD.hard_reject, OLD.reasons, OLD.user_decision, OLD.user_stars, OLD.make, OLD.model,
     OLD.datetime_original, OLD.taken_at, OLD.iso, OLD.fnumber, OLD.exposure_time, OLD.focal_length,
     OLD.latitude, OLD.longitude, OLD.source_ref, OLD.description, OLD.vlm_reason, OLD.learned_reject,
     OLD.exif_edited) BEGIN
    UPDATE catalog_changes SET seq = seq + 1;
    UPDATE files SET changed_seq = (SELECT seq FROM catalog_changes) WHERE id = NEW.id;
END;
CREATE TRIGGER files_added AFTER INSERT ON files BEGIN
    UPDATE catalog_changes SET seq = seq + 1;
    UPDATE files SET changed_seq = (SELECT seq FROM catalog_changes) WHERE id = NEW.id;
END;
CREATE TRIGGER files_removed AFTER DELETE ON files BEGIN
    UPDATE catalog_changes SET seq = seq + 1;
    INSERT OR REPLACE INTO files_gone (id, seq) VALUES (OLD.id, (SELECT seq FROM catalog_changes));
END;
CREATE TRIGGER scopes_collection_moved AFTER UPDATE OF parent_id ON collections BEGIN
    UPDATE catalog_changes SET epoch = epoch + 1;
END;
CREATE TRIGGER scopes_lock_added AFTER INSERT ON collection_locks BEGIN
    UPDATE catalog_changes SET epoch = epoch + 1;
END;
CREATE TRIGGER scopes_lock_changed AFTER UPDATE ON collection_locks BEGIN
    UPDATE catalog_changes SET epoch = epoch + 1;
END;
CREATE TRIGGER scopes_lock_removed AFTER DELETE ON collection_locks BEGIN
    UPDATE catalog_changes SET epoch = epoch + 1;
END;
)SQL"),
        // Every photo record reads whether the photo is an extra copy of a duplicate group; the
        // user's data of photos removed from the catalog waits, by content and path, for the same
        // file to be indexed again.
        QStringLiteral(R"SQL(
CREATE INDEX dup_members_file ON dup_members(file_id);
CREATE TABLE removed_photos (
    content_hash TEXT NOT NULL,
    path TEXT NOT NULL,
    data TEXT NOT NULL,
    PRIMARY KEY (content_hash, path)
);
-- A photo's record says whether it is an extra copy, from its rows here: a change to them is a
-- change of the photo for the catalog's mark.
CREATE TRIGGER dup_member_added AFTER INSERT ON dup_members BEGIN
    UPDATE catalog_changes SET seq = seq + 1;
    UPDATE files SET changed_seq = (SELECT seq FROM catalog_changes) WHERE id = NEW.file_id;
END;
CREATE TRIGGER dup_member_changed AFTER UPDATE OF action, suggested ON dup_members
    WHEN (NEW.action, NEW.suggested) IS NOT (OLD.action, OLD.suggested) BEGIN
    UPDATE catalog_changes SET seq = seq + 1;
    UPDATE files SET changed_seq = (SELECT seq FROM catalog_changes) WHERE id = NEW.file_id;
END;
CREATE TRIGGER dup_member_removed AFTER DELETE ON dup_members BEGIN
    UPDATE catalog_changes SET seq = seq + 1;
    UPDATE files SET changed_seq = (SELECT seq FROM catalog_changes) WHERE id = OLD.file_id;
END;
)SQL"),
        // A photo id is never given again, also after the newest photos left the catalog: the
        // highest id ever given is kept, from the highest one this catalog still knows of. A frame
        // that leaves its cluster leaves the others' size and ranks true; a lone frame is no cluster.
        QStringLiteral(R"SQL(
CREATE TABLE id_marks (
    name TEXT PRIMARY KEY,
    last INTEGER NOT NULL
);
INSERT INTO id_marks (name, last) SELECT 'files', MAX(
    (SELECT COALESCE(MAX(id), 0) FROM files),
    (SELECT COALESCE(MAX(file_id), 0) FROM album_files),
    (SELECT COALESCE(MAX(file_id), 0) FROM dup_members),
    (SELECT COALESCE(MAX(file_id), 0) FROM dup_dismissed),
    (SELECT COALESCE(MAX(MAX(file_a, file_b)), 0) FROM dup_dismissed_pairs),
    (SELECT COALESCE(MAX(file_id), 0) FROM faces),
    (SELECT COALESCE(MAX(file_id), 0) FROM face_scanned));
CREATE TRIGGER files_id_marked AFTER INSERT ON files BEGIN
    UPDATE id_marks SET last = NEW.id WHERE name = 'files' AND last < NEW.id;
END;
CREATE INDEX files_cluster ON files(cluster_id);
CREATE TRIGGER files_cluster_left AFTER DELETE ON files WHEN OLD.cluster_id <> '' BEGIN
    UPDATE files SET cluster_size = cluster_size - 1,
        rank_in_cluster = rank_in_cluster - (rank_in_cluster > OLD.rank_in_cluster)
        WHERE cluster_id = OLD.cluster_id;
    UPDATE files SET representative = (rank_in_cluster = 1) WHERE cluster_id = OLD.cluster_id;
    UPDATE files SET cluster_id = '', rank_in_cluster = 0, cluster_size = 1, representative = 0
        WHERE cluster_id = OLD.cluster_id AND cluster_size < 2;
END;
)SQL"),
        // The albums and faces of a removed photo are rows of their own, so that deleting an album
        // or a person reaches what waits for that photo without reading every kept document; they
        // go with their photo's entry. No id the user sees or their data points to is given twice,
        // of albums, persons, smart collections, collections and duplicate groups either: as for
        // photos, each table's mark starts from the highest id the catalog still knows of, in its
        // rows or in what points to them. A new row takes the id after the mark (IdMarks); an
        // insert that names none, or one at or below the mark, is refused.
        QStringLiteral(R"SQL(
CREATE TABLE removed_photo_albums (
    content_hash TEXT NOT NULL,
    path TEXT NOT NULL,
    album_id INTEGER NOT NULL,
    added_seq INTEGER NOT NULL,
    PRIMARY KEY (content_hash, path, album_id)
);
CREATE INDEX removed_photo_albums_album ON removed_photo_albums(album_id);
CREATE TABLE removed_photo_faces (
    content_hash TEXT NOT NULL,
    path TEXT NOT NULL,
    person_id INTEGER NOT NULL,
    person_name TEXT NOT NULL,
    person_kind TEXT NOT NULL,
    kind TEXT NOT NULL,
    x REAL NOT NULL,
    y REAL NOT NULL,
    w REAL NOT NULL,
    h REAL NOT NULL,
    quality REAL NOT NULL,
    embedding TEXT NOT NULL
);
CREATE INDEX removed_photo_faces_photo ON removed_photo_faces(content_hash, path);
CREATE INDEX removed_photo_faces_person ON removed_photo_faces(person_id);
INSERT OR IGNORE INTO removed_photo_albums (content_hash, path, album_id, added_seq)
    SELECT r.content_hash, r.path, json_extract(a.value, '$.album'), json_extract(a.value, '$.seq')
    FROM removed_photos r, json_each(r.data, '$.albums') a;
INSERT INTO removed_photo_faces (content_hash, path, person_id, person_name, person_kind, kind, x, y, w, h, quality, embedding)
    SELECT r.content_hash, r.path, json_extract(f.value, '$.person'), COALESCE(json_extract(f.value, '$.name'), ''),
        COALESCE(json_extract(f.value, '$.person_kind'), ''), COALESCE(json_extract(f.value, '$.kind'), ''),
        json_extract(f.value, '$.x'), json_extract(f.value, '$.y'), json_extract(f.value, '$.w'), json_extract(f.value, '$.h'),
        json_extract(f.value, '$.quality'), COALESCE(json_extract(f.value, '$.embedding'), '')
    FROM removed_photos r, json_each(r.data, '$.faces') f;
UPDATE removed_photos SET data = json_remove(data, '$.albums', '$.faces');
CREATE TRIGGER removed_photo_gone AFTER DELETE ON removed_photos BEGIN
    DELETE FROM removed_photo_albums WHERE content_hash = OLD.content_hash AND path = OLD.path;
    DELETE FROM removed_photo_faces WHERE content_hash = OLD.content_hash AND path = OLD.path;
END;
INSERT INTO id_marks (name, last) SELECT 'albums', MAX(
    (SELECT COALESCE(MAX(MAX(id, parent_id)), 0) FROM albums),
    (SELECT COALESCE(MAX(album_id), 0) FROM album_files),
    (SELECT COALESCE(MAX(album_id), 0) FROM removed_photo_albums));
INSERT INTO id_marks (name, last) SELECT 'persons', MAX(
    (SELECT COALESCE(MAX(id), 0) FROM persons),
    (SELECT COALESCE(MAX(person_id), 0) FROM faces),
    (SELECT COALESCE(MAX(MAX(person_id, other_id)), 0) FROM dismissed_persons),
    (SELECT COALESCE(MAX(person_id), 0) FROM removed_photo_faces));
INSERT INTO id_marks (name, last) SELECT 'smart_collections', (SELECT COALESCE(MAX(id), 0) FROM smart_collections);
INSERT INTO id_marks (name, last) SELECT 'collections', MAX(
    (SELECT COALESCE(MAX(MAX(id, parent_id)), 0) FROM collections),
    (SELECT COALESCE(MAX(collection_id), 0) FROM files),
    (SELECT COALESCE(MAX(collection_id), 0) FROM collection_locks),
    (SELECT COALESCE(MAX(collection_id), 0) FROM bookmarks),
    (SELECT COALESCE(MAX(collection_id), 0) FROM collection_counts),
    (SELECT COALESCE(MAX(CAST(json_extract(resume_info, '$.collection') AS INTEGER)), 0) FROM jobs
        WHERE json_valid(resume_info)));
INSERT INTO id_marks (name, last) SELECT 'dup_groups', MAX(
    (SELECT COALESCE(MAX(id), 0) FROM dup_groups),
    (SELECT COALESCE(MAX(group_id), 0) FROM dup_members));
)SQL")
            + idMarkTriggers("albums", "an album") + idMarkTriggers("persons", "a person")
            + idMarkTriggers("smart_collections", "a smart collection") + idMarkTriggers("collections", "a collection")
            + idMarkTriggers("dup_groups", "a duplicate group"),
        // A closed collection is out of the catalog: what its tree holds rests sealed to the public
        // half of a key pair whose private half only its password gives (SealedCollections), so
        // that any close, a start among them, seals without the password. In the clear stay its
        // own row and the identities of its files and folders, which refuse them under any other
        // name while it is closed.
        QStringLiteral(R"SQL(
ALTER TABLE collection_locks ADD COLUMN seal_key BLOB NOT NULL DEFAULT x'';
CREATE TABLE sealed_collections (
    collection_id INTEGER PRIMARY KEY REFERENCES collections(id) ON DELETE CASCADE,
    data BLOB NOT NULL
);
CREATE TABLE sealed_identities (
    collection_id INTEGER NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
    device INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    folder INTEGER NOT NULL,
    PRIMARY KEY (collection_id, device, inode)
);
CREATE INDEX sealed_identities_node ON sealed_identities(device, inode);
CREATE TABLE ids_given_back (
    name TEXT NOT NULL,
    id INTEGER NOT NULL,
    PRIMARY KEY (name, id)
);
)SQL")
            + idMarkTriggersGivingBack("albums", "an album") + idMarkTriggersGivingBack("persons", "a person")
            + idMarkTriggersGivingBack("smart_collections", "a smart collection")
            + idMarkTriggersGivingBack("collections", "a collection") + idMarkTriggersGivingBack("dup_groups", "a duplicate group"),
        // What an opening can't give back yet because it names another collection closed now (a
        // job's texts, a bookmark of its photo, a pair across the two) rests sealed to that one's
        // lock, or to every closed one, as one pending entry that the first of them to open takes.
        QStringLiteral(R"SQL(
CREATE TABLE sealed_passed_on (
    pending INTEGER NOT NULL,
    collection_id INTEGER NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
    data BLOB NOT NULL
);
CREATE INDEX sealed_passed_on_collection ON sealed_passed_on(collection_id);
CREATE INDEX sealed_passed_on_pending ON sealed_passed_on(pending);
)SQL"),
        // A closed collection's folders and files are known by path too, so that a file put back
        // there with a new identity (a copy restored, a drive mounted again) is refused all the
        // same: each path as a digest salted with its lock's salt, never as its name.
        QStringLiteral(R"SQL(
CREATE TABLE sealed_paths (
    collection_id INTEGER NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
    digest BLOB NOT NULL,
    PRIMARY KEY (collection_id, digest)
);
)SQL"),
        // The answer of each write request that came with an Idempotency-Key, kept in the write's own
        // transaction (KeptAnswers): a repeat of the request is answered with it and changes nothing.
        // The newest take the places of the oldest (slot: the key's number modulo the bound). An answer
        // may name what a protected collection's close takes out of the catalog (a photo's record, a
        // job's label): this trigger dropped them all at every close, until a later step.
        QStringLiteral(R"SQL(
CREATE TABLE kept_answers (
    slot INTEGER PRIMARY KEY,
    seq INTEGER NOT NULL,
    key TEXT NOT NULL,
    request BLOB NOT NULL,
    status INTEGER NOT NULL,
    content_type TEXT NOT NULL,
    headers BLOB NOT NULL,
    body BLOB NOT NULL,
    kept_at INTEGER NOT NULL
);
CREATE TRIGGER kept_answers_closed AFTER INSERT ON sealed_collections BEGIN
    DELETE FROM kept_answers;
END;
)SQL"),
        // A photo whose file is gone from disk and was not found elsewhere stays with its marks and is
        // told apart as missing (MovedFiles). The flag is part of the photo's record: a change of it
        // is a change for the catalog's mark.
        QStringLiteral(R"SQL(
ALTER TABLE files ADD COLUMN missing INTEGER NOT NULL DEFAULT 0;
CREATE INDEX files_collection_missing ON files(collection_id, missing);
CREATE TRIGGER files_missing_changed AFTER UPDATE OF missing ON files
WHEN NEW.missing IS NOT OLD.missing AND NEW.changed_seq IS OLD.changed_seq BEGIN
    UPDATE catalog_changes SET seq = seq + 1;
    UPDATE files SET changed_seq = (SELECT seq FROM catalog_changes) WHERE id = NEW.id;
END;
)SQL"),
        // What a job could not read (an import's unreadable files and folders), named beside its
        // result, which counts them.
        // Whether the groups of similar photos must be made again: marked as a photo comes in or what
        // groups it changes, cleared by the grouping, so an import that stores nothing skips it.
        QStringLiteral(R"SQL(
ALTER TABLE jobs ADD COLUMN unreadable TEXT NOT NULL DEFAULT '';
CREATE TABLE groups_stale (id INTEGER PRIMARY KEY CHECK (id = 1));
INSERT INTO groups_stale (id) VALUES (1);
CREATE TRIGGER groups_stale_added AFTER INSERT ON files BEGIN
    INSERT OR IGNORE INTO groups_stale (id) VALUES (1);
END;
CREATE TRIGGER groups_stale_changed AFTER UPDATE OF phash, datetime_original, taken_at, soft_score ON files
    WHEN NEW.phash IS NOT OLD.phash OR NEW.datetime_original IS NOT OLD.datetime_original
      OR NEW.taken_at IS NOT OLD.taken_at OR NEW.soft_score IS NOT OLD.soft_score BEGIN
    INSERT OR IGNORE INTO groups_stale (id) VALUES (1);
END;
)SQL"),
        // A close no longer drops every kept answer: it turns those that name what it seals into a
        // refusal that names nothing, and keeps the rest (the rule is stated in KeptAnswers.h).
        QStringLiteral(R"SQL(
DROP TRIGGER IF EXISTS kept_answers_closed;
)SQL"),
        // The drive each imported folder was on when last imported (SourceDrives), by the source's id,
        // never its path (a protected folder's path is never written in the clear). Engines before
        // this step made the table at its first use: such a catalog keeps it as it is.
        QStringLiteral(R"SQL(
CREATE TABLE IF NOT EXISTS source_drives (source_id INTEGER PRIMARY KEY, drive TEXT NOT NULL);
)SQL"),
        // What each export did with each of its photos (ExportLog): written (its name in the folder
        // and its digest), being named, failed (why) or missing from disk; kept by the export as
        // asked ("run"), which its resumes keep. The photos a job did not write, named beside its
        // result. The JPEGs an import found ending before their picture, by identity and stamp, so
        // that one looking the same at a later import, whatever happened between, is damaged.
        QStringLiteral(R"SQL(
CREATE TABLE export_items (
    run TEXT NOT NULL,
    item INTEGER NOT NULL,
    file_id INTEGER NOT NULL,
    folder TEXT NOT NULL,
    made_from TEXT NOT NULL,
    state TEXT NOT NULL,
    name TEXT NOT NULL DEFAULT '',
    temp TEXT NOT NULL DEFAULT '',
    size INTEGER NOT NULL DEFAULT 0,
    digest TEXT NOT NULL DEFAULT '',
    reason TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (run, item)
);
CREATE INDEX export_items_there ON export_items(folder, file_id, made_from);
CREATE INDEX export_items_photo ON export_items(file_id);
CREATE INDEX export_items_state ON export_items(state);
ALTER TABLE jobs ADD COLUMN not_written TEXT NOT NULL DEFAULT '';
CREATE TABLE unfinished_jpegs (
    device INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    size INTEGER NOT NULL,
    time_ns INTEGER NOT NULL,
    PRIMARY KEY (device, inode)
);
)SQL"),
        // The looks of the photos' pictures (PictureLook): the second comparison that confirms what
        // the perceptual hash finds alike, in a table of their own. Photos read before have none until
        // their files are read again (a duplicate scan reads them); a new look changes the groups of
        // similar photos as a new hash does (a look is written by an upsert, whose conflict rule its
        // triggers' statements would take: they need none).
        QStringLiteral(R"SQL(
CREATE TABLE picture_looks (
    file_id INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,
    look BLOB NOT NULL
);
CREATE TRIGGER groups_stale_looked AFTER INSERT ON picture_looks BEGIN
    INSERT INTO groups_stale (id) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM groups_stale);
END;
CREATE TRIGGER groups_stale_looked_again AFTER UPDATE OF look ON picture_looks WHEN NEW.look IS NOT OLD.look BEGIN
    INSERT INTO groups_stale (id) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM groups_stale);
END;
)SQL"),
        // Every row whose texts can name a photo, a folder or a collection records what it touches
        // when it is written (TouchedRows): a close seals the rows that touch its tree, whatever their
        // texts say. Rows of earlier engines are given what their texts and references named then;
        // kept answers are not read (NULL touches everything: the first close seals them). A photo
        // keeps a digest of its decoded picture, by which a copy with other metadata is a copy.
        QStringLiteral(R"SQL(
ALTER TABLE jobs ADD COLUMN touches TEXT;
ALTER TABLE kept_answers ADD COLUMN touches TEXT;
ALTER TABLE sources ADD COLUMN touches TEXT;
ALTER TABLE removed_photos ADD COLUMN touches TEXT;
ALTER TABLE files ADD COLUMN pixel_hash TEXT NOT NULL DEFAULT '';
UPDATE removed_photos SET touches = json_object('collections', (SELECT json_group_array(c.id) FROM collections c
    WHERE c.dir_path <> '' AND substr(removed_photos.path, 1, length(c.dir_path) + 1) = c.dir_path || '/'));
UPDATE sources SET touches = json_object('collections', (SELECT json_group_array(c.id) FROM collections c
    WHERE c.dir_path <> '' AND c.dir_path = sources.path));
UPDATE jobs SET touches = json_object(
    'collections', (SELECT json_group_array(c.id) FROM collections c WHERE
        (c.dir_path <> '' AND instr(jobs.resume_info || jobs.error || jobs.result || jobs.unreadable || jobs.not_written, c.dir_path) > 0)
        OR instr(jobs.label, char(8220) || c.name || char(8221)) > 0
        OR c.id = (CASE WHEN json_valid(jobs.resume_info) THEN json_extract(jobs.resume_info, '$.collection') END)),
    'photos', (SELECT json_group_array(value) FROM json_each(CASE WHEN json_valid(jobs.resume_info) THEN jobs.resume_info ELSE '{}' END,
        '$.file_ids')));
)SQL"),
    };
    return steps;
}

// The statements of a migration step: split at each ";", a trigger's body (BEGIN … END) kept whole.
QStringList statementsOf(const QString &step)
{
    QStringList statements;
    QString current;
    for (const QString &piece : step.split(u';')) {
        current += piece;
        const QString statement = current.trimmed();
        if (statement.contains(QLatin1String("CREATE TRIGGER")) && !statement.endsWith(QLatin1String("END"))) {
            current += u';';
            continue;
        }
        if (!statement.isEmpty())
            statements << statement;
        current.clear();
    }
    return statements;
}

} // namespace

Catalog::Catalog(const QString &file)
    : m_connection(QStringLiteral("catalog-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(file);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!m_db.open()) {
        m_error = m_db.lastError().text();
        return;
    }
    // WAL lets the HTTP thread read while an import writes; NORMAL sync is still
    // safe against a killed process (only a power cut could lose the last commit).
    // Deleted records are overwritten where they lay: what a closed collection took out of the
    // catalog leaves no trace in its free pages.
    m_open = exec(QStringLiteral("PRAGMA journal_mode=WAL")) && exec(QStringLiteral("PRAGMA synchronous=NORMAL"))
             && exec(QStringLiteral("PRAGMA foreign_keys=ON")) && exec(QStringLiteral("PRAGMA secure_delete=ON"));
}

Catalog::~Catalog()
{
    m_prepared.clear();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

bool Catalog::exec(const QString &sql)
{
    QSqlQuery query(m_db);
    if (!query.exec(sql)) {
        m_error = query.lastError().text();
        return false;
    }
    return true;
}

bool Catalog::migrate()
{
    if (!m_open)
        return false;
    const int version = scalar(QStringLiteral("PRAGMA user_version")).toInt();
    if (version > schemaVersion) {
        m_error = QStringLiteral("the catalog was written by a newer engine (schema %1, this engine knows %2)")
                      .arg(version)
                      .arg(schemaVersion);
        return false;
    }
    for (int step = version; step < schemaVersion; ++step) {
        const bool done = write([&] {
            for (const QString &statement : statementsOf(migrations().at(step))) {
                if (!exec(statement))
                    return false;
            }
            // PRAGMA takes no bound parameters; the value is our own constant.
            return exec(QStringLiteral("PRAGMA user_version = %1").arg(step + 1));
        });
        if (!done)
            return false;
    }
    // Engines before this one left deleted records in the free space of the file: rewritten once,
    // from what it holds now, nothing deleted earlier is left in it.
    if (version > 0 && version < firstWithSecureDelete)
        return exec(QStringLiteral("VACUUM"));
    return true;
}

QSqlQuery Catalog::run(const QString &sql, std::initializer_list<QVariant> values)
{
    return run(sql, QVariantList(values));
}

QSqlQuery Catalog::run(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        m_error = query.lastError().text();
        return query;
    }
    for (const QVariant &value : values)
        query.addBindValue(boundValue(value));
    if (!query.exec())
        m_error = query.lastError().text();
    return query;
}

QSqlQuery &Catalog::runPrepared(const QString &sql, const QVariantList &values)
{
    auto found = m_prepared.find(sql);
    if (found == m_prepared.end()) {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            m_error = query.lastError().text();
        found = m_prepared.emplace(sql, std::move(query)).first;
    }
    QSqlQuery &query = found->second;
    query.finish();
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), boundValue(values.at(i)));
    if (!query.exec())
        m_error = query.lastError().text();
    return query;
}

QVariant Catalog::boundValue(const QVariant &value)
{
    // An empty QString would be bound as SQL NULL; the catalog stores empty text instead.
    // A deliberate NULL is a QVariant of the type without a value (isNull()).
    // Looked at in place: every value bound passes here.
    if (value.isNull())
        return value;
    if (value.typeId() == QMetaType::QString && static_cast<const QString *>(value.constData())->isNull())
        return QStringLiteral("");
    // So would an empty blob, as one read back from the catalog is.
    if (value.typeId() == QMetaType::QByteArray && static_cast<const QByteArray *>(value.constData())->isNull())
        return QByteArray("");
    return value;
}

QVariant Catalog::scalar(const QString &sql, std::initializer_list<QVariant> values)
{
    QSqlQuery query = run(sql, values);
    if (query.next())
        return query.value(0);
    return {};
}

bool Catalog::write(const std::function<bool()> &fn)
{
    if (m_depth > 0) {
        // Part of the write under way: a failure here fails the whole of it.
        ++m_depth;
        const bool wanted = fn();
        --m_depth;
        if (!wanted && m_error.isEmpty())
            m_error = QStringLiteral("the change was refused");
        return wanted && m_error.isEmpty();
    }
    m_error.clear();
    if (!exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    m_depth = 1;
    const bool wanted = fn();
    m_depth = 0;
    const bool committed = wanted && m_error.isEmpty() && exec(QStringLiteral("COMMIT"));
    if (!committed) {
        const QString error = m_error;
        exec(QStringLiteral("ROLLBACK"));
        m_error = error.isEmpty() ? QStringLiteral("the change was refused") : error;
    }
    // What waits for this write may write again on this connection.
    const std::vector<std::function<void(bool)>> waiting = std::exchange(m_whenWritten, {});
    const QString error = m_error;
    for (const std::function<void(bool)> &done : waiting)
        done(committed);
    m_error = error;
    return committed;
}

void Catalog::whenWritten(std::function<void(bool committed)> done)
{
    if (m_depth == 0)
        done(true);
    else
        m_whenWritten.push_back(std::move(done));
}

bool Catalog::rewriteFile()
{
    // The log first: what a write that failed left in it goes, whether the rewrite can be made or not.
    if (!truncateLog())
        return false;
    if (!exec(QStringLiteral("VACUUM")))
        return false;
    return truncateLog();
}

bool Catalog::truncateLog()
{
    if (TestHolds::fails("truncate-log")) {
        m_error = QStringLiteral("database or disk is full");
        return false;
    }
    // A reader still inside an older snapshot keeps the log from being emptied: the busy handler
    // waits for it. Another connection's checkpoint (a commit's automatic one, another close's)
    // makes SQLite answer busy at once, without the busy handler: asked again after a pause, for
    // as long as the busy handler would wait.
    const QDeadlineTimer deadline(busyTimeoutMs);
    for (int attempt = 0; attempt < 20 || !deadline.hasExpired(); ++attempt) {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) || !query.next()) {
            m_error = query.lastError().text();
            return false;
        }
        if (query.value(0).toInt() == 0)
            return true;
        QThread::msleep(5);
    }
    m_error = QStringLiteral("the catalog's log could not be emptied: a reader held it");
    return false;
}
