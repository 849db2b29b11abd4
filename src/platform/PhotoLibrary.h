#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

class QIODevice;

// A failure the photo library reports, with its own description.
class PhotoLibraryError : public std::exception {
public:
    explicit PhotoLibraryError(QString description) : m_description(std::move(description)), m_utf8(m_description.toUtf8()) {}
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// The system photo library: assets known by local identifiers, albums, additions to albums and
// delete requests. Implementations do their work off the UI thread and may ask the user (access,
// a deletion); callers on the UI thread only await them. Failures throw PhotoLibraryError.
class PhotoLibrary {
public:
    virtual ~PhotoLibrary();

    // Whether this application may read and change the library; asks the user once when they have
    // not decided yet. Never throws.
    virtual QCoro::Task<bool> requestAccess() = 0;
    // The identifiers among these that the library has, in the library's fetch order.
    virtual QCoro::Task<QStringList> fetchAssets(QStringList localIdentifiers) = 0;
    // Every still image (no video), in the library's fetch order.
    virtual QCoro::Task<QStringList> fetchAllImageAssets() = 0;

    // One stored file of an asset: the photo itself, or another kind (a paired video, an edit).
    struct Resource {
        enum class Type { photo, other };
        Type type = Type::photo;
        QString originalFilename; // as the library names it; not to be trusted as a path
        friend bool operator==(const Resource &, const Resource &) = default;
    };
    // The asset's files in the library's order; empty for an asset that has none or is unknown.
    virtual QCoro::Task<QList<Resource>> resources(QString localIdentifier) = 0;
    // The resource's bytes, opened for reading, or null when they cannot be had. Called off the UI
    // thread and may take long (a download); must not touch state the UI thread changes. The
    // caller writes them where it wants, so that it alone decides what a file in its folder may
    // replace (nothing).
    virtual std::unique_ptr<QIODevice> openResource(const QString &localIdentifier, const Resource &resource) const = 0;
    // The identifier of the first album with this title; none when there is none.
    virtual QCoro::Task<std::optional<QString>> findAlbum(QString title) = 0;
    // Makes an album and answers its identifier (empty when the library gave none).
    virtual QCoro::Task<QString> createAlbum(QString title) = 0;
    virtual QCoro::Task<> addToAlbum(QString albumIdentifier, QStringList assetIdentifiers) = 0;
    // Asks the user to confirm and then deletes the assets; a refusal throws.
    virtual QCoro::Task<> deleteAssets(QStringList assetIdentifiers) = 0;
    // Whether the file at the path is one of the library's own originals (rather than a copy of one
    // elsewhere): such a file leaves only through deleteAssets. Needs no access; may touch the disk,
    // so callers ask off the UI thread. Safe on any thread.
    virtual bool isOriginal(const QString &path) const;
};
