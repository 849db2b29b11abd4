// The catalog's log emptied while another connection checkpoints it: SQLite answers "busy" at
// once then, without waiting in the busy handler, as it does when a commit's automatic checkpoint
// or another close's runs. The catalog asks again until that one is done.

#include "support/TestMain.h"

#include "catalog/Catalog.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <future>
#include <thread>

namespace {

// A connection of its own, on the calling thread, dropped with this.
class Connection
{
public:
    Connection(const QString &file, int busyTimeoutMs)
        : m_name(QStringLiteral("checkpoint-%1").arg(quintptr(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        db.open();
    }
    ~Connection() { QSqlDatabase::removeDatabase(m_name); }
    // The first value of the statement's first row.
    QVariant run(const QString &sql) const
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        if (!query.exec(sql) || !query.next())
            return {};
        return query.value(0);
    }

private:
    QString m_name;
};

} // namespace

class CatalogCheckpointTest : public QObject
{
    Q_OBJECT
private slots:
    void theLogIsEmptiedOnceAnotherCheckpointEnds()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("catalog.sqlite"));
        Catalog catalog(file);
        QVERIFY(catalog.isOpen() && catalog.migrate());
        const auto writeSome = [&catalog] {
            return catalog.write([&catalog] {
                catalog.run(QStringLiteral("INSERT INTO settings (key, value) VALUES (hex(randomblob(8)), 'x')"));
                return catalog.ok();
            });
        };
        QVERIFY(writeSome());

        // A reader inside an old snapshot keeps a restarting checkpoint waiting in its busy handler,
        // holding the checkpoint lock, until the reader ends.
        std::promise<void> readerIn;
        std::promise<void> readerOut;
        std::thread reader([&] {
            Connection connection(file, 10000);
            connection.run(QStringLiteral("BEGIN"));
            connection.run(QStringLiteral("SELECT COUNT(*) FROM settings"));
            readerIn.set_value();
            readerOut.get_future().wait();
            connection.run(QStringLiteral("COMMIT"));
        });
        readerIn.get_future().wait();
        QVERIFY(writeSome());
        std::thread checkpointer([&] {
            // Asked again while the probe's own checkpoint holds the lock.
            Connection connection(file, 10000);
            while (connection.run(QStringLiteral("PRAGMA wal_checkpoint(RESTART)")).toInt() != 0) {
            }
        });
        // Until its checkpoint lock is seen taken: a passive checkpoint answers busy then.
        const Connection probe(file, 0);
        QTRY_COMPARE_WITH_TIMEOUT(probe.run(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")).toInt(), 1, 10000);

        // The reader ends while the catalog asks for its log to be emptied.
        std::thread ender([&] {
            QThread::msleep(300);
            readerOut.set_value();
        });
        const bool emptied = catalog.truncateLog();
        ender.join();
        checkpointer.join();
        reader.join();
        QVERIFY2(emptied, qPrintable(catalog.lastError()));
        QCOMPARE(QFileInfo(file + QStringLiteral("-wal")).size(), 0);
    }
};

KORIMBEL_TEST_MAIN(CatalogCheckpointTest)
#include "tst_catalogcheckpoint.moc"
