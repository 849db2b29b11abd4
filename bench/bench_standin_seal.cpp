// Closing and opening a protected collection in the stand-in engine, against the real process: a
// library whose protected collection holds 10,000 small photos (in folders of 500, some exact
// copies, a tenth in an album, a twentieth with faces of named persons, a few decisions) beside
// 1,000 public ones. Each round re-locks it (the close: its tree sealed and taken out of the
// catalog), tries a wrong password (one hash of the password) and unlocks it (two hashes: the
// password checked and its key derived; then the open: its tree brought back). Meanwhile thumbnails
// of public photos are asked again and again, each one a rendering not made before, each as soon as
// the last answered. The lock is made at the least hashing limits (KORIMBEL_STANDIN_FAST_LOCKS, in
// builds with the tests), so that the hashing hardly counts; it is taken off all the same.
// Figures: medians over the rounds; the open is the unlock less twice the wrong password's time.
// Targets: close and open each at most 2 s; every thumbnail asked meanwhile within 0.5 s.
// Usage: bench_standin_seal [PHOTOS [ROUNDS]]   (default 10000 and 5)

#include "BenchEngine.h"
#include "BenchSizes.h"
#include "BenchTiming.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <cstdio>

using bench::Engine;

namespace {

// Small photos that differ from each other, in folders of 500; every fiftieth has a copy beside it.
bool makePhotos(const QString &folder, int count, quint32 seed)
{
    int written = 0;
    for (int i = 0; written < count; ++i) {
        const QString dir = QStringLiteral("%1/Roll %2").arg(folder).arg(i / 500 + 1, 2, 10, QLatin1Char('0'));
        if (!QDir().mkpath(dir))
            return false;
        QRandomGenerator random(seed + quint32(i));
        QImage image(160, 120, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(random.generate()));
        QPainter painter(&image);
        for (int r = 0; r < 6; ++r)
            painter.fillRect(random.bounded(160), random.bounded(120), random.bounded(60) + 8, random.bounded(40) + 8,
                             QColor::fromRgb(random.generate()));
        painter.end();
        const QString path = QStringLiteral("%1/IMG_%2.jpg").arg(dir).arg(i, 5, 10, QLatin1Char('0'));
        if (!image.save(path, "JPEG", 80))
            return false;
        ++written;
        if (i % 50 == 7 && written < count) {
            if (!QFile::copy(path, QStringLiteral("%1/IMG_%2 copy.jpg").arg(dir).arg(i, 5, 10, QLatin1Char('0'))))
                return false;
            ++written;
        }
    }
    return true;
}

bool waitForJob(Engine &engine, const bench::Reply &started, const char *what)
{
    const qint64 id = started.object().value("id").toInteger();
    for (;;) {
        const QString state = engine.request("GET", QStringLiteral("api/jobs/%1").arg(id)).object().value("state").toString();
        if (state == u"done")
            return true;
        if (state != u"queued" && state != u"running") {
            std::fprintf(stderr, "%s: %s (%d %s)\n", what, qPrintable(state), started.status, started.body.left(200).constData());
            return false;
        }
        QThread::msleep(50);
    }
}

QList<qint64> idsOf(Engine &engine, qint64 collection)
{
    QList<qint64> ids;
    const QJsonArray images = engine.request("GET", "api/images", QUrlQuery({{"collection", QString::number(collection)}, {"order", "name"}}))
                                  .object()
                                  .value("images")
                                  .toArray();
    for (const QJsonValue &image : images)
        ids << image["id"].toInteger();
    return ids;
}

QString facePrint(int person)
{
    QByteArray print(8 * 4, '\0');
    qToLittleEndian(1.0f, print.data() + 4 * (person % 8));
    qToLittleEndian(float(person) / 50.0f, print.data() + 4 * ((person + 3) % 8));
    return QString::fromLatin1(print.toBase64());
}

// Marks of the user on the protected photos: an album, faces of named persons, decisions.
bool markUp(Engine &engine, const QList<qint64> &secret, const QList<qint64> &shown)
{
    const QJsonObject album{{"name", "Picked"}, {"parent_id", 0}};
    const qint64 albumId = engine.request("POST", "api/albums", {}, &album).object().value("id").toInteger();
    QJsonArray inAlbum;
    for (qsizetype i = 0; i < secret.size(); i += 10)
        inAlbum << secret.at(i);
    for (qsizetype i = 0; i < shown.size(); i += 10)
        inAlbum << shown.at(i);
    const QJsonObject files{{"file_ids", inAlbum}};
    if (engine.request("POST", QStringLiteral("api/albums/%1/files").arg(albumId), {}, &files).status != 200)
        return false;
    QJsonArray people;
    for (int person = 0; person < 50; ++person) {
        // Every twentieth photo has a face, ten of each person.
        QJsonArray faces;
        for (qsizetype k = 0; k < 10; ++k) {
            const qsizetype i = (k * 50 + person) * 20;
            if (i < secret.size())
                faces << QJsonObject{{"file_id", secret.at(i)}, {"kind", "human"}, {"bbox", QJsonArray{0.1, 0.1, 0.3, 0.3}},
                                     {"quality", 0.9}, {"embedding", facePrint(person)}};
        }
        if (faces.isEmpty())
            continue;
        people << QJsonObject{{"kind", "human"}, {"cover", 0}, {"faces", faces}};
    }
    const QJsonObject faceImport{{"people", people}};
    if (engine.request("POST", "api/faces/import", {}, &faceImport).status != 200)
        return false;
    int named = 0;
    for (const QJsonValue &person : engine.request("GET", "api/persons").object().value("persons").toArray()) {
        const QJsonObject name{{"name", QStringLiteral("Person %1").arg(++named)}};
        engine.request("PUT", QStringLiteral("api/persons/%1").arg(person["id"].toInteger()), {}, &name);
    }
    for (qsizetype i = 0; i < secret.size(); i += 100) {
        const QJsonObject decision{{"decision", i % 200 == 0 ? "keep" : "delete"}, {"stars", int(i / 100 % 6)}};
        engine.request("PUT", QStringLiteral("api/images/%1/decision").arg(secret.at(i)), {}, &decision);
    }
    return true;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double worst(const QList<double> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.cbegin(), values.cend());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int photos = argc > 1 ? std::max(10, QByteArray(argv[1]).toInt()) : 10000;
    const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 5;
    // The hashing is not what is measured here (bench_standin_unlocks measures it).
    qputenv("KORIMBEL_STANDIN_FAST_LOCKS", "1");
    BenchTargets targets;
    QTemporaryDir scratch;
    std::printf("closing and opening a protected collection of %s photos in the stand-in engine (%d cores)\n",
                qPrintable(BenchSizes::label(photos)), QThread::idealThreadCount());
    QElapsedTimer setUp;
    setUp.start();
    if (!makePhotos(scratch.filePath("Secret"), photos, 1) || !makePhotos(scratch.filePath("Public"), 1000, 900000)) {
        std::fprintf(stderr, "the photos could not be written\n");
        return 1;
    }
    Engine engine(scratch.filePath("Seal.korimbel"));
    int imported = 0;
    if (!engine.start() || engine.import(scratch.filePath("Secret"), &imported) < 0 || engine.import(scratch.filePath("Public"), &imported) < 0) {
        std::fprintf(stderr, "the engine did not start or import\n");
        return 1;
    }
    qint64 secret = 0;
    qint64 shown = 0;
    for (const QJsonValue &c : engine.request("GET", "api/collections").object().value("collections").toArray()) {
        if (c["name"].toString() == u"Secret")
            secret = c["id"].toInteger();
        else if (c["name"].toString() == u"Public")
            shown = c["id"].toInteger();
    }
    const QList<qint64> secretIds = idsOf(engine, secret);
    const QList<qint64> shownIds = idsOf(engine, shown);
    const QJsonObject everything{{"collection", 0}};
    const QJsonObject right{{"password", "right"}};
    if (secretIds.size() != photos || shownIds.isEmpty() || !markUp(engine, secretIds, shownIds)
        || !waitForJob(engine, engine.request("POST", "api/dedup/scan", {}, &everything), "duplicate scan")
        || !waitForJob(engine, engine.request("POST", QStringLiteral("api/collections/%1/lock").arg(secret), {}, &right), "lock")) {
        std::fprintf(stderr, "the library could not be set up (%lld protected photos of %d)\n", qlonglong(secretIds.size()), photos);
        return 1;
    }
    std::printf("set up in %.0f s: %lld protected and %lld public photos, duplicate groups, an album, faces, decisions\n",
                setUp.elapsed() / 1000.0, qlonglong(secretIds.size()), qlonglong(shownIds.size()));

    // Each thumbnail a rendering the engine has not made before: another photo or width each time.
    qsizetype asked = 0;
    const auto nextThumbnail = [&] {
        const qint64 id = shownIds.at(asked % shownIds.size());
        const int width = 256 * int(1 + (asked / shownIds.size()) % 8);
        ++asked;
        return engine.url(QStringLiteral("api/images/%1/cache").arg(id), QUrlQuery({{"w", QString::number(width)}}));
    };
    const QByteArray rightBody = QJsonDocument(right).toJson(QJsonDocument::Compact);
    const QByteArray wrongBody = QJsonDocument(QJsonObject{{"password", "wrong"}}).toJson(QJsonDocument::Compact);
    const QString lock = QStringLiteral("api/collections/%1/").arg(secret);
    QList<double> closes, unlocks, hashes, opens, closeThumbs, openThumbs;
    int thumbnailsFailed = 0;
    std::printf("round   close  wrong password  unlock  open beyond hashing  thumbnails: n, median, worst (close | unlock)\n");
    for (int round = 1; round <= rounds; ++round) {
        const bench::Probed close = bench::whileProbing(engine, "POST", lock + "relock", {}, nextThumbnail);
        const bench::Probed wrong = bench::whileProbing(engine, "POST", lock + "unlock", wrongBody, nextThumbnail);
        const bench::Probed unlock = bench::whileProbing(engine, "POST", lock + "unlock", rightBody, nextThumbnail);
        if (close.status != 200 || wrong.status != 403 || unlock.status != 200) {
            std::fprintf(stderr, "round %d: relock %d, wrong password %d, unlock %d\n", round, close.status, wrong.status, unlock.status);
            return 1;
        }
        closes << close.ms;
        hashes << wrong.ms;
        unlocks << unlock.ms;
        opens << unlock.ms - 2 * wrong.ms;
        closeThumbs << close.probeMs;
        openThumbs << unlock.probeMs;
        thumbnailsFailed += close.probesFailed + unlock.probesFailed;
        std::printf("%5d %7.0f %15.0f %7.0f %20.0f   %3lld, %4.0f, %4.0f ms | %3lld, %4.0f, %4.0f ms\n", round, close.ms, wrong.ms, unlock.ms,
                    unlock.ms - 2 * wrong.ms, qlonglong(close.probeMs.size()), median(close.probeMs), worst(close.probeMs),
                    qlonglong(unlock.probeMs.size()), median(unlock.probeMs), worst(unlock.probeMs));
    }
    std::printf("median of %d rounds: close %.0f ms; unlock %.0f ms = hashing 2 x %.0f ms + open %.0f ms\n", rounds, median(closes),
                median(unlocks), median(hashes), median(opens));
    std::printf("thumbnails while closing: %lld, median %.0f ms, worst %.0f ms; while unlocking: %lld, median %.0f ms, worst %.0f ms;"
                " %d not answered 200\n",
                qlonglong(closeThumbs.size()), median(closeThumbs), worst(closeThumbs), qlonglong(openThumbs.size()), median(openThumbs),
                worst(openThumbs), thumbnailsFailed);
    targets.atMost(QStringLiteral("close (ms)"), median(closes), 2000);
    targets.atMost(QStringLiteral("open beyond hashing (ms)"), median(opens), 2000);
    targets.atMost(QStringLiteral("thumbnail while closing (ms)"), worst(closeThumbs), 500);
    targets.atMost(QStringLiteral("thumbnail while unlocking (ms)"), worst(openThumbs), 500);
    targets.atMost(QStringLiteral("thumbnails not answered"), thumbnailsFailed, 0);
    return targets.finish();
}
