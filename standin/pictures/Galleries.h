#pragma once

#include "crypto/SecretKey.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The web galleries this engine serves from the package's "galleries" folder. Beside them, in the
// ".access" folder that is never served, each gallery has its password verifier (when it has a
// password) and its list of copies: which photo of the library each web copy shows and, for a
// photo of a protected collection, the collection whose key seals the copy at rest. A gallery that
// holds a sealed copy is shown only while that collection is open.
class Galleries
{
public:
    explicit Galleries(QString folder);

    struct Copy
    {
        QString name;        // "photo-<n>.jpg"
        qint64 fileId = 0;   // 0 while the copy is sealed: which photo it shows is sealed with it
        qint64 sealedBy = 0; // the protecting collection; 0 when the copy is in the clear
        QByteArray sealedFileId;
    };

    // The copy `name` of a photo; one sealed by a collection (with its key) keeps which photo it
    // shows sealed with it.
    static Copy copyOf(const QString &name, qint64 fileId, qint64 sealedBy, const SecretKey *key);

    const QString &folder() const { return m_folder; }
    QString galleryFolder(const QString &subdomain) const;
    QString verifierFile(const QString &subdomain) const;

    // The copies of a gallery; empty for one published before copies were listed.
    QList<Copy> copies(const QString &subdomain) const;
    // Kept before the gallery is put in place; false when it cannot be written.
    bool keepCopies(const QString &subdomain, const QList<Copy> &copies) const;
    // The collections whose keys the gallery's sealed copies need.
    QSet<qint64> sealingCollections(const QString &subdomain) const;

    // When a collection is locked: seals every clear copy of its photos with its key, and which
    // photo each shows (nothing beside a gallery names a photo of a closed collection). When its
    // protection goes: opens the copies it sealed. The reason of each copy that could not be
    // changed goes to `failures`.
    void sealCopies(const QSet<qint64> &fileIds, qint64 collectionId, const SecretKey &key, QStringList *failures) const;
    void openCopies(qint64 collectionId, const SecretKey &key, QStringList *failures) const;
    // Without the key (a lock job cut short): the clear copies of the photos go, with which photo
    // each showed, and their galleries wait for the collection to be opened.
    void withdrawCopies(const QSet<qint64> &fileIds, qint64 collectionId) const;
    // The protected collection was deleted: the copies it sealed go for good, and their galleries
    // no longer wait for it.
    void forgetCopiesOf(qint64 collectionId) const;

private:
    QString copiesFile(const QString &subdomain) const;
    QStringList subdomains() const;

    QString m_folder;
};
