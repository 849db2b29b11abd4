// Throughput of the stand-in engine, measured against the real process:
//   - import of the demo folder (photos per second, analysis and previews included),
//   - preview rendering at a thumbnail width (photos per second, first render and cached),
//   - the time of one 1000-photo page of the image list in every order,
//   - the time of deleting a million ids the catalog does not know.
// Usage: bench_standin [DEMO_PARENT_DIR]   (default: a fresh temporary folder)

#include "BenchEngine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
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

void makeSmallPhotos(const QString &folder, int count)
{
    QDir().mkpath(folder);
    QRandomGenerator random(7);
    for (int i = 0; i < count; ++i) {
        QImage image(160, 120, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(random.generate()));
        for (int y = 0; y < 120; y += 8)
            for (int x = 0; x < 160; x += 8)
                image.setPixel(x, y, random.generate());
        image.save(QStringLiteral("%1/small_%2.jpg").arg(folder).arg(i, 4, 10, QLatin1Char('0')), "JPEG", 80);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    const QString parent = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();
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
    return 0;
}
