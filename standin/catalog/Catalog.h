#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <vector>
#include <initializer_list>

// One connection to the library's SQLite catalog. Each thread that touches the catalog
// opens its own Catalog (SQLite connections must not be shared between threads).
// Every write runs inside write(), one IMMEDIATE transaction: a kill at any moment
// leaves the catalog as it was before or after that write, never in between.
class Catalog
{
public:
    static constexpr int schemaVersion = 23;
    // The first schema whose engines overwrite deleted records (secure_delete).
    static constexpr int firstWithSecureDelete = 13;

    explicit Catalog(const QString &file);
    ~Catalog();
    Catalog(const Catalog &) = delete;
    Catalog &operator=(const Catalog &) = delete;

    bool isOpen() const { return m_open; }
    // Unique to this connection for the life of the process.
    const QString &connectionName() const { return m_connection; }
    QString lastError() const { return m_error; }

    // Creates the tables on first use and brings an older catalog up to the current schema.
    bool migrate();

    // Prepares and runs one statement with bound values; the query is positioned before the first row.
    QSqlQuery run(const QString &sql, std::initializer_list<QVariant> values = {});
    QSqlQuery run(const QString &sql, const QVariantList &values);
    // Like run(), but the statement stays prepared for the next call with the same text: for the
    // requests that come often. The query belongs to the catalog; read it to the end (or finish()
    // it) before the same text runs again.
    QSqlQuery &runPrepared(const QString &sql, const QVariantList &values);
    // First column of the first row, or an invalid QVariant.
    QVariant scalar(const QString &sql, std::initializer_list<QVariant> values = {});
    bool ok() const { return m_error.isEmpty(); }
    // Fails the write under way with the reason, which lastError() then gives.
    void refuse(const QString &reason) { m_error = reason; }

    // Runs fn inside one transaction; commits when fn returns true and no statement failed. A write
    // inside another one on this connection is part of it: its failure fails the whole, and nothing
    // of it is committed before the outer one is.
    bool write(const std::function<bool()> &fn);
    bool inWrite() const { return m_depth > 0; }
    // Runs `done` once the write under way has ended, with whether it committed; at once (committed)
    // when none is. What assumes a change is saved (a worker that reads it on a connection of its
    // own) waits for this.
    void whenWritten(std::function<void(bool committed)> done);

    // Rows this connection changed for its own bookkeeping (the answers kept for repeated requests),
    // which are no change of what the catalog's readers read (CatalogMark leaves them out).
    qint64 bookkeepingChanges() const { return m_bookkeepingChanges; }
    void addBookkeepingChanges(qint64 rows) { m_bookkeepingChanges += rows; }
    // Moves everything the write-ahead log holds into the file and empties the log, so that no
    // older version of a page stays in it; waits for readers. False when it could not finish.
    bool truncateLog();
    // Rewrites the whole file from what it holds now (VACUUM), then empties the log: what a write
    // took out leaves no copy in the unused space of a page (a rebalance moves cells and keeps the
    // old bytes), nor in a free page, nor in the log. After a close, and after a failed opening.
    bool rewriteFile();

private:
    bool exec(const QString &sql);
    static QVariant boundValue(const QVariant &value);

    QString m_connection;
    QSqlDatabase m_db;
    std::map<QString, QSqlQuery> m_prepared;
    bool m_open = false;
    QString m_error;
    int m_depth = 0; // writes under way, the outermost one holding the transaction
    std::vector<std::function<void(bool)>> m_whenWritten;
    qint64 m_bookkeepingChanges = 0;
};
