#pragma once

#include "platform/FeaturePrinter.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class Catalog;

// The persons and faces of the catalog: what the person routes and the face import share.
// Distances are those of our feature prints; a person's distance to another is that of their
// closest pair of faces.
class FaceCatalog
{
public:
    static constexpr double humanThreshold = 0.4;
    static constexpr double petThreshold = 0.5;
    // A face's feature print as kept: far more than any print we make, far less than a request may hold.
    static constexpr qsizetype maxEmbeddingBytes = 64 * 1024;

    struct NewFace {
        qint64 fileId = 0;
        double x = 0, y = 0, w = 0, h = 0;
        double quality = 0;
        QByteArray embedding; // little-endian floats
    };
    struct Group {
        QString kind;
        QList<NewFace> faces;
    };

    explicit FaceCatalog(Catalog &catalog) : m_catalog(catalog) {}

    static double threshold(const QString &kind) { return kind == u"pet" ? petThreshold : humanThreshold; }
    static FeaturePrint printOf(const QByteArray &embedding);

    bool personExists(qint64 id);
    // One person as the wire shows it; count = distinct photos, within the collection when given.
    // Count and cover come from photos that are not hidden by a closed lock.
    QJsonObject personJson(qint64 id, std::optional<qint64> collection = std::nullopt);
    // Persons with faces in the collection (all when none), most photos first.
    QJsonArray persons(std::optional<qint64> collection);
    QJsonArray personsInPhoto(qint64 fileId);
    QList<qint64> personPhotoIds(qint64 id, std::optional<qint64> collection);

    // The prints of the faces the caller may see (on photos no closed lock hides), by person: only
    // these match, suggest or join anything, so that nothing tells of a closed collection's faces.
    QHash<qint64, QList<FeaturePrint>> printsByPerson(const QString &kind = QString());
    static float distance(const QList<FeaturePrint> &a, const QList<FeaturePrint> &b);

    // Replaces the faces of the photos in scope, which must be the photos whose pictures were read
    // (a photo that could not be read keeps its faces and stays unscanned), and joins each group to
    // the nearest person of its kind (by the shown faces persons had before), else to a new unnamed
    // person; unnamed persons left without faces go. Asked inside the caller's write: a photo a
    // closed lock hides now keeps its faces and gets none (counted in *leftOut).
    bool import(const QList<qint64> &scopeFiles, const QList<Group> &groups, int *leftOut = nullptr);
    // Moves the faces of `from` that the caller may see to `into`, and drops `from` when it has no
    // face left: the faces a closed collection holds stay where they are. The faces kept of its
    // photos in the Trash go to `into`.
    bool merge(qint64 into, qint64 from);
    // Drops the unnamed persons that have no face left. A named person stays: its name is the
    // user's, and its faces may come back (a photo read again, or one of a collection opened again).
    bool removeFaceless();

private:
    Catalog &m_catalog;
};
