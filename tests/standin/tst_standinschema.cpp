// The catalog's migrations on catalogs of older engines: the table of source drives comes with the
// schema, and one an older engine made at its first use stays as it was.

#include "support/TestMain.h"

#include "CatalogRows.h"

#include "catalog/Catalog.h"

#include <QTemporaryDir>
#include <QtTest>

class StandinSchemaTest : public QObject {
    Q_OBJECT

private slots:
    void aNewCatalogHasItsSourceDrives()
    {
        QTemporaryDir folder;
        Catalog catalog(folder.filePath(QStringLiteral("catalog.db")));
        QVERIFY(catalog.migrate());
        QCOMPARE(catalog.scalar(QStringLiteral("PRAGMA user_version")).toInt(), Catalog::schemaVersion);
        QCOMPARE(catalog.scalar(QStringLiteral("SELECT COUNT(*) FROM source_drives")).toInt(), 0);
    }

    // A catalog of schema 19, without the table (no folder imported since drives were noted) or
    // with the one its engine made on first use, holding a drive.
    void anOlderCatalogGetsItsSourceDrives_data()
    {
        QTest::addColumn<bool>("madeAtFirstUse");
        QTest::newRow("never made") << false;
        QTest::newRow("made at first use") << true;
    }
    void anOlderCatalogGetsItsSourceDrives()
    {
        QFETCH(bool, madeAtFirstUse);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("catalog.db"));
        const QString drive = QStringLiteral(R"({"device":"2049","file_system":"77"})");
        {
            Catalog catalog(file);
            QVERIFY(catalog.migrate());
            QVERIFY(catalog.write([&] {
                for (const QString &statement : standin::beforeExportRecords())
                    catalog.run(statement);
                catalog.run(QStringLiteral("DROP TABLE source_drives"));
                if (madeAtFirstUse) {
                    catalog.run(QStringLiteral("CREATE TABLE source_drives (source_id INTEGER PRIMARY KEY, drive TEXT NOT NULL)"));
                    catalog.run(QStringLiteral("INSERT INTO source_drives (source_id, drive) VALUES (3, ?)"), {drive});
                }
                catalog.run(QStringLiteral("PRAGMA user_version = 19"));
                return catalog.ok();
            }));
        }
        Catalog catalog(file);
        QVERIFY(catalog.migrate());
        QCOMPARE(catalog.scalar(QStringLiteral("PRAGMA user_version")).toInt(), Catalog::schemaVersion);
        QCOMPARE(catalog.scalar(QStringLiteral("SELECT COUNT(*) FROM source_drives")).toInt(), madeAtFirstUse ? 1 : 0);
        if (madeAtFirstUse)
            QCOMPARE(catalog.scalar(QStringLiteral("SELECT drive FROM source_drives WHERE source_id = 3")).toString(), drive);
    }
};

KORIMBEL_TEST_GUILESS_MAIN(StandinSchemaTest)
#include "tst_standinschema.moc"
