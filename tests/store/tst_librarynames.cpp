/*
 * Checks how the store keeps a list of recently opened libraries and the names shown for them, and
 * how it tells a package from a folder. Each test makes its own StoreFixture, whose settings
 * (defaults) hold the keys recentLibraries, currentLibrary and libraryNames, and gets a store from
 * it. Tests of stored data write a key before the store is made, or reopen the settings and ask
 * again, so the answer has to come from what was kept. Bad stored values have to read as missing
 * and must not block later writes.
 */
#include "StoreFixture.h"
#include "support/TestMain.h"

using testing::StoreFixture;

namespace {
// The URL is built from the text alone, so no library has to exist at the path.
QUrl file(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Keeps the order of the list, so comparing the result checks the order of the entries as well as
// their presence.
QStringList paths(const QList<QUrl> &urls)
{
    QStringList out;
    for (const QUrl &url : urls)
        out.append(url.toLocalFile());
    return out;
}
} // namespace

class LibraryNamesTest : public QObject {
    Q_OBJECT
private slots:
    // Opening A, B, A leaves A, B: the second opening of A moves its entry to the front and adds
    // no duplicate.
    void recentLibrariesKeepEachPathOnceNewestFirst()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        store->rememberOpenedLibrary(file(QStringLiteral("/libs/A.korimbel")));
        store->rememberOpenedLibrary(file(QStringLiteral("/libs/B.korimbel")));
        store->rememberOpenedLibrary(file(QStringLiteral("/libs/A.korimbel")));
        QCOMPARE(paths(store->recentLibraryURLs()),
                 (QStringList{QStringLiteral("/libs/A.korimbel"), QStringLiteral("/libs/B.korimbel")}));
        // Remembering a library also records it as the current one, as a plain path and not as a
        // URL.
        QCOMPARE(fixture.defaults->stringValue(QStringLiteral("currentLibrary")), QStringLiteral("/libs/A.korimbel"));
    }

    void recentLibrariesKeepTheLastTen()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        // Twelve openings are two over the limit of ten, so L1 and L2, the oldest, drop out and
        // L12 down to L3 remain.
        for (int i = 1; i <= 12; ++i)
            store->rememberOpenedLibrary(file(QStringLiteral("/libs/L%1.korimbel").arg(i)));
        QStringList expected;
        for (int i = 12; i >= 3; --i)
            expected.append(QStringLiteral("/libs/L%1.korimbel").arg(i));
        QCOMPARE(paths(store->recentLibraryURLs()), expected);
        QCOMPARE(fixture.defaults->stringValue(QStringLiteral("currentLibrary")), QStringLiteral("/libs/L12.korimbel"));
    }

    // The same accented letter can be one code point (U+00E9) or an e followed by the combining
    // accent U+0301. The strings differ, but the list has to treat both as one path.
    void canonicallyEquivalentPathsAreOnePath()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        store->rememberOpenedLibrary(file(QStringLiteral("/libs/Caf\u00E9.korimbel")));
        store->rememberOpenedLibrary(file(QStringLiteral("/libs/Other.korimbel")));
        store->rememberOpenedLibrary(file(QStringLiteral("/libs/Cafe\u0301.korimbel")));
        QCOMPARE(store->recentLibraryURLs().size(), 2);
        // The entry takes the spelling of the latest opening, here the one with the combining
        // accent, and moves ahead of Other.
        QCOMPARE(store->recentLibraryURLs().first().toLocalFile(), QStringLiteral("/libs/Cafe\u0301.korimbel"));
    }

    void recentLibrariesSurviveTheSettingsFile()
    {
        StoreFixture fixture;
        {
            // This store ends with the block, so the next one can know the path only through the
            // settings.
            auto store = fixture.makeStore();
            store->rememberOpenedLibrary(file(QStringLiteral("/libs/Only.korimbel")));
        }
        fixture.reopenDefaults(); // a one-entry list read back from the file
        auto store = fixture.makeStore();
        QCOMPARE(paths(store->recentLibraryURLs()), QStringList{QStringLiteral("/libs/Only.korimbel")});
        // The comma must survive the trip through the settings file; a list split at commas would
        // come back with three entries instead of two.
        store->rememberOpenedLibrary(file(QStringLiteral("/libs/Two, with comma.korimbel")));
        fixture.reopenDefaults();
        auto again = fixture.makeStore();
        QCOMPARE(paths(again->recentLibraryURLs()),
                 (QStringList{QStringLiteral("/libs/Two, with comma.korimbel"), QStringLiteral("/libs/Only.korimbel")}));
    }

    void malformedRecentLibrariesReadAsNone_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("number") << QVariant(5);
        QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("a"), 1}});
        // One element of the wrong type discards the whole list, so the valid "/a" is not shown
        // either.
        QTest::newRow("list with a number") << QVariant(QVariantList{QStringLiteral("/a"), 3});
    }

    void malformedRecentLibrariesReadAsNone()
    {
        QFETCH(QVariant, stored);
        StoreFixture fixture;
        fixture.defaults->setValue(QStringLiteral("recentLibraries"), stored);
        auto store = fixture.makeStore();
        QVERIFY(store->recentLibraryURLs().isEmpty());
        // The malformed value does not get in the way of the next write: the list starts afresh
        // with this one path.
        store->rememberOpenedLibrary(file(QStringLiteral("/libs/A.korimbel")));
        QCOMPARE(paths(store->recentLibraryURLs()), QStringList{QStringLiteral("/libs/A.korimbel")});
    }

    // Qt Test runs displayName once for each row here; the column names and types must match its
    // QFETCH lines.
    void displayName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariant>("stored"); // invalid: no stored name
        QTest::addColumn<QString>("shown");
        QTest::newRow("package, upper-case extension") << "/libs/Summer.KORIMBEL" << QVariant() << "Summer";
        // Only the last extension is cut, so the point inside the name stays.
        QTest::newRow("package with points") << "/libs/Trip.2024.korimbel" << QVariant() << "Trip.2024";
        QTest::newRow("folder library") << "/photos/Old Shoot" << QVariant() << "Old Shoot";
        QTest::newRow("folder with trailing slash") << "/photos/Old Shoot/" << QVariant() << "Old Shoot";
        // Only the package extension is hidden; any other stays part of the name.
        QTest::newRow("other file") << "/libs/archive.zip" << QVariant() << "archive.zip";
        QTest::newRow("stored name") << "/libs/Summer.korimbel" << QVariant(QStringLiteral("Beach")) << "Beach";
        QTest::newRow("stored name with blanks") << "/libs/Summer.korimbel" << QVariant(QStringLiteral(" \tBeach  ")) << "Beach";
        QTest::newRow("stored blank name") << "/libs/Summer.korimbel" << QVariant(QStringLiteral("   ")) << "Summer";
    }

    void displayName()
    {
        QFETCH(QString, path);
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        StoreFixture fixture;
        // An invalid variant leaves libraryNames unset, which is a different case from the row
        // that stores a blank name.
        if (stored.isValid())
            fixture.defaults->setValue(QStringLiteral("libraryNames"), QVariantMap{{path, stored}});
        auto store = fixture.makeStore();
        QCOMPARE(store->libraryDisplayName(file(path)), shown);
    }

    void namesAreStoredTrimmedAndNeverEmpty()
    {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        const QUrl summer = file(QStringLiteral("/libs/Summer.korimbel"));
        // The spy is attached before the first change, so its count covers every rename below.
        QSignalSpy changed(store.get(), &LibraryStore::libraryNamesChanged);
        store->setLibraryName(QStringLiteral("  Beach \t"), summer);
        QCOMPARE(fixture.defaults->map(QStringLiteral("libraryNames")).value(summer.toLocalFile()).toString(),
                 QStringLiteral("Beach"));
        QCOMPARE(store->libraryDisplayName(summer), QStringLiteral("Beach"));
        store->setLibraryName(QStringLiteral("Beach"), summer); // the same name: no change
        QCOMPARE(changed.size(), 1);

        store->setLibraryName(QStringLiteral("Two\nlines "), summer); // line breaks are part of the name
        QCOMPARE(store->libraryDisplayName(summer), QStringLiteral("Two\nlines"));

        // A blank name removes the entry instead of storing an empty string, and the name shown
        // falls back to the file name.
        store->setLibraryName(QStringLiteral("   "), summer);
        QVERIFY(!fixture.defaults->map(QStringLiteral("libraryNames")).contains(summer.toLocalFile()));
        QCOMPARE(store->libraryDisplayName(summer), QStringLiteral("Summer"));
        // Three signals for four calls: Beach, the two-line name and the removal; setting Beach
        // again sent none.
        QCOMPARE(changed.size(), 3);
    }

    // Names are judged entry by entry, unlike the recent list, where one bad element voids
    // everything.
    void oneBadNameCostsOnlyItsOwnEntry()
    {
        StoreFixture fixture;
        fixture.defaults->setValue(QStringLiteral("libraryNames"),
                                   QVariantMap{{QStringLiteral("/libs/A.korimbel"), QStringLiteral("Alpha")},
                                               {QStringLiteral("/libs/B.korimbel"), 5},
                                               {QStringLiteral("/libs/C.korimbel"), QStringLiteral("Gamma")}});
        fixture.reopenDefaults();
        auto store = fixture.makeStore();
        QCOMPARE(store->libraryDisplayName(file(QStringLiteral("/libs/A.korimbel"))), QStringLiteral("Alpha"));
        QCOMPARE(store->libraryDisplayName(file(QStringLiteral("/libs/B.korimbel"))), QStringLiteral("B"));

        // Writing any name saves the map again without the unreadable entry for B, while A and C
        // are carried over.
        store->setLibraryName(QStringLiteral("Delta"), file(QStringLiteral("/libs/D.korimbel")));
        fixture.reopenDefaults();
        const QVariantMap names = fixture.defaults->map(QStringLiteral("libraryNames"));
        QCOMPARE(names,
                 (QVariantMap{{QStringLiteral("/libs/A.korimbel"), QStringLiteral("Alpha")},
                              {QStringLiteral("/libs/C.korimbel"), QStringLiteral("Gamma")},
                              {QStringLiteral("/libs/D.korimbel"), QStringLiteral("Delta")}}));
    }

    // A string in place of the map counts as no names at all, and the next rename replaces it with
    // a proper map.
    void namesThatAreNotAMapReadAsNone()
    {
        StoreFixture fixture;
        fixture.defaults->setValue(QStringLiteral("libraryNames"), QStringLiteral("oops"));
        auto store = fixture.makeStore();
        QCOMPARE(store->libraryDisplayName(file(QStringLiteral("/libs/A.korimbel"))), QStringLiteral("A"));
        store->setLibraryName(QStringLiteral("Alpha"), file(QStringLiteral("/libs/A.korimbel")));
        QCOMPARE(store->libraryDisplayName(file(QStringLiteral("/libs/A.korimbel"))), QStringLiteral("Alpha"));
    }

    void currentLibraryIsFile_data()
    {
        QTest::addColumn<QString>("path"); // empty: none open
        QTest::addColumn<bool>("isFile");
        QTest::newRow("none open") << "" << false;
        QTest::newRow("package") << "/libs/A.korimbel" << true;
        // The extension is matched without regard to case.
        QTest::newRow("package, upper case") << "/libs/A.Korimbel" << true;
        QTest::newRow("folder") << "/photos/Old Shoot" << false;
    }

    void currentLibraryIsFile()
    {
        QFETCH(QString, path);
        QFETCH(bool, isFile);
        StoreFixture fixture;
        auto store = fixture.makeStore();
        // For the empty row no library is set at all, so the test sees the state of a new store.
        if (!path.isEmpty())
            store->setCurrentLibrary(file(path));
        QCOMPARE(store->currentLibraryIsFile(), isFile);
    }
};

KORIMBEL_TEST_GUILESS_MAIN(LibraryNamesTest)
#include "tst_librarynames.moc"
