#pragma once

#include "crypto/LockEpoch.h"
#include "crypto/SecretKey.h"
#include "disk/DecodeGate.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The preview files inside the package's cache folder: one preview per photo at most
// previewEdge pixels on its long side, made at import, and smaller renderings per asked
// width and rotation, each rendered once from the preview and then served from disk.
class PreviewCache
{
public:
    static constexpr int previewEdge = 2048;
    static constexpr int minWidth = 256;

    PreviewCache(QString previewDir, QString thumbnailDir);

    QString previewFileFor(const QString &originalPath) const;
    // The catalog keeps preview file names only, so the package can move or be copied.
    QString previewPath(const QString &name) const;
    // Edits rendered on top of the preview (a Lightroom develop): `key` names their renderings, one
    // of developKeys().
    struct Develop
    {
        QString key;
        std::function<QImage(const QImage &)> apply;
    };
    // The keys of the edits a rendering may carry: the few names of a photo's renderings are known
    // (every width, quarter turn and develop key), so they are removed by name.
    static QString lightroomKey() { return QStringLiteral("_lr"); }
    static QStringList developKeys() { return {QString(), lightroomKey()}; }

    QString thumbnailFileFor(qint64 id, int width, int rotation, const QString &key = QString()) const;

    // The width the application asks for, rounded up to a multiple of 256 within 256..2048;
    // 0 (no width) stays 0 and means the full preview.
    static int normalisedWidth(qint64 asked);

    // JPEG bytes of the image; empty with *error when it cannot be encoded.
    static QByteArray encodeJpeg(const QImage &image, QString *error);

    // How a picture made from a photo may rest on disk: in the clear, sealed with the key of the
    // protected collection that holds the photo, or not at all while that collection is closed.
    struct Seal
    {
        Seal() = default;
        Seal(bool guarded, std::optional<SecretKey> key) : guarded(guarded), key(std::move(key)) {}

        bool guarded = false;
        std::optional<SecretKey> key; // the protecting collection's key while it is open
        // A clear seal judged on the HTTP thread holds only while no lock has begun since (see
        // LockEpoch); one judged inside a catalog write has none.
        std::shared_ptr<const LockEpoch> epoch;
        quint64 judgedAt = 0;

        // In the clear, judged now on the HTTP thread.
        static Seal clearUntilLock(std::shared_ptr<const LockEpoch> epoch);
    };
    // The one place where previews, renderings and gallery copies reach the disk: written aside and
    // renamed, sealed when guarded. A guarded picture without a key is refused (false), never
    // written in the clear, and so is a clear one once a lock has begun since it was judged.
    static bool store(const QByteArray &jpeg, const QString &file, const Seal &seal, QString *error);

    // The bytes of a photo's picture as a pass hands them on (to a vision model): its preview, opened
    // with the key when its lock sealed it, else its original, read whole only within the decode
    // budget. Nothing while the photo's lock is closed (a guarded seal without a key): then its
    // original is not read either. Empty with *error when there is nothing to read.
    static QByteArray readPicture(const QString &previewFile, const QString &originalPath, const Seal &seal, QString *error);
    // The same picture decoded through the decode gate: the preview from its bytes, else the
    // original from its file as it is decoded (never read whole). Refused with the reason, which
    // names the file, when there is nothing to decode.
    static DecodeGate::Decoded decodePicture(const QString &previewFile, const QString &originalPath, const Seal &seal,
                                             const DecodeGate::Wanted &wanted);
    // A picture decoded for a rendering: as wide as asked (the whole preview for 0), with room for
    // the rendering's copies of it.
    static DecodeGate::Wanted renderingOf(int width);

    // The JPEG bytes to serve for a photo under no lock at a width and rotation, rendered once and
    // kept on disk for the next time while `clear` holds. Runs on a worker thread.
    QByteArray render(qint64 id, const QString &originalPath, const QString &previewFile, int width, int rotation,
                      const Seal &clear, QString *error, const Develop &develop = {}) const;
    // The same rendering of a picture decoded with renderingOf(), as JPEG bytes that never touch the
    // disk: for the photos of an opened protected collection and gallery copies.
    static QByteArray renderInMemory(const QImage &picture, int width, int rotation, QString *error);
    // Every rendering of a photo, by name: no folder is listed.
    void removeThumbnails(qint64 id) const;
    // The previews (by their stored names) and every rendering of photos that left the catalog.
    void removePhotos(const QList<qint64> &ids, const QStringList &previewNames) const;

private:
    QString m_previewDir;
    QString m_thumbnailDir;
};
