// Memory of the stand-in engine while many wrong passwords are tried at once: each attempt hashes
// at libsodium's moderate limits (256 MiB for a second or two). The engine hashes two at a time and
// queues the others, so its memory stays far below 1 GiB whatever the number of attempts; a photo
// rendered meanwhile does not wait for them. The figures are the engine's resident memory before and
// at its peak, how long the attempts took, and how long one rendering took while they ran.
// Usage: bench_standin_unlocks [ATTEMPTS]   (default 8)

#include "BenchEngine.h"
#include "BenchMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int attempts = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 8;
    // The real limits, whatever the shell says.
    qunsetenv("KORIMBEL_STANDIN_FAST_LOCKS");
    QTemporaryDir dir;
    for (const char *folder : {"Family", "Other"}) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(folder[0] * 7 % 360, 120, 160));
        if (!QDir().mkpath(dir.filePath(QLatin1String(folder)))
            || !image.save(dir.filePath(QLatin1String(folder)) + QStringLiteral("/photo.jpg"), "JPEG", 90)) {
            std::fprintf(stderr, "the photos could not be written\n");
            return 1;
        }
    }
    bench::Engine engine(dir.filePath(QStringLiteral("Unlocks.korimbel")));
    int imported = 0;
    if (!engine.start() || engine.import(dir.filePath("Family"), &imported) < 0 || engine.import(dir.filePath("Other"), &imported) < 0) {
        std::fprintf(stderr, "the engine did not start or import\n");
        return 1;
    }
    qint64 family = 0;
    qint64 other = 0;
    for (const QJsonValue &c : engine.request("GET", "api/collections").object().value("collections").toArray())
        (c["name"].toString() == u"Family" ? family : other) = c["id"].toInteger();
    const QJsonObject right{{"password", "right"}};
    const qint64 job = engine.request("POST", QStringLiteral("api/collections/%1/lock").arg(family), {}, &right).object()["id"].toInteger();
    while (engine.request("GET", QStringLiteral("api/jobs/%1").arg(job)).object()["state"].toString() != u"done")
        QThread::msleep(50);
    engine.request("POST", QStringLiteral("api/collections/%1/relock").arg(family));
    const qint64 photo = engine.request("GET", "api/images", QUrlQuery({{"collection", QString::number(other)}}))
                             .object()["images"].toArray().at(0)["id"].toInteger();
    const double before = statusMegabytes("VmRSS:", engine.processId());

    // Every attempt on a connection of its own, all at once.
    const QByteArray wrong = QJsonDocument(QJsonObject{{"password", "wrong"}}).toJson(QJsonDocument::Compact);
    std::vector<std::unique_ptr<QNetworkAccessManager>> networks;
    std::vector<std::unique_ptr<QNetworkReply>> replies;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < attempts; ++i) {
        networks.push_back(std::make_unique<QNetworkAccessManager>());
        QNetworkRequest request(engine.url(QStringLiteral("api/collections/%1/unlock").arg(family)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setTransferTimeout(600000);
        replies.emplace_back(networks.back()->post(request, wrong));
    }
    // A rendering asked for once the hashes are under way.
    QThread::msleep(200);
    QCoreApplication::processEvents();
    QElapsedTimer rendering;
    rendering.start();
    const int rendered = engine.request("GET", QStringLiteral("api/images/%1/cache").arg(photo), QUrlQuery({{"w", "512"}})).status;
    const double renderMs = rendering.elapsed();
    double peak = 0;
    int answered = 0;
    while (answered < attempts) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        peak = std::max(peak, statusMegabytes("VmRSS:", engine.processId()));
        answered = int(std::count_if(replies.cbegin(), replies.cend(), [](const auto &reply) { return reply->isFinished(); }));
    }
    const double seconds = clock.elapsed() / 1000.0;
    int refused = 0;
    for (const auto &reply : replies)
        refused += reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 403 ? 1 : 0;
    const double highWater = statusMegabytes("VmHWM:", engine.processId());
    std::printf("%d wrong passwords at once: %d refused in %.1f s\n", attempts, refused, seconds);
    std::printf("engine resident memory: %.0f MB before, %.0f MB at the highest seen (high-water mark %.0f MB)\n", before, peak,
                highWater);
    std::printf("a rendering asked for meanwhile: status %d after %.0f ms\n", rendered, renderMs);
    return 0;
}
