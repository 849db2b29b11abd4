// Writing photo-library originals into a folder: PhotosImporter::exportAll over generated
// multi-megabyte files against a plain QFile::copy loop of the same files, in one run.
//   - the time ratio exportAll / copy loop (target at most 1.3);
//   - the longest gap between the ticks of a 16 ms timer on the UI thread during exportAll
//     (target under 50 ms).
// Then the stand-in engine's export of the originals of imported photos into a new folder (a clean
// export, from the request to the job's end) against a loop that copies and syncs the same files,
// round after round; several engines side by side, their rounds taken in turn, so that a busy
// machine weighs on each alike ($KORIMBEL_BENCH_ENGINES: engine executables separated by ':', the
// build's own by default).
// Usage: bench_photos_export [FILES [MEGABYTES [PHOTOS]]]   (default 300 files of 3 MB, 60 photos)

#include "BenchEngine.h"

#include "platform/PhotoLibrary.h"
#include "platform/PhotosImporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// The files of one folder as a photo library: each file one asset with one photo resource.
class FolderAssets : public PhotoLibrary {
public:
    // The folder is listed once, here, and the plain file names become the asset ids. Files added
    // later are not seen, and the name order fixes the order in which the assets are handed out.
    explicit FolderAssets(QString root) : m_root(std::move(root))
    {
        m_assets = QDir(m_root).entryList(QDir::Files, QDir::Name);
    }
    QCoro::Task<bool> requestAccess() override { co_return true; }
    // The ids come back unchecked, so a name that is not in the folder shows up only when
    // openResource fails to open it.
    QCoro::Task<QStringList> fetchAssets(QStringList ids) override { co_return ids; }
    QCoro::Task<QStringList> fetchAllImageAssets() override
    {
        QStringList assets = m_assets; // co_return moves from what it is given
        co_return assets;
    }
    QCoro::Task<QList<Resource>> resources(QString id) override
    {
        co_return QList<Resource>{Resource{Resource::Type::photo, id}};
    }
    // Each call opens a new file that the caller owns, or gives nullptr when it cannot be opened.
    // The resource is ignored because an asset here has just one, and its id alone finds the file.
    std::unique_ptr<QIODevice> openResource(const QString &id, const Resource &) const override
    {
        auto file = std::make_unique<QFile>(QDir(m_root).filePath(id));
        if (!file->open(QIODevice::ReadOnly))
            return nullptr;
        return file;
    }
    QCoro::Task<std::optional<QString>> findAlbum(QString) override { co_return std::nullopt; }
    QCoro::Task<QString> createAlbum(QString) override { co_return QString(); }
    QCoro::Task<> addToAlbum(QString, QStringList) override { co_return; }
    // Deleting does nothing, so the source files stay for the copy loop and the later rounds.
    QCoro::Task<> deleteAssets(QStringList) override { co_return; }
    const QStringList &assets() const { return m_assets; }

private:
    QString m_root;
    QStringList m_assets;
};

// The longest gap between two ticks of a 16 ms timer on the UI thread.
class TickGaps {
public:
    TickGaps()
    {
        // A coarse timer, Qt's default, may shift its ticks to save wake-ups, and that shift would
        // be counted as a gap.
        m_ticks.setTimerType(Qt::PreciseTimer);
        m_ticks.setInterval(16);
        // restart() returns the time since the last tick and begins the next stretch in one step,
        // so no time falls between two readings. If the thread is blocked for 100 ms, the next
        // tick comes late and reads about 100.
        QObject::connect(&m_ticks, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_since.restart()); });
    }
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_ticks.start();
    }
    // Needs a start() before it. The stretch since the last tick counts too: a block that lasts
    // until the end is followed by no tick and would otherwise be missed.
    qint64 stop()
    {
        m_ticks.stop();
        return std::max(m_longest, m_since.elapsed());
    }

private:
    QTimer m_ticks;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// Fills a file with pseudo-random bytes; the same seed gives the same content in each run. False
// means that the file could not be opened or written.
bool writeSource(const QString &path, qint64 bytes, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator random(seed);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    // A full chunk is taken off each time, even for a shorter last write, so the count may end
    // below zero. For 2.5 MB it runs 2621440, 1572864, 524288, then -524288, and the third write
    // is cut to 524288 bytes.
    for (qint64 left = bytes; left > 0; left -= chunk.size()) {
        random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        if (file.write(chunk.constData(), std::min<qint64>(left, chunk.size())) < 0)
            return false;
    }
    return true;
}

// The list is taken by value, so sorting leaves the caller's order alone. An even count gives the
// upper of the two middle values (3 for 1, 2, 3, 4), and an empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// A photo of noise, which a JPEG encoder cannot make small: about 3 MB at this size.
bool writeNoisePhoto(const QString &path, quint32 seed)
{
    QImage image(1800, 1350, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    // RGB32 keeps four bytes per pixel, so a row holds exactly width() 32-bit words.
    for (int y = 0; y < image.height(); ++y)
        random.fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)), image.width());
    return image.save(path, "JPEG", 92);
}

// Copies every file into the folder and syncs it, as an export does before it names each file.
double copyAndSync(const QStringList &files, const QString &folder)
{
    // The folder is made before the clock starts, so only opening, copying, syncing and closing
    // the files are timed.
    QDir().mkpath(folder);
    QElapsedTimer timer;
    timer.start();
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (const QString &file : files) {
        QFile in(file);
        QFile out(QDir(folder).filePath(QFileInfo(file).fileName()));
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return -1;
        for (qint64 n; (n = in.read(chunk.data(), chunk.size())) > 0;)
            out.write(chunk.constData(), n);
        // The flush has to come first: fsync reaches only what the system already has, not the
        // bytes still in QFile's own buffer.
        out.flush();
        ::fsync(out.handle());
    }
    return timer.nsecsElapsed() / 1e9;
}

// The stand-in's clean export of originals, for each engine given, against the copy loop.
int benchEngineExport(const QString &work, int photos, int rounds)
{
    QStringList engines = qEnvironmentVariable("KORIMBEL_BENCH_ENGINES").split(u':', Qt::SkipEmptyParts);
    // One blank entry stands for the default engine, so the loops below run once when none is
    // named.
    if (engines.isEmpty())
        engines << QString();
    const QString source = QDir(work).filePath(QStringLiteral("photos"));
    QDir().mkpath(source);
    QStringList files;
    for (int i = 0; i < photos; ++i) {
        // Four padded digits make name order equal number order up to 9999, and a seed for each
        // photo keeps their contents different.
        files << QDir(source).filePath(QStringLiteral("DSC_%1.jpg").arg(i, 4, 10, QChar(u'0')));
        if (!writeNoisePhoto(files.last(), quint32(1000 + i)))
            return 1;
    }
    qint64 bytes = 0;
    for (const QString &file : std::as_const(files))
        bytes += QFileInfo(file).size();
    std::printf("\nthe stand-in's export of %d originals (%lld MB in all) into a new folder, %d rounds\n", photos,
                qlonglong(bytes >> 20), rounds);
    // The engines stay running through all the rounds, so starting and importing are not part of
    // any timed export.
    std::vector<std::unique_ptr<bench::Engine>> running;
    QList<QJsonArray> ids;
    for (qsizetype e = 0; e < engines.size(); ++e) {
        running.push_back(std::make_unique<bench::Engine>(QDir(work).filePath(QStringLiteral("Export%1.korimbel").arg(e)), engines.at(e)));
        int count = 0;
        if (!running.back()->start() || running.back()->import(source, &count) < 0) {
            std::fprintf(stderr, "bench_photos_export: the engine %s did not import the photos\n", qPrintable(engines.at(e)));
            return 1;
        }
        QJsonArray list;
        // The ids are asked back from each engine and kept at its own index, since an export must
        // name the photos by the ids of the engine that runs it.
        for (const QJsonValue &image : running.back()->request("GET", "api/images", QUrlQuery{{"order", "name"}}).object().value("images").toArray())
            list.append(image["id"]);
        ids << list;
    }
    QList<QList<double>> exportSeconds(engines.size());
    QList<QList<double>> ratios(engines.size());
    QList<double> copySeconds;
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype e = 0; e < engines.size(); ++e) {
            // Engine and round are both in the name, so no export meets files of an earlier one:
            // export-1-2 is the second engine's third round.
            const QString dest = QDir(work).filePath(QStringLiteral("export-%1-%2").arg(e).arg(round));
            QDir().mkpath(dest);
            const QJsonObject body{{"dest", dest}, {"format", "original"}, {"quality", 90}, {"file_ids", ids.at(e)}};
            QElapsedTimer timer;
            timer.start();
            const qint64 id = running.at(e)->request("POST", "api/export", {}, &body).object().value("id").toInteger();
            const QJsonObject job = running.at(e)->finishedJob(id, 5);
            const double seconds = timer.nsecsElapsed() / 1e9;
            // A job that ends in another state stops the whole comparison, so its time never
            // enters the medians.
            if (job.value("state").toString() != u"done") {
                std::fprintf(stderr, "bench_photos_export: export %s: %s\n", qPrintable(job.value("state").toString()),
                             qPrintable(job.value("error").toString()));
                return 1;
            }
            // The copy loop runs right after each export, so both times of a ratio come from
            // nearly the same moment on the machine.
            const double copy = copyAndSync(files, QDir(work).filePath(QStringLiteral("copy-%1-%2").arg(e).arg(round)));
            exportSeconds[e].append(seconds);
            copySeconds.append(copy);
            ratios[e].append(seconds / std::max(copy, 1e-9));
            std::printf("  round %d, engine %lld: export %.3f s, copy and sync loop %.3f s, ratio %.2f\n", round + 1, qlonglong(e + 1),
                        seconds, copy, ratios[e].last());
            // At the default 60 photos of about 3 MB, each folder takes some 180 MB; kept over
            // five rounds, the two kinds would add up to about 1.8 GB per engine.
            QDir(dest).removeRecursively();
            QDir(QDir(work).filePath(QStringLiteral("copy-%1-%2").arg(e).arg(round))).removeRecursively();
        }
    }
    for (qsizetype e = 0; e < engines.size(); ++e)
        std::printf("  engine %lld (%s): median export %.3f s, median ratio to the copy loop %.2f\n", qlonglong(e + 1),
                    engines.at(e).isEmpty() ? "this build's" : qPrintable(engines.at(e)), median(exportSeconds.at(e)), median(ratios.at(e)));
    // Only the first two engines are compared here, even when more are given.
    if (engines.size() > 1)
        std::printf("  median export time of engine 2 / engine 1: %.2f\n", median(exportSeconds.at(1)) / std::max(median(exportSeconds.at(0)), 1e-9));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
    // The 64-bit type matters for the shift to bytes below: 2048 << 20 is 2^31, which no longer
    // fits an int.
    const qint64 megabytes = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTemporaryDir work;
    const QString source = work.filePath("source");
    QDir().mkpath(source);
    for (int i = 0; i < files; ++i) {
        if (!writeSource(QDir(source).filePath(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QChar(u'0'))), megabytes << 20, quint32(i))) {
            std::fprintf(stderr, "bench_photos_export: cannot write the source files\n");
            return 1;
        }
    }
    auto library = std::make_shared<FolderAssets>(source);
    std::printf("exporting %d files of %lld MB (%lld MB in all)\n", files, qlonglong(megabytes), qlonglong(megabytes * files));

    const int rounds = 3;
    QList<double> exportSeconds, copySeconds, ratios;
    qint64 longestGap = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString exported = work.filePath(QStringLiteral("exported-%1").arg(round));
        const QString copied = work.filePath(QStringLiteral("copied-%1").arg(round));

        TickGaps gaps;
        QElapsedTimer timer;
        bool done = false;
        int handedOver = 0;
        // The coroutine reaches the locals through this closure, not through copies in its own
        // frame. The closure and the locals must therefore outlive it, which the wait for done
        // below ensures.
        auto run = [&]() -> QCoro::Task<> {
            PhotosImporter::Source from{library};
            const PhotosImporter::BatchHandler onBatch = [&handedOver](QList<PhotosImporter::Exported> batch) -> QCoro::Task<> {
                handedOver += int(batch.size());
                co_return;
            };
            const PhotosImporter::ByteProgress progress = [](int, int, qint64) {};
            co_await PhotosImporter::exportAll(from, exported, 200, {}, progress, onBatch);
            done = true;
        };
        // Both clocks start before run() is called, because a QCoro task begins at once: the work
        // up to its first suspension happens inside that call.
        gaps.start();
        timer.start();
        QCoro::Task<> running = run();
        // The event loop has to turn here for the ticks to arrive and for the export to resume.
        // Waiting sleeps between events, and the ticks wake it at least every 16 ms or so to look
        // at done again.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double exportTime = timer.nsecsElapsed() / 1e9;
        // Stopped before the copy loop, which blocks this thread and would otherwise show up as
        // one long gap.
        const qint64 gap = gaps.stop();

        QDir().mkpath(copied);
        timer.restart();
        for (const QString &name : library->assets())
            QFile::copy(QDir(source).filePath(name), QDir(copied).filePath(name));
        const double copyTime = timer.nsecsElapsed() / 1e9;

        exportSeconds.append(exportTime);
        copySeconds.append(copyTime);
        // The floor keeps a copy time of zero from dividing.
        ratios.append(exportTime / std::max(copyTime, 1e-9));
        longestGap = std::max(longestGap, gap);
        std::printf("  round %d: exportAll %.3f s (%d files handed over), QFile::copy loop %.3f s, ratio %.2f, longest tick gap %lld ms\n",
                    round + 1, exportTime, handedOver, copyTime, ratios.last(), qlonglong(gap));
        QDir(exported).removeRecursively();
        QDir(copied).removeRecursively();
    }
    std::printf("  medians of %d rounds: exportAll %.3f s, QFile::copy loop %.3f s\n", rounds, median(exportSeconds), median(copySeconds));
    // The targets are only printed: a missed one does not change the exit code, which turns 1 when
    // the sources cannot be written or the engine part fails.
    std::printf("  time ratio exportAll / copy loop: %.2f (target <= 1.3)\n", median(ratios));
    std::printf("  longest UI-thread tick gap (16 ms timer): %lld ms (target < 50 ms)\n", qlonglong(longestGap));

    const int photos = argc > 3 ? std::max(1, atoi(argv[3])) : 60;
    return benchEngineExport(work.path(), photos, 5);
}
