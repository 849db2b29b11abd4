#pragma once

#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <exception>
#include <optional>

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
    // The identifier of the first album with this title; none when there is none.
    virtual QCoro::Task<std::optional<QString>> findAlbum(QString title) = 0;
    // Makes an album and answers its identifier (empty when the library gave none).
    virtual QCoro::Task<QString> createAlbum(QString title) = 0;
    virtual QCoro::Task<> addToAlbum(QString albumIdentifier, QStringList assetIdentifiers) = 0;
    // Asks the user to confirm and then deletes the assets; a refusal throws.
    virtual QCoro::Task<> deleteAssets(QStringList assetIdentifiers) = 0;
};
