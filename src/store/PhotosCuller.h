#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <exception>
#include <memory>

class PhotoLibrary;

// Hands duplicates that live in the photo library back to it: a review album, the library's own
// deletion (with its confirmation), or a plain report. Holds no state; without a library (none)
// there is no access.
class PhotosCuller {
public:
    enum class CullError { accessDenied, albumUnavailable };

    class Failure : public std::exception {
    public:
        explicit Failure(CullError error);
        CullError error() const noexcept { return m_error; }
        const char *what() const noexcept override { return m_utf8.constData(); }

    private:
        CullError m_error;
        QByteArray m_utf8;
    };
    static QString description(CullError error);

    // What a change of the library found and did.
    struct Change {
        qint64 matched = 0;     // assets found
        qint64 missing = 0;     // identifiers without an asset
        QStringList deletedIDs; // always empty for the album
        friend bool operator==(const Change &, const Change &) = default;
    };

    // One line of the report: the file name and the asset's identifier.
    struct ReportEntry {
        QString fileName;
        QString identifier;
    };

    static inline const QString reviewAlbumTitle = QStringLiteral("Korimbel \u2013 To Delete");

    // The identifiers the library no longer has, in input order; empty without access.
    static QCoro::Task<QStringList> missingAssetIDs(std::shared_ptr<PhotoLibrary> library, QStringList identifiers);
    // Throws Failure or the library's error.
    static QCoro::Task<Change> addToReviewAlbum(std::shared_ptr<PhotoLibrary> library, QStringList identifiers);
    static QCoro::Task<Change> deleteFromPhotos(std::shared_ptr<PhotoLibrary> library, QStringList identifiers);
    static QCoro::Task<QString> findOrCreateAlbum(std::shared_ptr<PhotoLibrary> library, QString title);
    static QString flaggedReportText(const QList<ReportEntry> &entries);
};
