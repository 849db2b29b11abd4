// The Trasher on real files: two temporary folders act as two volumes, the Trash of one refuses.

#include "platform/FileMover.h"
#include "platform/Trasher.h"
#include "support/TestMain.h"
#include "support/TrashVolumes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

using testing::readVolumeFile;
using testing::TwoVolumes;
using testing::writeVolumeFile;

// Checks what Trasher reports and what it leaves on disk. The trashing slots plant files, call
// trash() with paths and a list of approved volume roots, and compare the Outcome's lists:
// trashed, fallbackMoved, pending and failed, with restorable holding the moves that can be
// undone. The restoring slots skip that step and hand a pair of original and present place
// straight to Trasher::restore. Fixtures are local to a slot, so the slots depend on no order; the
// process's current directory is the one thing they share, and the slot that changes it sets it
// again at its end.
class TrasherTest : public QObject {
    Q_OBJECT

private slots:
    void emptyListGivesEmptyOutcome()
    {
        TwoVolumes v;
        QCOMPARE(v.trasher().trash({}, {}), Trasher::Outcome());
        // An empty outcome alone would not show a needless call to the Trash, so the call log is
        // checked as well.
        QVERIFY(v.trashCalls.isEmpty());
    }

    void trashedFilesListTheirNewPlace()
    {
        TwoVolumes v;
        const QString a = v.goodFile(QStringLiteral("a/IMG_1.jpg"));
        const QString b = v.goodFile(QStringLiteral("b/IMG_2.jpg"));
        const Trasher::Outcome outcome = v.trasher().trash({a, b}, {});
        QCOMPARE(outcome.trashed, (QStringList{a, b}));
        // The new places are compared in input order, each paired with the path as it was passed
        // in.
        const QList<Trasher::Move> moves{{a, v.goodTrash() + QStringLiteral("/IMG_1.jpg")},
                                         {b, v.goodTrash() + QStringLiteral("/IMG_2.jpg")}};
        QCOMPARE(outcome.restorable, moves);
        QVERIFY(outcome.failed.isEmpty() && outcome.pending.isEmpty() && outcome.fallbackMoved.isEmpty());
    }

    void trashWithoutReportedPlaceIsNotRestorable()
    {
        TwoVolumes v;
        // The Trash takes the file but does not say where it went. The file still counts as
        // trashed, yet there must be no Move for it, as a restore would have no place to start
        // from.
        v.reportLocation = false;
        const QString a = v.goodFile(QStringLiteral("IMG_1.jpg"));
        const Trasher::Outcome outcome = v.trasher().trash({a}, {});
        QCOMPARE(outcome.trashed, QStringList{a});
        QVERIFY(outcome.restorable.isEmpty());
    }

    void clashingNamesInTheFallbackFolder_data()
    {
        QTest::addColumn<QStringList>("files"); // relative to the refusing volume, in input order
        QTest::addColumn<QStringList>("placed"); // their names in the fallback folder
        // The first file keeps its name and counting starts at 2, with the number set before the
        // extension.
        QTest::newRow("same name thrice") << QStringList{"x/IMG_1.jpg", "y/IMG_1.jpg", "z/IMG_1.jpg"}
                                          << QStringList{"IMG_1.jpg", "IMG_1 2.jpg", "IMG_1 3.jpg"};
        QTest::newRow("no extension") << QStringList{"x/notes", "y/notes"} << QStringList{"notes", "notes 2"};
        // Only the last suffix counts as the extension: "a.b.jpg" becomes "a.b 2.jpg", not "a
        // 2.b.jpg".
        QTest::newRow("several dots") << QStringList{"x/a.b.jpg", "y/a.b.jpg"} << QStringList{"a.b.jpg", "a.b 2.jpg"};
        // A leading dot starts no extension, so the number goes at the end; otherwise ".hidden"
        // would turn into " 2.hidden".
        QTest::newRow("leading dot only") << QStringList{"x/.hidden", "y/.hidden"} << QStringList{".hidden", ".hidden 2"};
    }

    void clashingNamesInTheFallbackFolder()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, placed);
        TwoVolumes v;
        QStringList paths;
        // Each file holds its own index, which shows later which source ended under which name. In
        // the first row "y/IMG_1.jpg" holds "1", and "IMG_1 2.jpg" must hold it afterwards.
        for (qsizetype i = 0; i < files.size(); ++i)
            paths << v.badFile(files.at(i), QByteArray::number(i));
        // Approval is given by the volume's root path. Without it these files would wait in
        // pending, since the fallback folder does not exist yet.
        const Trasher::Outcome outcome = v.trasher().trash(paths, {v.bad.path()});
        QCOMPARE(outcome.fallbackMoved.size(), files.size());
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString target = v.badFallback() + u'/' + placed.at(i);
            QCOMPARE(outcome.fallbackMoved.at(i), (Trasher::Move{paths.at(i), target}));
            QCOMPARE(readVolumeFile(target), QByteArray::number(i));
            QVERIFY(!QFile::exists(paths.at(i)));
        }
        // A move into the fallback folder has a known place, so all of them can be undone, in the
        // same order.
        QCOMPARE(outcome.restorable, outcome.fallbackMoved);
        QVERIFY(outcome.trashed.isEmpty() && outcome.pending.isEmpty() && outcome.failed.isEmpty());
    }

    void refusalsWaitForApprovalOfTheirVolume()
    {
        TwoVolumes v;
        // The names run against alphabetical order (c, a, b), so a list that came back sorted
        // would fail the comparison.
        const QString one = v.badFile(QStringLiteral("c/3.jpg"));
        const QString two = v.badFile(QStringLiteral("a/1.jpg"));
        const QString three = v.badFile(QStringLiteral("b/2.jpg"));
        const Trasher::Outcome outcome = v.trasher().trash({one, two, three}, {});
        // The expected display name is the last part of the root path.
        const QString rootName = QFileInfo(v.bad.path()).fileName();
        QCOMPARE(outcome.pending, (QList<Trasher::PendingVolume>{{rootName, v.bad.path(), {one, two, three}}}));
        QVERIFY(outcome.trashed.isEmpty() && outcome.fallbackMoved.isEmpty() && outcome.failed.isEmpty());
        QVERIFY(outcome.restorable.isEmpty());
        for (const QString &path : {one, two, three})
            QVERIFY(QFile::exists(path));
        // Asking must leave no trace: the fallback folder may not be made before the volume is
        // approved.
        QVERIFY(!QFile::exists(v.badFallback()));
    }

    void pendingVolumesKeepTheOrderTheyWereMet()
    {
        TwoVolumes v;
        QTemporaryDir third;
        const QString first = v.badFile(QStringLiteral("1.jpg"));
        const QString other = third.filePath(QStringLiteral("2.jpg"));
        writeVolumeFile(other, "x");
        // This Trasher gets its two functions directly: the first refuses every file, the second
        // maps a path to its volume. The second holds references to third and v, which are
        // declared earlier and so outlive it.
        const Trasher trasher([](const QString &, QString *) { return false; },
                              [&](const QString &path) -> std::optional<Trasher::Volume> {
                                  if (path.startsWith(third.path()))
                                      return Trasher::Volume{third.path(), QStringLiteral("Card")};
                                  return Trasher::Volume{v.bad.path(), QStringLiteral("Disk")};
                              });
        const QString second = v.badFile(QStringLiteral("3.jpg"));
        const Trasher::Outcome outcome = trasher.trash({first, other, second}, {});
        // Disk is met first and Card second; the third path joins Disk's entry instead of opening
        // another. The input 1, 2, 3 thus gives Disk with 1 and 3, then Card with 2.
        QCOMPARE(outcome.pending, (QList<Trasher::PendingVolume>{{"Disk", v.bad.path(), {first, second}},
                                                                 {"Card", third.path(), {other}}}));
    }

    void existingFallbackFolderIsUsedUnasked()
    {
        TwoVolumes v;
        // A fallback folder that is already there stands in for approval: the approved list below
        // is empty and the file is moved all the same.
        QDir().mkpath(v.badFallback());
        const QString path = v.badFile(QStringLiteral("IMG_1.jpg"));
        const Trasher::Outcome outcome = v.trasher().trash({path}, {});
        QCOMPARE(outcome.fallbackMoved, (QList<Trasher::Move>{{path, v.badFallback() + QStringLiteral("/IMG_1.jpg")}}));
        QVERIFY(outcome.pending.isEmpty());
    }

    void plainFileNamedLikeTheFolderIsNoFolder()
    {
        TwoVolumes v;
        writeVolumeFile(v.badFallback(), "not a folder");
        const QString path = v.badFile(QStringLiteral("IMG_1.jpg"));
        // Without approval the plain file must not pass for an existing fallback folder, so the
        // volume is still asked about. The photo stays in place, which lets the second call use
        // the same path.
        const Trasher::Outcome asked = v.trasher().trash({path}, {});
        QCOMPARE(asked.pending.size(), 1);
        QCOMPARE(asked.pending.first().paths, QStringList{path});

        const Trasher::Outcome approved = v.trasher().trash({path}, {v.bad.path()});
        // With approval the move is tried and fails, as a file stands where a folder is needed.
        // The expected text comes from the same errno helper, so it does not depend on the
        // system's wording.
        QCOMPARE(approved.failed, (QList<Trasher::Failure>{{path, FileMover::systemText(ENOTDIR)}}));
        QVERIFY(approved.pending.isEmpty() && approved.fallbackMoved.isEmpty());
        QCOMPARE(readVolumeFile(path), QByteArray("photo"));
        QCOMPARE(readVolumeFile(v.badFallback()), QByteArray("not a folder"));
    }

    void approvedVolumeStillTriesTheTrashFirst()
    {
        TwoVolumes v;
        // The otherwise refusing Trash now accepts. Approval only permits the fallback and must
        // not bypass the Trash, so no fallback folder may appear.
        v.badAccepts = true;
        const QString path = v.badFile(QStringLiteral("IMG_1.jpg"));
        const Trasher::Outcome outcome = v.trasher().trash({path}, {v.bad.path()});
        QCOMPARE(outcome.trashed, QStringList{path});
        QVERIFY(!QFile::exists(v.badFallback()));
    }

    void pathsThatAreNotFilesStay_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("relative path") << "relative";
    }

    void pathsThatAreNotFilesStay()
    {
        QFETCH(QString, kind);
        TwoVolumes v;
        QString path;
        if (kind == u"folder") {
            path = v.good.filePath(QStringLiteral("album"));
            QDir().mkpath(path + QStringLiteral("/inner"));
        } else {
            writeVolumeFile(v.good.filePath(QStringLiteral("IMG_1.jpg")), "photo");
            // From here the relative name does lead to an existing file. The refusal is therefore
            // about the form of the path; a missing file would be left out of the outcome
            // altogether.
            QDir::setCurrent(v.good.path());
            path = QStringLiteral("IMG_1.jpg");
        }
        // The volume is approved, so neither the Trash nor the fallback folder may take such a
        // path.
        const Trasher::Outcome outcome = v.trasher().trash({path}, {v.good.path()});
        QCOMPARE(outcome.failed, (QList<Trasher::Failure>{{path, Trasher::notAFileMessage}}));
        QVERIFY(v.trashCalls.isEmpty());
        QVERIFY(QFileInfo::exists(v.good.filePath(kind == u"folder" ? QStringLiteral("album/inner") : QStringLiteral("IMG_1.jpg"))));
        // Leaves the volume's folder before v is destroyed, so that later slots do not start in a
        // removed directory.
        QDir::setCurrent(QDir::tempPath());
    }

    void missingFileCountsNowhere()
    {
        TwoVolumes v;
        const QString gone = v.good.filePath(QStringLiteral("gone.jpg"));
        // A file that is already gone is neither a success nor a failure: the whole outcome stays
        // empty and the Trash is not called.
        QCOMPARE(v.trasher().trash({gone}, {}), Trasher::Outcome());
        QVERIFY(v.trashCalls.isEmpty());
    }

    void unknownVolumeFails()
    {
        // A folder outside both volumes of the fixture, so no volume is found for the path and the
        // file must stay where it is.
        QTemporaryDir elsewhere;
        const QString path = elsewhere.filePath(QStringLiteral("IMG_1.jpg"));
        writeVolumeFile(path, "photo");
        TwoVolumes v;
        const Trasher::Outcome outcome = v.trasher().trash({path}, {});
        QCOMPARE(outcome.failed, (QList<Trasher::Failure>{{path, Trasher::noVolumeMessage}}));
        QVERIFY(QFile::exists(path));
    }

    void volumeNames_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("name");
        // The label wins when there is one; otherwise the last part of the mount point serves.
        QTest::newRow("label") << "/media/alice/CARD" << "Holiday" << "Holiday";
        QTest::newRow("mount point") << "/media/alice/CARD" << "" << "CARD";
        // "/" has no last part, so the root path itself is the name instead of an empty string.
        QTest::newRow("root") << "/" << "" << "/";
    }

    void volumeNames()
    {
        QFETCH(QString, root);
        QFETCH(QString, label);
        QFETCH(QString, name);
        QCOMPARE(Trasher::volumeName({root, label}), name);
    }

    // ---- The mover ----

    void moverNeverReplaces()
    {
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("a.jpg"));
        const QString to = dir.filePath(QStringLiteral("b.jpg"));
        writeVolumeFile(from, "first");
        writeVolumeFile(to, "second");
        // The mover reports a failure as text. An occupied target gives the EEXIST message, and
        // both files must keep their bytes.
        QCOMPARE(FileMover::moveWithoutReplacing(from, to), FileMover::systemText(EEXIST));
        QCOMPARE(readVolumeFile(from), QByteArray("first"));
        QCOMPARE(readVolumeFile(to), QByteArray("second"));
    }

    // ---- Restoring ----

    void restorePutsTheFileBackMakingFolders()
    {
        QTemporaryDir dir;
        // The name here differs from the original's: the restored file must take its name from the
        // original path, not from the numbered one. This folder is no Trash with "files" and
        // "info", and the restore succeeds without a record.
        const QString location = dir.filePath(QStringLiteral("Korimbel Trash/IMG_1 2.jpg"));
        // Neither "gone" nor "away" exists, so the restore has to make both before it can move the
        // file.
        const QString original = dir.filePath(QStringLiteral("gone/away/IMG_1.jpg"));
        writeVolumeFile(location, "photo");
        const Trasher::Restore result = Trasher::restore({original, location});
        QCOMPARE(result.status, Trasher::RestoreStatus::restored);
        QCOMPARE(readVolumeFile(original), QByteArray("photo"));
        QVERIFY(!QFile::exists(location));
    }

    void restoreNeverTakesAnOccupiedPlace()
    {
        QTemporaryDir dir;
        const QString location = dir.filePath(QStringLiteral("Korimbel Trash/IMG_1.jpg"));
        const QString original = dir.filePath(QStringLiteral("IMG_1.jpg"));
        writeVolumeFile(location, "old");
        writeVolumeFile(original, "new");
        const Trasher::Restore result = Trasher::restore({original, location});
        // An occupied place has a status of its own, apart from gone, and neither the old nor the
        // new file may change.
        QCOMPARE(result.status, Trasher::RestoreStatus::taken);
        QCOMPARE(result.message, Trasher::placeTakenMessage);
        QCOMPARE(readVolumeFile(location), QByteArray("old"));
        QCOMPARE(readVolumeFile(original), QByteArray("new"));
    }

    void restoreOutOfATrashNeedsItsRecord_data()
    {
        QTest::addColumn<QString>("record");   // the Path= value; "-" for no record
        QTest::addColumn<bool>("perVolume");   // in "<root>/.Trash-1000" rather than a home Trash
        QTest::addColumn<bool>("restored");
        // The words in capitals are keys that the test below replaces with a path built from its
        // temporary folder; other values are written to the record as they are.
        QTest::newRow("absolute, percent-encoded") << "ENCODED" << false << true;
        QTest::newRow("relative to the volume") << "RELATIVE" << true << true;
        // Qt 6.4's QFile::moveToTrash writes the path as it is: "%41" there is no "A".
        QTest::newRow("absolute, written unescaped") << "LITERAL" << false << true;
        QTest::newRow("relative, written unescaped") << "LITERAL_RELATIVE" << true << true;
        // A record for another path shows that the trashed file is not the one asked for: the
        // result is gone, and both the file and the record stay.
        QTest::newRow("record names another file") << "/elsewhere/IMG_1.jpg" << false << false;
        QTest::newRow("no record") << "-" << false << false;
    }

    void restoreOutOfATrashNeedsItsRecord()
    {
        QFETCH(QString, record);
        QFETCH(bool, perVolume);
        QFETCH(bool, restored);
        QTemporaryDir dir;
        const QString trash = perVolume ? dir.filePath(QStringLiteral(".Trash-1000")) : dir.filePath(QStringLiteral("Trash"));
        // The name tells the two ways of writing apart. Escaped, it reads
        // "IMG%20100%2541%20%231%25.jpg" and decodes to the original. Unescaped, its "%41" would
        // decode to "A" and match nothing, so the path must also be compared as written.
        const QString name = QStringLiteral("IMG 100%41 #1%.jpg");
        const QString original = dir.filePath(QStringLiteral("my photos/") + name);
        const QString location = trash + QStringLiteral("/files/") + name;
        const QString info = trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
        writeVolumeFile(location, "photo");
        // The info folder is made in every row, so in the "no record" row only the record itself
        // is absent.
        QDir().mkpath(trash + QStringLiteral("/info"));
        if (record != u"-") {
            QString value = record;
            if (record == u"ENCODED")
                value = QString::fromLatin1(QUrl::toPercentEncoding(original, "/"));
            else if (record == u"RELATIVE")
                value = QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("my photos/") + name, "/"));
            else if (record == u"LITERAL")
                value = original;
            else if (record == u"LITERAL_RELATIVE")
                value = QStringLiteral("my photos/") + name;
            writeVolumeFile(info, "[Trash Info]\nPath=" + value.toUtf8() + "\nDeletionDate=2026-12-14T10:00:00\n");
        }
        const Trasher::Restore result = Trasher::restore({original, location});
        QCOMPARE(result.status, restored ? Trasher::RestoreStatus::restored : Trasher::RestoreStatus::gone);
        QCOMPARE(QFile::exists(original), restored);
        QCOMPARE(QFile::exists(location), !restored);
        // The record shares the file's fate: removed after a restore, kept after a refusal.
        // Without a record there is nothing to check.
        if (record != u"-")
            QCOMPARE(QFile::exists(info), !restored);
    }

    void restoreOfAFileNoLongerThereIsGone()
    {
        QTemporaryDir dir;
        // Neither the file nor its Trash folder was ever made; that too must end as gone.
        const Trasher::Restore result =
            Trasher::restore({dir.filePath(QStringLiteral("IMG_1.jpg")), dir.filePath(QStringLiteral("Trash/files/IMG_1.jpg"))});
        QCOMPARE(result.status, Trasher::RestoreStatus::gone);
    }
};

// The test class is defined in a .cpp file, so its moc output has to be included after it for the
// Q_OBJECT code to be built.
KORIMBEL_TEST_GUILESS_MAIN(TrasherTest)
#include "tst_trasher.moc"
