/*
 * Keeps a JSON list of copies for each gallery and changes the copies when a collection is locked,
 * opened or deleted. Sealing, opening, withdrawing and forgetting all run through changeCopies,
 * which reads each list from disk, lets a callback change the copy's file and then its entry, and
 * writes the list back if an entry changed. The object itself holds only the folder path. An
 * entry's sealedBy decides who may touch it: sealing and withdrawing take entries where it is 0,
 * opening and forgetting those of their own collection.
 */
#include "pictures/Galleries.h"

#include "crypto/LockCrypto.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <functional>
#include <optional>

namespace {

const QString copiesSuffix = QStringLiteral(".copies");

QString accessFolder(const QString &galleries)
{
    return galleries + QStringLiteral("/.access");
}

// Changes the listed copies of every gallery for which `change` says so, and keeps the new list.
void changeCopies(const Galleries &galleries, const QStringList &subdomains,
                  const std::function<bool(const QString &path, Galleries::Copy &copy)> &change)
{
    for (const QString &subdomain : subdomains) {
        QList<Galleries::Copy> copies = galleries.copies(subdomain);
        bool changed = false;
        // The |= evaluates its right side even once changed is true, so every copy is visited; a
        // short-circuiting || would stop at the first change.
        for (Galleries::Copy &copy : copies)
            changed |= change(galleries.galleryFolder(subdomain) + u'/' + copy.name, copy);
        if (changed)
            galleries.keepCopies(subdomain, copies);
    }
}

} // namespace

Galleries::Galleries(QString folder) : m_folder(std::move(folder)) {}

Galleries::Copy Galleries::copyOf(const QString &name, qint64 fileId, qint64 sealedBy, const SecretKey *key)
{
    // Without a key the id stays in the clear even if sealedBy names a collection. With one, file
    // 42 sealed by collection 7 becomes fileId 0, sealedBy 7 and the sealed text "42".
    if (sealedBy <= 0 || !key)
        return {name, fileId, sealedBy, {}};
    return {name, 0, sealedBy, LockCrypto::seal(QByteArray::number(fileId), *key)};
}

QString Galleries::galleryFolder(const QString &subdomain) const
{
    return m_folder + u'/' + subdomain;
}

QString Galleries::verifierFile(const QString &subdomain) const
{
    return accessFolder(m_folder) + u'/' + subdomain;
}

QString Galleries::copiesFile(const QString &subdomain) const
{
    return verifierFile(subdomain) + copiesSuffix;
}

QStringList Galleries::subdomains() const
{
    QStringList names;
    // A list "anna.copies" yields "anna". The verifier files beside the lists lack the suffix and
    // are not matched, so a gallery without a list is passed over by every change.
    for (const QString &file : QDir(accessFolder(m_folder)).entryList({u'*' + copiesSuffix}, QDir::Files))
        names.append(file.chopped(copiesSuffix.size()));
    return names;
}

QList<Galleries::Copy> Galleries::copies(const QString &subdomain) const
{
    QFile file(copiesFile(subdomain));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Copy> copies;
    // Text that is not valid JSON falls through to an empty array, and a missing field reads as 0
    // or empty.
    for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("copies")).toArray()) {
        const QJsonObject copy = value.toObject();
        copies.append({copy.value(QStringLiteral("name")).toString(), copy.value(QStringLiteral("file_id")).toInteger(),
                       copy.value(QStringLiteral("sealed_by")).toInteger(),
                       QByteArray::fromBase64(copy.value(QStringLiteral("sealed_file_id")).toString().toLatin1())});
    }
    return copies;
}

bool Galleries::keepCopies(const QString &subdomain, const QList<Copy> &copies) const
{
    QJsonArray list;
    for (const Copy &copy : copies) {
        QJsonObject kept{{QStringLiteral("name"), copy.name}, {QStringLiteral("file_id"), copy.fileId}, {QStringLiteral("sealed_by"), copy.sealedBy}};
        // The sealed id is binary, so it goes into the JSON as Base64; an entry without the field
        // reads back as empty.
        if (!copy.sealedFileId.isEmpty())
            kept.insert(QStringLiteral("sealed_file_id"), QString::fromLatin1(copy.sealedFileId.toBase64()));
        list.append(kept);
    }
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("copies"), list}}).toJson(QJsonDocument::Compact);
    if (!QDir().mkpath(accessFolder(m_folder)))
        return false;
    QSaveFile out(copiesFile(subdomain));
    // QSaveFile replaces the old list only at commit, which is reached after a full write, so a
    // failure before it leaves the previous list in place.
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
}

QSet<qint64> Galleries::sealingCollections(const QString &subdomain) const
{
    QSet<qint64> collections;
    for (const Copy &copy : copies(subdomain)) {
        // Withdrawn copies count too: they have no file or sealed id left, but still name their
        // collection.
        if (copy.sealedBy != 0)
            collections.insert(copy.sealedBy);
    }
    return collections;
}

void Galleries::sealCopies(const QSet<qint64> &fileIds, qint64 collectionId, const SecretKey &key, QStringList *failures) const
{
    changeCopies(*this, subdomains(), [&](const QString &path, Copy &copy) {
        if (copy.sealedBy != 0 || !fileIds.contains(copy.fileId))
            return false;
        QString error;
        const Copy sealed = copyOf(copy.name, copy.fileId, collectionId, &key);
        // The id is sealed before the file is touched, so a failure there leaves the file as it
        // was. A copy whose file is missing still has its entry sealed.
        if (sealed.sealedFileId.isEmpty() || (QFile::exists(path) && !LockCrypto::sealFile(path, key, &error))) {
            failures->append(sealed.sealedFileId.isEmpty() ? QStringLiteral("the copy %1 could not be sealed").arg(path) : error);
            return false;
        }
        // The entry changes only after its file is sealed; a failed copy stays listed as clear and
        // can be taken up by a later call.
        copy = sealed;
        return true;
    });
}

void Galleries::openCopies(qint64 collectionId, const SecretKey &key, QStringList *failures) const
{
    changeCopies(*this, subdomains(), [&](const QString &path, Copy &copy) {
        if (copy.sealedBy != collectionId)
            return false;
        QString error;
        // A withdrawn copy has no file to open, so only its entry is released and its fileId stays
        // 0.
        if (QFile::exists(path) && !LockCrypto::openFile(path, key, &error)) {
            failures->append(error);
            return false;
        }
        // A copy sealed before its photo was sealed with it keeps its id in the clear.
        if (!copy.sealedFileId.isEmpty()) {
            const std::optional<QByteArray> id = LockCrypto::open(copy.sealedFileId, key);
            copy.fileId = id ? id->toLongLong() : 0;
            copy.sealedFileId.clear();
        }
        copy.sealedBy = 0;
        return true;
    });
}

void Galleries::withdrawCopies(const QSet<qint64> &fileIds, qint64 collectionId) const
{
    changeCopies(*this, subdomains(), [&](const QString &path, Copy &copy) {
        if (copy.sealedBy != 0 || !fileIds.contains(copy.fileId))
            return false;
        QFile::remove(path);
        // Naming the collection without a sealed id makes the gallery wait for it, though nothing
        // is left to unseal.
        copy.sealedBy = collectionId;
        copy.fileId = 0;
        return true;
    });
}

void Galleries::forgetCopiesOf(qint64 collectionId) const
{
    changeCopies(*this, subdomains(), [&](const QString &path, Copy &copy) {
        if (copy.sealedBy != collectionId)
            return false;
        QFile::remove(path);
        // The entry keeps its name but no photo or collection, so sealingCollections no longer
        // reports this one.
        copy = Copy{copy.name, 0, 0, {}};
        return true;
    });
}
