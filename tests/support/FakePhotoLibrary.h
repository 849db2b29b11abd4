#pragma once

// A photo library in memory for tests: assets by identifier, albums by title, a switch for access
// and for the user's answer to a deletion.

#include "platform/PhotoLibrary.h"

#include <QBuffer>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <optional>

namespace testing {

class FakePhotoLibrary : public PhotoLibrary {
public:
    QStringList assets;                     // in fetch order
    QStringList videos;                     // assets that are not still images
    QHash<QString, QList<PhotoLibrary::Resource>> assetResources; // none listed: one photo "<asset>.jpg"
    QHash<QString, QByteArray> contents;    // "<asset>/<file name>" → bytes; none: the asset's name
    QSet<QString> unreadable;               // assets whose bytes cannot be had
    QHash<QString, QString> albumIDs;       // title → identifier
    QHash<QString, QStringList> albumAssets; // identifier → assets added
    QSet<QString> originals;                // paths of files that are the library's own
    bool access = true;
    std::optional<QString> declineDeletion; // the library's error text when the user says no
    bool createGivesNoIdentifier = false;
    int accessRequests = 0;
    int albumsCreated = 0;
    QList<QStringList> deletionRequests;

    // Read off the UI thread: set before the store asks.
    bool isOriginal(const QString &path) const override { return originals.contains(path); }

    QCoro::Task<bool> requestAccess() override
    {
        ++accessRequests;
        co_return access;
    }

    QCoro::Task<QStringList> fetchAssets(QStringList identifiers) override
    {
        QStringList found;
        for (const QString &asset : assets) {
            if (identifiers.contains(asset))
                found.append(asset);
        }
        co_return found;
    }

    QCoro::Task<QStringList> fetchAllImageAssets() override
    {
        QStringList images;
        for (const QString &asset : assets) {
            if (!videos.contains(asset))
                images.append(asset);
        }
        co_return images;
    }

    QCoro::Task<QList<PhotoLibrary::Resource>> resources(QString asset) override
    {
        if (!assets.contains(asset))
            co_return QList<PhotoLibrary::Resource>();
        const auto listed = assetResources.constFind(asset);
        if (listed != assetResources.constEnd())
            co_return *listed;
        co_return QList<PhotoLibrary::Resource>{{PhotoLibrary::Resource::Type::photo, asset.section(u'/', -1) + QStringLiteral(".jpg")}};
    }

    // Reads only what was set before the export started: called off the UI thread.
    std::unique_ptr<QIODevice> openResource(const QString &asset, const PhotoLibrary::Resource &resource) const override
    {
        if (unreadable.contains(asset))
            return nullptr;
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(contents.value(asset + u'/' + resource.originalFilename, asset.toUtf8()));
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }

    QCoro::Task<std::optional<QString>> findAlbum(QString title) override
    {
        const auto found = albumIDs.constFind(title);
        co_return found == albumIDs.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }

    QCoro::Task<QString> createAlbum(QString title) override
    {
        ++albumsCreated;
        if (createGivesNoIdentifier)
            co_return QString();
        const QString id = QStringLiteral("album-%1").arg(albumsCreated);
        albumIDs.insert(title, id);
        co_return id;
    }

    QCoro::Task<> addToAlbum(QString album, QStringList identifiers) override
    {
        albumAssets[album].append(identifiers);
        co_return;
    }

    QCoro::Task<> deleteAssets(QStringList identifiers) override
    {
        deletionRequests.append(identifiers);
        if (declineDeletion)
            throw PhotoLibraryError(*declineDeletion);
        for (const QString &id : identifiers)
            assets.removeAll(id);
        co_return;
    }
};

} // namespace testing
