// The answers the stand-in engine keeps for repeated writes, against the real process in a library of
// 200,000 photos:
//   - a decision write with an Idempotency-Key against one without: the engine's CPU time per write
//     (and the wall time beside it), writes in pairs of both kinds on random photos, while the key
//     store is nearly empty and again at its bound;
//   - the key store's size on disk at its bound (100,000 kept decision answers), and that keyed writes
//     past the bound leave it there.
// Target: a decision with its key at most 1.1 times one without (engine CPU per write: the median
// without a key, and the median of what a key added within each pair).
// Usage: bench_standin_keys [PHOTOS]   (default 200000)

#include "BenchEngine.h"
#include "BenchFileCopies.h"
#include "BenchSizes.h"
#include "BenchSmallPhotos.h"
#include "BenchTiming.h"

#include "core/LibraryTag.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <cstdio>
#include <functional>

using bench::Engine;

namespace {

constexpr qint64 keysAtTheBound = 100'000;

// Runs `work` on the catalog while no engine has it open.
bool onCatalog(const QString &file, const std::function<bool(QSqlDatabase &, QSqlQuery &)> &work)
{
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("keys"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            done = work(db, query);
            if (!done)
                std::fprintf(stderr, "bench_standin_keys: %s\n", qPrintable(query.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("keys"));
    return done;
}

qint64 scalar(QSqlQuery &query, const QString &sql)
{
    return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
}

// The first 1000 photos copied until the catalog holds `target`, each copy a path of its own.
bool growCatalog(const QString &file, qint64 target)
{
    return onCatalog(file, [target](QSqlDatabase &db, QSqlQuery &query) {
        const FileCopyColumns copies = fileCopyColumns(query, [](const QString &column) {
            if (column == u"path")
                return QStringLiteral("f.path || '#' || k.n");
            if (column == u"name")
                return QStringLiteral("f.name || '#' || printf('%07d', k.n)");
            return QString();
        });
        db.transaction();
        for (qint64 copy = 1; copy < target / 1000; copy += 100) {
            const qint64 last = std::min(copy + 100, target / 1000) - 1;
            if (!query.exec(QStringLiteral("WITH RECURSIVE k(n) AS (SELECT %1 UNION ALL SELECT n + 1 FROM k WHERE n < %2)"
                                           " INSERT INTO files (%3) SELECT %4 FROM k JOIN files f ON f.id <= 1000")
                                .arg(copy)
                                .arg(last)
                                .arg(copies.columns.join(u','), copies.values.join(u',')))) {
                db.rollback();
                return false;
            }
        }
        return db.commit() && scalar(query, QStringLiteral("SELECT COUNT(*) FROM files")) == target;
    });
}

// The catalog's size on disk with its log moved into it.
qint64 catalogBytes(const QString &file)
{
    onCatalog(file, [](QSqlDatabase &, QSqlQuery &query) { return query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); });
    return QFileInfo(file).size() + QFileInfo(file + QStringLiteral("-wal")).size();
}

struct Figures {
    double plainCpu = 0; // median per write without a key
    double extraCpu = 0; // median of what a key added to the write beside it
    double plainWall = 0;
    double extraWall = 0;
};

// Decisions on random photos in pairs, one without a key and one with a new key (which goes first
// changes every pair): the median per write without a key, and the median of what the key added
// within each pair, which a load on the machine that comes and goes touches least. One generator for
// the whole run: a later round that drew the same photos and marks again would time writes that change
// nothing.
// A key as the application's link makes it: a new UUID and the tag of the library it writes to.
QByteArray linkKey(const QByteArray &libraryTag)
{
    return QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + LibraryTag::separator + libraryTag;
}

Figures decisions(Engine &engine, QRandomGenerator &random, qint64 photos, int pairs, const QByteArray &libraryTag)
{
    TimingSamples plainCpu, extraCpu, plainWall, extraWall;
    for (int pair = 0; pair < pairs; ++pair) {
        double cpu[2] = {};
        double wall[2] = {};
        for (int turn = 0; turn < 2; ++turn) {
            const bool keyed = (turn + pair) % 2 == 1;
            const qint64 id = 1 + qint64(random.bounded(quint32(photos)));
            const QJsonObject body{{"decision", random.bounded(2) == 0 ? "keep" : "delete"}, {"stars", int(random.bounded(6))}};
            QList<QPair<QByteArray, QByteArray>> headers;
            if (keyed)
                headers.append({"Idempotency-Key", '"' + linkKey(libraryTag) + '"'});
            const double cpuBefore = engine.serviceCpuMs();
            QElapsedTimer timer;
            timer.start();
            const bench::Reply reply = engine.request("PUT", QStringLiteral("api/images/%1/decision").arg(id), {}, &body, headers);
            wall[keyed ? 1 : 0] = double(timer.nsecsElapsed()) / 1e6;
            cpu[keyed ? 1 : 0] = engine.serviceCpuMs() - cpuBefore;
            if (reply.status != 200)
                std::fprintf(stderr, "decision on %lld answered %d\n", qlonglong(id), reply.status);
        }
        plainCpu.ms << cpu[0];
        extraCpu.ms << cpu[1] - cpu[0];
        plainWall.ms << wall[0];
        extraWall.ms << wall[1] - wall[0];
    }
    return {plainCpu.at(0.5), extraCpu.at(0.5), plainWall.at(0.5), extraWall.at(0.5)};
}

void report(const char *when, const Figures &figures, BenchTargets &targets)
{
    const double ratio = (figures.plainCpu + figures.extraCpu) / std::max(figures.plainCpu, 1e-6);
    std::printf("  %s: engine CPU per write %.3f ms without a key, %+.3f ms with one (%.2f times); wall %.3f ms, %+.3f ms\n", when,
                figures.plainCpu, figures.extraCpu, ratio, figures.plainWall, figures.extraWall);
    targets.atMost(QStringLiteral("a keyed decision %1 (times one without)").arg(QString::fromLatin1(when)), ratio, 1.1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchSizes sizes(argc, argv, {200000});
    BenchTargets targets;
    const qint64 photos = sizes.sizes().value(0, 200000);
    QTemporaryDir scratch;
    const QString library = scratch.filePath("Keys.korimbel");
    const QString catalog = library + "/catalog.sqlite";
    const QByteArray tag = LibraryTag::of(library);
    std::printf("kept answers of repeated writes, %lld photos (%d cores)\n", qlonglong(photos), QThread::idealThreadCount());
    {
        makeSmallPhotos(scratch.filePath("photos"), 1000);
        Engine engine(library);
        if (!engine.start())
            return 1;
        int count = 0;
        if (engine.import(scratch.filePath("photos"), &count) < 0 || count != 1000)
            return 1;
    }
    if (!growCatalog(catalog, photos))
        return 1;

    // An engine on the library, its catalog's pages read once, then 1000 pairs of decisions timed.
    QRandomGenerator random(11);
    const auto measure = [&](const char *when) {
        Engine engine(library);
        if (!engine.start())
            return false;
        decisions(engine, random, photos, 50, tag);
        report(when, decisions(engine, random, photos, 1000, tag), targets);
        return true;
    };
    if (!measure("with few keys kept"))
        return 1;

    // The store filled to its bound with copies of a kept decision answer, each under a key of its own,
    // as the engine would have placed them.
    const qint64 before = catalogBytes(catalog);
    const bool filled = onCatalog(catalog, [&tag](QSqlDatabase &db, QSqlQuery &query) {
        db.transaction();
        const bool copied = query.exec(QStringLiteral("WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < %1)"
                                                      " INSERT OR REPLACE INTO kept_answers (slot, seq, key, request, status, content_type,"
                                                      " headers, body, kept_at)"
                                                      " SELECT (a.seq + k.n) % %1, a.seq + k.n,"
                                                      " substr('bench-' || (1000000000 + k.n) || '-' || hex(zeroblob(32)), 1, %2),"
                                                      " randomblob(32), a.status,"
                                                      " a.content_type, a.headers, a.body, a.kept_at"
                                                      " FROM k, (SELECT * FROM kept_answers ORDER BY seq DESC LIMIT 1) a")
                                           .arg(keysAtTheBound)
                                           .arg(linkKey(tag).size()));
        return copied && db.commit();
    });
    if (!filled)
        return 1;
    const qint64 atBound = catalogBytes(catalog);
    qint64 kept = 0;
    qint64 answerBytes = 0;
    onCatalog(catalog, [&](QSqlDatabase &, QSqlQuery &query) {
        kept = scalar(query, QStringLiteral("SELECT COUNT(*) FROM kept_answers"));
        answerBytes = scalar(query, QStringLiteral("SELECT AVG(length(body)) FROM kept_answers"));
        return true;
    });
    std::printf("  key store at its bound: %lld keys of decision answers (%lld bytes of body each) take %.1f MB on disk\n",
                qlonglong(kept), qlonglong(answerBytes), double(atBound - before) / 1e6);

    if (!measure("at the bound"))
        return 1;
    const qint64 after = catalogBytes(catalog);
    onCatalog(catalog, [&](QSqlDatabase &, QSqlQuery &query) {
        kept = scalar(query, QStringLiteral("SELECT COUNT(*) FROM kept_answers"));
        return true;
    });
    std::printf("  after 1000 keyed writes past the bound: %lld keys, the catalog %+.1f MB\n", qlonglong(kept), double(after - atBound) / 1e6);
    targets.atMost(QStringLiteral("keys kept past the bound"), double(kept), double(keysAtTheBound));
    return targets.finish();
}
