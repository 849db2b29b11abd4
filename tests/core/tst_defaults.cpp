// The defaults answer from memory at once and reach their file later, on a thread of their own; a
// sync or the end of the object leaves every change in the file.

#include "core/Defaults.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Gives empty bytes when the file cannot be opened, so a file that does not exist yet reads as one
// without the key instead of failing the test.
QByteArray defaultsFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class DefaultsTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // The static counter gives each call its own name (settings1.ini, then settings2.ini), so no
    // test or data row sees the values of an earlier one. Only the path is made here: the file
    // appears when something writes it.
    QString freshFile()
    {
        static int n = 0;
        return m_dir.filePath(QStringLiteral("settings%1.ini").arg(++n));
    }

private slots:
    void aWriteIsReadAtOnceAndReachesTheFileOnItsOwn()
    {
        const QString file = freshFile();
        Defaults defaults(file);
        // The spy counts only what is emitted after it is attached, so it has to come before the
        // write.
        QSignalSpy changed(&defaults, &Defaults::changed);
        defaults.setValue(QStringLiteral("filter.show.all"), QStringLiteral("survivors"));
        QCOMPARE(defaults.stringValue(QStringLiteral("filter.show.all")), QStringLiteral("survivors"));
        QVERIFY(defaults.contains(QStringLiteral("filter.show.all")));
        // One change gives one signal, and it has been emitted by the time setValue() returns, as
        // no event loop has run here.
        QCOMPARE(changed.count(), 1);
        // Not written yet on this thread; without a sync the writer puts it in the file after a moment.
        QVERIFY(!defaultsFileBytes(file).contains("filter.show.all"));
        QTRY_VERIFY_WITH_TIMEOUT(defaultsFileBytes(file).contains("filter.show.all=survivors"), testing::hangGuardMs);
    }

    // Values of every kind the application stores read back alike from memory and from the file as
    // the next run reads it.
    void syncLeavesEveryChangeInTheFile_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("readNextRun"); // what a QSettings over the file gives
        // An INI file holds text, so a bool or a number loses its type there: true is read as the
        // string "true" by the next run.
        QTest::newRow("true") << QVariant(true) << QVariant(QStringLiteral("true"));
        QTest::newRow("integer") << QVariant(qint64(8765)) << QVariant(QStringLiteral("8765"));
        QTest::newRow("double") << QVariant(1.5) << QVariant(QStringLiteral("1.5"));
        // QSettings separates list items with commas in an INI file, so a comma inside plain text
        // must not turn it into a list of "a" and "b".
        QTest::newRow("text with comma") << QVariant(QStringLiteral("a, b")) << QVariant(QStringLiteral("a, b"));
        QTest::newRow("list") << QVariant(QStringList{QStringLiteral("x"), QStringLiteral("y")})
                              << QVariant(QStringList{QStringLiteral("x"), QStringLiteral("y")});
        const QVariantMap map{{QStringLiteral("k"), 1}};
        // A map has no plain text form; QSettings serialises it, so here the integer inside keeps
        // its type.
        QTest::newRow("map") << QVariant(map) << QVariant(map);
    }
    void syncLeavesEveryChangeInTheFile()
    {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, readNextRun);
        const QString file = freshFile();
        {
            Defaults defaults(file);
            defaults.setValue(QStringLiteral("key"), stored);
            QCOMPARE(defaults.value(QStringLiteral("key")), stored); // as written, until the next run
            defaults.sync();
            // A separate QSettings looks at the file, so the answer cannot come from the memory of
            // the object under test.
            QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("key")), readNextRun);
            // No sync follows this change: only the end of the scope can bring it to the file.
            defaults.setValue(QStringLiteral("key"), QStringLiteral("overwritten"));
        }
        Defaults nextRun(file);
        QCOMPARE(nextRun.stringValue(QStringLiteral("key")), QStringLiteral("overwritten")); // written at the end
        nextRun.setValue(QStringLiteral("key"), stored);
        nextRun.sync();
        // Another object over the same file gives the file's form of the value, 1.5 as "1.5",
        // while nextRun may still hold the value as it was set.
        QCOMPARE(Defaults(file).value(QStringLiteral("key")), readNextRun);
    }

    void theLastOfSeveralChangesWins()
    {
        const QString file = freshFile();
        {
            Defaults defaults(file);
            defaults.setValue(QStringLiteral("a"), 1);
            defaults.remove(QStringLiteral("a"));
            defaults.setValue(QStringLiteral("b"), 1);
            // At this sync "a" has been set and removed again and "b" is 1, so the file holds only
            // b=1. The changes below have no sync of their own and are left to the destructor.
            defaults.sync();
            defaults.setValue(QStringLiteral("b"), 2);
            defaults.setValue(QStringLiteral("a"), 3);
            defaults.remove(QStringLiteral("b"));
            QVERIFY(!defaults.contains(QStringLiteral("b")));
            QCOMPARE(defaults.integerValue(QStringLiteral("a")), 3);
        }
        Defaults nextRun(file);
        // The sync had put b=1 in the file, so dropping the waiting b=2 is not enough: the removal
        // itself has to be written too.
        QVERIFY(!nextRun.contains(QStringLiteral("b")));
        QCOMPARE(nextRun.integerValue(QStringLiteral("a")), 3);
    }

    void removingAKeyRemovesTheKeysBelowIt()
    {
        const QString file = freshFile();
        {
            // QSettings writes the file when this scope ends, before Defaults loads it.
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue(QStringLiteral("group/a"), 1);
            settings.setValue(QStringLiteral("group/b/c"), 2);
            // Starts with "group" but is not below it: a removal that matched the bare prefix
            // instead of "group/" would take this key too.
            settings.setValue(QStringLiteral("groupie"), 3);
        }
        Defaults defaults(file);
        QCOMPARE(defaults.integerValue(QStringLiteral("group/b/c")), 2);
        defaults.remove(QStringLiteral("group"));
        QVERIFY(!defaults.contains(QStringLiteral("group/a")));
        QVERIFY(!defaults.contains(QStringLiteral("group/b/c")));
        QCOMPARE(defaults.integerValue(QStringLiteral("groupie")), 3);
        defaults.sync();
        QSettings settings(file, QSettings::IniFormat);
        QCOMPARE(settings.allKeys(), QStringList{QStringLiteral("groupie")});
    }

    void keysAreTheSameWithOrWithoutExtraSlashes()
    {
        const QString file = freshFile();
        Defaults defaults(file);
        // Leading, trailing and doubled slashes are dropped, so this is stored as "outer/inner",
        // the form in which QSettings finds it below.
        defaults.setValue(QStringLiteral("/outer//inner/"), 7);
        QCOMPARE(defaults.integerValue(QStringLiteral("outer/inner")), 7);
        QVERIFY(defaults.contains(QStringLiteral("outer/inner/")));
        defaults.sync();
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("outer/inner")).toInt(), 7);
    }

    void registeredValuesAnswerOnlyForAbsentKeys()
    {
        Defaults defaults(freshFile());
        defaults.registerDefaults({{QStringLiteral("showX"), true}});
        QVERIFY(defaults.boolValue(QStringLiteral("showX")));
        // A registered value answers reads but does not count as stored.
        QVERIFY(!defaults.contains(QStringLiteral("showX")));
        defaults.setValue(QStringLiteral("showX"), false);
        // The stored false wins over the registered true: what decides is whether the key is
        // present, not what it holds.
        QVERIFY(!defaults.boolValue(QStringLiteral("showX")));
        defaults.remove(QStringLiteral("showX"));
        // Removing the stored value uncovers the registered one again.
        QVERIFY(defaults.boolValue(QStringLiteral("showX")));
    }
};

KORIMBEL_TEST_GUILESS_MAIN(DefaultsTest)
#include "tst_defaults.moc"
