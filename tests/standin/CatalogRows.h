#pragma once

// Reads (or changes) a library's catalog from outside the engine, the way a curious user with
// sqlite3 would.

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace standin {

// Runs one statement on the catalog of the library package; false when it fails. `rows` gets the
// rows it gives, when asked.
inline bool catalogStatement(const QString &library, const QString &sql, QList<QVariantList> *rows = nullptr)
{
    const QString name = QStringLiteral("catalog-rows-%1").arg(QRandomGenerator::global()->generate());
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(library + QStringLiteral("/catalog.sqlite"));
        if (db.open()) {
            QSqlQuery query(db);
            done = query.exec(sql);
            while (rows && query.next()) {
                QVariantList row;
                for (int i = 0; i < query.record().count(); ++i)
                    row.append(query.value(i));
                rows->append(row);
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

// The rows of one query on the catalog of the library package.
inline QList<QVariantList> catalogRows(const QString &library, const QString &sql)
{
    QList<QVariantList> result;
    catalogStatement(library, sql, &result);
    return result;
}

// The previews of the listed photos (a set of file ids, "(SELECT id ...)"), by name with the
// SHA-256 of what rests on disk (empty when there is none).
inline QList<QVariantList> previewDigests(const QString &library, const QString &files)
{
    QList<QVariantList> previews;
    for (const QVariantList &row : catalogRows(library, QStringLiteral("SELECT cache_path FROM files WHERE id IN %1 ORDER BY id").arg(files))) {
        QFile preview(library + QStringLiteral("/cache/previews/") + row.value(0).toString());
        previews << QVariantList{row.value(0), preview.open(QIODevice::ReadOnly)
                                                   ? QCryptographicHash::hash(preview.readAll(), QCryptographicHash::Sha256)
                                                   : QByteArray()};
    }
    return previews;
}

// Runs statements on the catalog of a stopped engine's library; false when one fails.
inline bool changeCatalog(const QString &library, const QStringList &statements)
{
    const QString name = QStringLiteral("catalog-change-%1").arg(QRandomGenerator::global()->generate());
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(library + QStringLiteral("/catalog.sqlite"));
        ok = db.open();
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            ok = ok && query.exec(statement);
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace standin
