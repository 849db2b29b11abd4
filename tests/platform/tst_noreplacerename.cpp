// Renaming without replacing, by each of its ways, on a local folder and on an exFAT drive through
// FUSE (no RENAME_NOREPLACE, no hard links).

#include "platform/NoReplaceRename.h"
#include "standin/TestMount.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <optional>

namespace {

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that can't be opened reads as "(none)", which keeps it apart from an empty file.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

} // namespace

// Results are errno values, with 0 for success. Four ways times three situations give twelve rows,
// and every way must answer alike.
class NoReplaceRenameTest : public QObject {
    Q_OBJECT

private slots:
    void renamesOnlyOntoAFreeName_data()
    {
        QTest::addColumn<bool>("exfat");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("link");
        QTest::addColumn<QString>("situation"); // "free", "taken", "no source"
        QTest::addColumn<int>("error");
        // The two switches flag and link say which ways renameAt may use; with both off, the
        // placeholder is what remains.
        struct Way
        {
            const char *name;
            bool exfat;
            bool flag;
            bool link;
        };
        // The local rows switch ways off to force the next one. The exFAT row leaves both on, so
        // there the drive itself has to turn them down.
        const Way ways[] = {{"the flag", false, true, true},
                            {"no flag: a link", false, false, true},
                            {"no flag, no links: a placeholder", false, false, false},
                            {"exFAT, every way tried", true, true, true}};
        for (const Way &way : ways) {
            QTest::addRow("%s, free target", way.name) << way.exfat << way.flag << way.link << QStringLiteral("free") << 0;
            QTest::addRow("%s, target taken", way.name) << way.exfat << way.flag << way.link << QStringLiteral("taken") << EEXIST;
            QTest::addRow("%s, no source", way.name) << way.exfat << way.flag << way.link << QStringLiteral("no source") << ENOENT;
        }
    }
    void renamesOnlyOntoAFreeName()
    {
        QFETCH(bool, exfat);
        QFETCH(bool, flag);
        QFETCH(bool, link);
        QFETCH(QString, situation);
        QFETCH(int, error);
        QTemporaryDir local;
        // Mounted for the exFAT rows alone. Declared in the function, it goes away with each row,
        // so the next one starts on a new drive.
        std::optional<standin::ExfatMount> drive;
        QString folder = local.path();
        if (exfat) {
            drive.emplace();
            if (!drive->mounted())
                QSKIP(qPrintable(drive->why()));
            folder = drive->path();
        }
        const QString from = folder + QStringLiteral("/photo.tmp");
        const QString to = folder + QStringLiteral("/photo.jpg");
        if (situation != u"no source")
            QVERIFY(write(from, "new"));
        if (situation == u"taken")
            QVERIFY(write(to, "kept"));

        // Both paths are absolute, so AT_FDCWD has no effect on where they lead.
        QCOMPARE(NoReplaceRename::renameAt(AT_FDCWD, QFile::encodeName(from), AT_FDCWD, QFile::encodeName(to), {flag, link}), error);
        if (situation == u"free") {
            QCOMPARE(read(to), QByteArray("new"));
            QVERIFY(!QFile::exists(from));
        } else if (situation == u"taken") {
            // A refused rename must leave both files as they were, neither overwritten nor lost.
            QCOMPARE(read(to), QByteArray("kept"));
            QCOMPARE(read(from), QByteArray("new"));
        } else {
            // With nothing to move, the target name must be free afterwards; a placeholder made
            // there may not stay behind.
            QVERIFY(!QFile::exists(to));
        }
        // Hidden files are counted too, so a leftover helper file shows up: two files when the
        // target was taken, one after a rename, none without a source.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), situation == u"taken" ? 2 : situation == u"free" ? 1 : 0);
    }

    // Linked to its new name, the file cannot lose its old one (its folder is immutable): the new
    // name is taken back and the failure answered, never two names left.
    void anOldNameThatCannotGoIsReported()
    {
        QTemporaryDir work;
        const QString locked = work.filePath(QStringLiteral("locked"));
        // Two folders, so that the source's can be locked while the target's still accepts a new
        // name.
        QVERIFY(QDir().mkpath(locked) && QDir().mkpath(work.filePath(QStringLiteral("open"))));
        const QString from = locked + QStringLiteral("/photo.jpg");
        const QString to = work.filePath(QStringLiteral("open/photo.jpg"));
        // Written before the lock, since an immutable folder takes no new entries.
        QVERIFY(write(from, "only"));
        if (!standin::TestMount::run({QStringLiteral("+i"), locked}, "chattr"))
            QSKIP("chattr +i does not work here (not root, or a file system without it)");
        // The flag is off and links are on: this way makes the new name first and removes the old
        // one second, which is the step that fails here.
        const int error = NoReplaceRename::renameAt(AT_FDCWD, QFile::encodeName(from), AT_FDCWD, QFile::encodeName(to), {false, true});
        // Unlocked before the result is checked. A failing check returns at once, and a folder
        // still immutable could not be removed by QTemporaryDir.
        QVERIFY(standin::TestMount::run({QStringLiteral("-i"), locked}, "chattr"));
        QCOMPARE(error, EPERM);
        QCOMPARE(read(from), QByteArray("only"));
        QVERIFY(!QFile::exists(to));
    }
};

KORIMBEL_TEST_GUILESS_MAIN(NoReplaceRenameTest)
#include "tst_noreplacerename.moc"
