#pragma once

#include "engine/models/PhotoCollection.h"
#include "engine/models/SmartCollection.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The values that open the sidebar's sheets. Each carries an identity: a new value with another
// identity presents its sheet afresh.

// A folder or an Apple Photos library chosen with "Add Source…".
struct PendingImport {
    QUuid id = QUuid::createUuid();
    QString path;
    friend bool operator==(const PendingImport &, const PendingImport &) = default;
};

// What a backup covers: a collection, or an explicit list of photos.
struct BackupScope {
    std::optional<qint64> collection;
    QList<qint64> files; // when there is no collection

    static BackupScope ofCollection(qint64 id) { return {id, {}}; }
    static BackupScope ofFiles(QList<qint64> ids) { return {std::nullopt, std::move(ids)}; }
    friend bool operator==(const BackupScope &, const BackupScope &) = default;
};

struct BackupTarget {
    QUuid id = QUuid::createUuid();
    QString name;
    BackupScope scope;
    friend bool operator==(const BackupTarget &, const BackupTarget &) = default;
};
