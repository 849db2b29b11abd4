// Writing photo-library originals into a folder: PhotosImporter::exportAll over generated
// multi-megabyte files against a plain QFile::copy loop of the same files, in one run.
//   - the time ratio exportAll / copy loop (target at most 1.3);
//   - the longest gap between the ticks of a 16 ms timer on the UI thread during exportAll
//     (target under 50 ms).
// Usage: bench_photos_export [FILES [MEGABYTES]]   (default 300 files of 3 MB)

#include "platform/PhotoLibrary.h"
#include "platform/PhotosImporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoroTask>

#include <algorithm>
#include <cstdio>

namespace {

// The files of one folder as a photo library: each file one asset with one photo resource.
class FolderAssets : public PhotoLibrary {
public:
    explicit FolderAssets(QString root) : m_root(std::move(root))
    {
        m_assets = QDir(m_root).entryList(QDir::Files, QDir::Name);
    }
    QCoro::Task<bool> requestAccess() override { co_return true; }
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
        m_ticks.setTimerType(Qt::PreciseTimer);
        m_ticks.setInterval(16);
        QObject::connect(&m_ticks, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_since.restart()); });
    }
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_ticks.start();
    }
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

bool writeSource(const QString &path, qint64 bytes, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator random(seed);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 left = bytes; left > 0; left -= chunk.size()) {
        random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        if (file.write(chunk.constData(), std::min<qint64>(left, chunk.size())) < 0)
            return false;
    }
    return true;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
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
        gaps.start();
        timer.start();
        QCoro::Task<> running = run();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double exportTime = timer.nsecsElapsed() / 1e9;
        const qint64 gap = gaps.stop();

        QDir().mkpath(copied);
        timer.restart();
        for (const QString &name : library->assets())
            QFile::copy(QDir(source).filePath(name), QDir(copied).filePath(name));
        const double copyTime = timer.nsecsElapsed() / 1e9;

        exportSeconds.append(exportTime);
        copySeconds.append(copyTime);
        ratios.append(exportTime / std::max(copyTime, 1e-9));
        longestGap = std::max(longestGap, gap);
        std::printf("  round %d: exportAll %.3f s (%d files handed over), QFile::copy loop %.3f s, ratio %.2f, longest tick gap %lld ms\n",
                    round + 1, exportTime, handedOver, copyTime, ratios.last(), qlonglong(gap));
        QDir(exported).removeRecursively();
        QDir(copied).removeRecursively();
    }
    std::printf("  medians of %d rounds: exportAll %.3f s, QFile::copy loop %.3f s\n", rounds, median(exportSeconds), median(copySeconds));
    std::printf("  time ratio exportAll / copy loop: %.2f (target <= 1.3)\n", median(ratios));
    std::printf("  longest UI-thread tick gap (16 ms timer): %lld ms (target < 50 ms)\n", qlonglong(longestGap));
    return 0;
}
