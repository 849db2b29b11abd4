#pragma once

#include "platform/PhotoLibrary.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class Defaults;
class Trasher;

// The photo library of this desktop: a folder (the user's Pictures, or $KORIMBEL_PHOTOS_LIBRARY).
// Its assets are the image files below the root (hidden entries, videos and links leading out of
// it skipped), each known by its path relative to the root, in sorted order; an identifier that
// would leave the root names nothing. Access is a consent the user gives once, kept in the user
// default "photoLibraryAccess"; albums live in a JSON file of the application's data; a deletion
// asks the user and then moves the files to the Trash. Scans and moves run off the UI thread.
class FolderPhotoLibrary : public PhotoLibrary {
public:
    // Asks whether the library at the root may be read; the answer is kept.
    using ConsentPrompt = std::function<QCoro::Task<bool>(QString root)>;
    // Asks whether that many photos may go to the Trash.
    using DeletePrompt = std::function<QCoro::Task<bool>(int count)>;

    static inline const QString accessKey = QStringLiteral("photoLibraryAccess");
    static inline const QString authorized = QStringLiteral("authorized");
    static inline const QString denied = QStringLiteral("denied");
    static inline const QString declinedDeletion = QStringLiteral("The deletion was cancelled.");

    FolderPhotoLibrary(QString root, QString albumsFile, Defaults &defaults, ConsentPrompt askConsent, DeletePrompt confirmDelete,
                       std::shared_ptr<const Trasher> trasher);

    // $KORIMBEL_PHOTOS_LIBRARY when set, else the Pictures folder.
    static QString defaultRoot();
    // "photo-library-albums.json" in the application's data folder.
    static QString defaultAlbumsFile();

    const QString &root() const { return m_root; }

    // The image files below the root by relative path, sorted; empty when the root can't be read.
    static QStringList scan(const QString &root);
    // The file of an identifier; none when it would lie outside the root.
    static std::optional<QString> filePath(const QString &root, const QString &identifier);

    QCoro::Task<bool> requestAccess() override;
    QCoro::Task<QStringList> fetchAssets(QStringList localIdentifiers) override;
    QCoro::Task<std::optional<QString>> findAlbum(QString title) override;
    QCoro::Task<QString> createAlbum(QString title) override;
    QCoro::Task<> addToAlbum(QString albumIdentifier, QStringList assetIdentifiers) override;
    QCoro::Task<> deleteAssets(QStringList assetIdentifiers) override;
    QCoro::Task<QStringList> fetchAllImageAssets() override;
    QCoro::Task<QList<Resource>> resources(QString localIdentifier) override;
    // A file below the root, links resolved.
    bool isOriginal(const QString &path) const override;
    // The file itself, read-only; null for an identifier outside the library or a file that can't
    // be read.
    std::unique_ptr<QIODevice> openResource(const QString &localIdentifier, const Resource &resource) const override;

    // The assets of an album, in the order they were added (for the settings and tests).
    QStringList albumAssets(const QString &albumIdentifier) const;

private:
    bool rootReadable() const;
    QCoro::Task<QStringList> scanned() const;

    QString m_root;
    QString m_albumsFile;
    Defaults &m_defaults;
    ConsentPrompt m_askConsent;
    DeletePrompt m_confirmDelete;
    std::shared_ptr<const Trasher> m_trasher;
    bool m_asking = false;
};
