#pragma once

#include "pictures/QualityScores.h"

#include <QJsonObject>
#include <QString>

class Catalog;

// The library's engine settings: one JSON document kept in the catalog. Keys this engine
// does not know are kept as they are and written back.
class SettingsDocument
{
public:
    // The document with defaults for every missing field; the name defaults to the package name.
    static QJsonObject load(Catalog &catalog, const QString &libraryName);
    // The most the stored document may hold, as compact JSON: keys this engine does not know are
    // kept too, and every settings read sends the whole document.
    static constexpr qsizetype maxStoredBytes = 256 * 1024;
    // Checks that every known field is present with its type, that every text is bounded (the
    // name as a name, the others, keys included, as kept texts) and that the document stored over
    // `current` stays within maxStoredBytes; empty when valid.
    static QString validate(const QJsonObject &document, const QJsonObject &current);
    // Stores the new document over the old one (keys absent from the new one stay).
    static bool save(Catalog &catalog, const QJsonObject &current, const QJsonObject &incoming, QJsonObject *stored);

    static QualityScores::Checks checks(const QJsonObject &document);
};
