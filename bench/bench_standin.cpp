// Throughput of the stand-in engine, measured against the real process:
//   - import of the demo folder (photos per second, analysis and previews included),
//   - preview rendering at a thumbnail width (photos per second, first render and cached),
//   - the time of one 1000-photo page of the image list in every order, at 1000 imported photos,
//   - the time of deleting a million ids the catalog does not know,
//   - the same catalog cloned to each library size: one page of 1000 at the first, middle and last
//     position in every order (after a change of the catalog, after a decision, unchanged), a
//     collection's pages, paging through the whole library the way the application does, and what a
//     follow cycle reads when one photo changed: the changes since the catalog's mark.
// Target: every page of 1000, and every answer of the changes since a mark, at most 30 ms of the
// engine's CPU time, at every size up to 200,000
// photos (the wall time is shown beside it: on a busy machine it also counts waits for a core).
// Usage: bench_standin [PHOTOS...]   (default 10000 200000 1000000, each while the run fits 3 minutes)

#include "BenchEngine.h"
#include "BenchFileCopies.h"
#include "BenchSizes.h"
#include "BenchSmallPhotos.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <memory>

using bench::Engine;
using bench::Reply;
using bench::imageIds;

namespace {

// The first 1000 photos of the catalog copied until it holds `target` photos: each copy a new path
// and name, a capture time further back, other stars and scores, in one of 100 collections below
// the originals' own. Run while no engine has the catalog open.
bool growCatalog(const QString &file, qint64 target)
{
    bool grown = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("grow"));
        db.setDatabaseName(file);
        if (!db.open())
            return false;
        QSqlQuery query(db);
        const auto scalar = [&](const QString &sql) {
            query.exec(sql);
            return query.next() ? query.value(0).toLongLong() : -1;
        };
        const qint64 home = scalar(QStringLiteral("SELECT collection_id FROM files WHERE id = 1"));
        qint64 base = scalar(QStringLiteral("SELECT MIN(id) FROM collections WHERE name = 'Clone 0'"));
        db.transaction();
        if (base <= 0) {
            base = scalar(QStringLiteral("SELECT MAX(id) FROM collections")) + 1;
            for (int i = 0; i < 100; ++i)
                query.exec(QStringLiteral("INSERT INTO collections (id, parent_id, name) VALUES (%1, %2, 'Clone %3')")
                               .arg(base + i).arg(home).arg(i));
        }
        const FileCopyColumns copies = fileCopyColumns(query, [base](const QString &column) {
            if (column == u"path")
                return QStringLiteral("f.path || '#' || k.n");
            if (column == u"name")
                return QStringLiteral("f.name || '#' || printf('%07d', k.n)");
            if (column == u"collection_id")
                return QStringLiteral("%1 + k.n % 100").arg(base);
            if (column == u"taken_at")
                return QStringLiteral("f.taken_at - k.n * 86400");
            if (column == u"stars")
                return QStringLiteral("(f.id + k.n) % 6");
            if (column == u"soft_score")
                return QStringLiteral("((f.id * 7919 + k.n * 104729) % 100003) / 100003.0");
            if (column == u"sharpness")
                return QStringLiteral("((f.id * 104729 + k.n * 7919) % 99991) / 99991.0");
            return QString();
        });
        const qint64 have = scalar(QStringLiteral("SELECT COUNT(*) FROM files"));
        for (qint64 copy = have / 1000; copy < target / 1000; copy += 100) {
            const qint64 last = std::min(copy + 100, target / 1000) - 1;
            const QString sql = QStringLiteral("WITH RECURSIVE k(n) AS (SELECT %1 UNION ALL SELECT n + 1 FROM k WHERE n < %2)"
                                               " INSERT INTO files (%3) SELECT %4 FROM k JOIN files f ON f.id <= 1000")
                                    .arg(copy)
                                    .arg(last)
                                    .arg(copies.columns.join(u','), copies.values.join(u','));
            if (!query.exec(sql)) {
                std::fprintf(stderr, "growCatalog: %s\n", qPrintable(query.lastError().text()));
                db.rollback();
                return false;
            }
        }
        grown = db.commit() && scalar(QStringLiteral("SELECT COUNT(*) FROM files")) == target;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("grow"));
    return grown;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

const char *const orders[] = {"name", "date", "date_asc", "stars", "sharpness"};

// One library size: pages at three positions in every order, a collection's, and paging through.
void measureSize(const QString &library, qint64 size, BenchTargets &targets)
{
    // The target holds up to 200,000 photos; larger libraries are shown beside it.
    const auto check = [&](const QString &what, double ms) {
        if (size <= 200000)
            targets.atMost(what + QStringLiteral(" (ms)"), ms, 30);
    };
    Engine engine(library);
    if (!engine.start())
        return;
    const QJsonObject full{{"level", "full"}, {"app_active", false}};
    engine.request("POST", "api/throttle", {}, &full);
    const QJsonObject album{{"name", "Paging"}, {"parent_id", 0}};
    const qint64 albumId = engine.request("POST", "api/albums", {}, &album).object().value("id").toInteger();
    const qint64 decided = 1;
    const QJsonObject noDecision{{"decision", ""}, {"stars", 0}};
    int renames = 0;
    const auto changeCatalog = [&] {
        const QJsonObject renamed{{"name", QStringLiteral("Paging %1").arg(++renames)}};
        engine.request("PUT", QStringLiteral("api/albums/%1").arg(albumId), {}, &renamed);
    };
    const auto decide = [&] { engine.request("PUT", QStringLiteral("api/images/%1/decision").arg(decided), {}, &noDecision); };
    qint64 count = -1;
    // A page's wall time, and the engine's CPU time for it.
    struct Took {
        double wall = 0;
        double cpu = 0;
    };
    const auto timePage = [&](const QString &query) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = engine.serviceCpuMs();
        const Reply page = engine.request("GET", "api/images", QUrlQuery(query));
        const Took took{double(timer.nsecsElapsed()) / 1e6, engine.serviceCpuMs() - cpu};
        count = page.object().value("count").toInteger(-1);
        return took;
    };
    const QString label = BenchSizes::label(size);
    std::printf("\n%s photos: one page of 1000, median of 3, after a change of the catalog / after a decision / unchanged,"
                " each as wall time (the engine's CPU time)\n",
                qPrintable(label));
    const qint64 positions[] = {0, size / 2000 * 1000, size - 1000};
    const char *const positionNames[] = {"first", "middle", "last"};
    for (const char *order : orders) {
        for (int p = 0; p < 3; ++p) {
            const QString query = QStringLiteral("order=%1&limit=1000&offset=%2").arg(order).arg(positions[p]);
            QList<double> wall[3];
            QList<double> cpu[3];
            for (int run = 0; run < 3; ++run) {
                changeCatalog();
                const Took cold = timePage(query);
                decide();
                const Took decided = timePage(query);
                const Took unchanged = timePage(query);
                for (int k = 0; k < 3; ++k) {
                    const Took &t = k == 0 ? cold : k == 1 ? decided : unchanged;
                    wall[k] << t.wall;
                    cpu[k] << t.cpu;
                }
            }
            std::printf("  %-9s %-6s", p == 0 ? order : "", positionNames[p]);
            for (int k = 0; k < 3; ++k) {
                std::printf("  %6.1f (%5.1f)", median(wall[k]), median(cpu[k]));
                check(QStringLiteral("%1, order %2, %3 page, engine CPU").arg(label, order, positionNames[p]), median(cpu[k]));
            }
            std::printf(" ms\n");
        }
    }
    std::printf("  (the library's count in the last reply: %lld)\n", qlonglong(count));

    // What a job's follow cycle reads while one photo changes between two cycles: the changes since
    // the catalog's mark, beside the whole list of every photo loaded that it replaces.
    for (const char *order : orders) {
        const QString whole = QStringLiteral("order=%1&limit=%2").arg(order).arg(size);
        QElapsedTimer timer;
        timer.start();
        const double cpuWhole = engine.serviceCpuMs();
        const Reply all = engine.request("GET", "api/images", QUrlQuery(whole));
        const double wholeWall = double(timer.nsecsElapsed()) / 1e6;
        const double wholeCpu = engine.serviceCpuMs() - cpuWhole;
        QString mark = all.object().value("mark").toString();
        QList<double> wall;
        QList<double> cpu;
        qsizetype bytes = 0;
        bool told = true;
        for (int run = 0; run < 3; ++run) {
            // A decision that changes the photo each time: a write that leaves it as it was is none.
            const QJsonObject decision{{"decision", run % 2 ? "" : "keep"}, {"stars", 0}};
            engine.request("PUT", QStringLiteral("api/images/%1/decision").arg(decided), {}, &decision);
            timer.restart();
            const double before = engine.serviceCpuMs();
            const Reply changes = engine.request("GET", "api/images", QUrlQuery(whole + QStringLiteral("&changed_since=") + mark));
            wall << double(timer.nsecsElapsed()) / 1e6;
            cpu << engine.serviceCpuMs() - before;
            bytes = std::max(bytes, changes.body.size());
            told = told && changes.object().value("changes").toBool();
            mark = changes.object().value("mark").toString();
        }
        std::printf("  changes since the mark, one photo decided, order %-9s %6.1f ms (%5.1f), %lld bytes%s;"
                    " the whole list %7.1f ms (%6.1f), %lld bytes\n",
                    order, median(wall), median(cpu), qlonglong(bytes), told ? "" : " (NOT told as changes)", wholeWall, wholeCpu,
                    qlonglong(all.body.size()));
        check(QStringLiteral("%1, changes since the mark in order %2, engine CPU").arg(label, order), median(cpu));
        if (!told)
            targets.atMost(QStringLiteral("%1, changes not told in order %2").arg(label, order), 1, 0);
    }

    // A collection below the originals' own: about a hundredth of the library.
    {
        QList<double> times;
        QList<double> cpu;
        qint64 clone = 0;
        for (const QJsonValue &c : engine.request("GET", "api/collections").object().value("collections").toArray()) {
            if (c.toObject().value("name").toString() == u"Clone 1")
                clone = c.toObject().value("id").toInteger();
        }
        changeCatalog();
        for (qint64 offset = 0;; offset += 1000) {
            const Took took = timePage(QStringLiteral("order=date&collection=%1&limit=1000&offset=%2").arg(clone).arg(offset));
            times << took.wall;
            cpu << took.cpu;
            if (offset + 1000 >= count)
                break;
        }
        const double worstCpu = *std::max_element(cpu.cbegin(), cpu.cend());
        std::printf("  collection of %lld photos, date order: %lld pages, median %.1f ms (%.1f), worst %.1f ms (%.1f)\n",
                    qlonglong(count), qlonglong(times.size()), median(times), median(cpu),
                    *std::max_element(times.cbegin(), times.cend()), worstCpu);
        check(QStringLiteral("%1, a collection's worst page, engine CPU").arg(label), worstCpu);
    }

    // Paging through as the application does, each page asked at the end of the one before.
    for (const char *order : orders) {
        if (size > 200000 && qstrcmp(order, "date") != 0)
            continue;
        changeCatalog();
        QList<double> times;
        QList<double> cpu;
        double total = 0;
        double totalCpu = 0;
        for (qint64 offset = 0; offset < size; offset += 1000) {
            const Took took = timePage(QStringLiteral("order=%1&limit=1000&offset=%2").arg(order).arg(offset));
            times << took.wall;
            cpu << took.cpu;
            total += took.wall;
            totalCpu += took.cpu;
        }
        const double worstCpu = *std::max_element(cpu.cbegin(), cpu.cend());
        std::printf("  paging through in order %-9s %4lld pages in %6.2f s (engine CPU %5.2f s): median %5.1f ms (%4.1f),"
                    " worst %5.1f ms (%4.1f)\n",
                    order, qlonglong(times.size()), total / 1000, totalCpu / 1000, median(times), median(cpu),
                    *std::max_element(times.cbegin(), times.cend()), worstCpu);
        check(QStringLiteral("%1, paging through in order %2, worst page, engine CPU").arg(label, order), worstCpu);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchSizes sizes(argc, argv);
    BenchTargets targets;
    QTemporaryDir scratch;
    const QString parent = scratch.path();
    const QString demo = parent + "/photos";
    if (QProcess::execute(QStringLiteral(KORIMBEL_SOURCE_DIR "/scripts/demo-library"), {parent}) != 0) {
        std::fprintf(stderr, "bench_standin: scripts/demo-library failed\n");
        return 1;
    }

    std::printf("stand-in engine benchmark (%d cores)\n", QThread::idealThreadCount());
    const QJsonObject full{{"level", "full"}, {"app_active", false}};
    {
        Engine engine(scratch.filePath("Demo.korimbel"));
        if (!engine.start())
            return 1;
        engine.request("POST", "api/throttle", {}, &full);
        int count = 0;
        const double seconds = engine.import(demo, &count);
        if (seconds <= 0)
            return 1;
        std::printf("import of the demo folder:   %4d photos in %.2f s = %6.1f photos/s\n", count, seconds, count / seconds);

        const QList<qint64> ids = imageIds(engine);
        for (const char *pass : {"first render", "cached"}) {
            QList<QUrl> urls;
            for (qint64 id : ids)
                urls << engine.url(QStringLiteral("api/images/%1/cache").arg(id), QUrlQuery("w=512"));
            QElapsedTimer timer;
            timer.start();
            const int ok = engine.fetchAll(urls);
            const double s = timer.elapsed() / 1000.0;
            std::printf("previews at w=512 (%-12s): %4d photos in %.3f s = %6.1f photos/s\n", pass, ok, s, ok / std::max(s, 1e-6));
        }
    }
    {
        const QString many = scratch.filePath("many");
        makeSmallPhotos(many, 1000);
        Engine engine(scratch.filePath("Thousand.korimbel"));
        if (!engine.start())
            return 1;
        engine.request("POST", "api/throttle", {}, &full);
        int count = 0;
        const double seconds = engine.import(many, &count);
        if (seconds <= 0)
            return 1;
        std::printf("import of 1000 small photos: %4d photos in %.2f s = %6.1f photos/s\n", count, seconds, count / seconds);
        // Each page three times: right after a change of the catalog beyond one photo (an album
        // renamed), when every record is written anew; right after a decision, when one record
        // is; and again unchanged, when the engine has every record written already.
        const qint64 decided = imageIds(engine).value(0);
        const QJsonObject noDecision{{"decision", ""}, {"stars", 0}};
        const QJsonObject album{{"name", "Paging"}, {"parent_id", 0}};
        const qint64 albumId = engine.request("POST", "api/albums", {}, &album).object().value("id").toInteger();
        int renames = 0;
        std::printf("one page of 1000 photos, median (best) of 7, after a change of the catalog / after a decision / unchanged:\n");
        for (const char *order : {"name", "date", "date_asc", "stars", "sharpness"}) {
            QList<double> times[3];
            int size = 0;
            const auto timePage = [&](QList<double> &into) {
                QElapsedTimer timer;
                timer.start();
                const Reply page = engine.request("GET", "api/images", QUrlQuery(QStringLiteral("order=%1&limit=1000").arg(order)));
                into << timer.nsecsElapsed() / 1e6;
                size = int(page.object().value("images").toArray().size());
            };
            for (int run = 0; run < 7; ++run) {
                const QJsonObject renamed{{"name", QStringLiteral("Paging %1").arg(++renames)}};
                engine.request("PUT", QStringLiteral("api/albums/%1").arg(albumId), {}, &renamed);
                timePage(times[0]);
                engine.request("PUT", QStringLiteral("api/images/%1/decision").arg(decided), {}, &noDecision);
                timePage(times[1]);
                timePage(times[2]);
            }
            std::printf("  %4d photos, order %-9s:", size, order);
            for (QList<double> &list : times) {
                std::sort(list.begin(), list.end());
                std::printf("  %6.1f ms (%5.1f)", list.at(3), list.first());
            }
            std::printf("\n");
        }
        // Removing photos by id: a million ids the catalog never had, answered in one statement
        // (the time includes sending and reading the 9 MB body).
        QJsonArray unknown;
        for (qint64 id = 0; id < 1000000; ++id)
            unknown.append(10000000 + id);
        const QJsonObject removal{{"ids", unknown}};
        QElapsedTimer timer;
        timer.start();
        const Reply removed = engine.request("POST", "api/images/delete", {}, &removal);
        std::printf("delete of 1,000,000 unknown ids: HTTP %d in %.3f s, \"deleted\": %lld\n", removed.status, timer.elapsed() / 1000.0,
                    static_cast<long long>(removed.object().value("deleted").toInteger(-1)));
    }
    // The thousand photos cloned to each size in turn, the engine stopped meanwhile.
    const QString thousand = scratch.filePath("Thousand.korimbel");
    sizes.forEach([&](qint64 size) {
        QElapsedTimer grow;
        grow.start();
        if (!growCatalog(thousand + "/catalog.sqlite", size)) {
            std::printf("\n%s photos: the catalog could not be cloned\n", qPrintable(BenchSizes::label(size)));
            targets.atMost(QStringLiteral("clone failed at %1").arg(size), 1, 0);
            return;
        }
        std::printf("\n(catalog cloned to %s photos in %.1f s)", qPrintable(BenchSizes::label(size)), grow.elapsed() / 1000.0);
        measureSize(thousand, size, targets);
    });
    return targets.finish();
}
