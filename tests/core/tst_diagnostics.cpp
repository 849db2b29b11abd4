/*
 * Checks a log that opens with two header lines, keeps a limited number of entries, replaces
 * personal names and paths before storing, and moves the last run's file aside. The tests of
 * written output call start() and log(), then flush() or destroy the object, and only then read
 * diagnostics.log back. The tests of the previous log's tail write that file themselves and never
 * call start(). A temporary root holds the log folders, with a new one for each call of
 * freshDir(), so runs do not mix.
 */
#include "core/Diagnostics.h"
#include "support/FileLines.h"
#include "support/TestMain.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using testing::fileLines;

namespace {

// Writes the bytes unchanged, invalid UTF-8 included; the file is closed when the function
// returns, so a reader opened afterwards sees it whole. If it cannot be opened, the running test
// is marked as failed and nothing is written.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A fixed identity keeps the results the same whatever account runs the tests.
const Diagnostics::Identity alice{QStringLiteral("/home/alice"), QStringLiteral("alice")};

} // namespace

class DiagnosticsTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_root;
    QString freshDir()
    {
        static int n = 0;
        // The folder is named but not created, so a log started in it has to make the whole path
        // itself.
        return m_root.filePath(QStringLiteral("logs%1/Korimbel/Logs").arg(++n));
    }

private slots:
    void firstRunWritesTheHeaderAndStampedLines()
    {
        const QString dir = freshDir();
        Diagnostics log(dir, alice);
        log.start(QStringLiteral("0.1.0 (b7)"));
        log.log(QStringLiteral("engine: connected (3 collections)"));
        log.flush();

        QVERIFY(!QFile::exists(dir + QStringLiteral("/diagnostics-previous.log")));
        const QStringList lines = fileLines(dir + QStringLiteral("/diagnostics.log"));
        // Two header lines and the one message.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(QStringLiteral("Korimbel 0.1.0 (b7) \u00B7 ")));
        // The header lines carry no time: the pattern is anchored at both ends, unlike the message
        // below, which begins with hh:mm:ss.
        QVERIFY(QRegularExpression(QStringLiteral("^hardware: \\d+ cores \u00B7 \\d+ GB$")).match(lines[1]).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d engine: connected \\(3 collections\\)$"))
                    .match(lines[2])
                    .hasMatch());
    }

    void secondRunMovesTheFirstAside()
    {
        const QString dir = freshDir();
        {
            Diagnostics first(dir, alice);
            first.start(QStringLiteral("1 (b1)"));
            // No flush here: the end of the scope has to leave this line in the file.
            first.log(QStringLiteral("from the first run"));
        }
        // Taken before the second log starts, because its start() moves this file away.
        const QByteArray firstLog = [&] {
            QFile f(dir + QStringLiteral("/diagnostics.log"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        Diagnostics second(dir, alice);
        second.start(QStringLiteral("1 (b2)"));
        second.log(QStringLiteral("from the second run"));
        second.flush();

        QFile previous(dir + QStringLiteral("/diagnostics-previous.log"));
        QVERIFY(previous.open(QIODevice::ReadOnly));
        QCOMPARE(previous.readAll(), firstLog);
        const QStringList lines = fileLines(dir + QStringLiteral("/diagnostics.log"));
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(QStringLiteral("Korimbel 1 (b2)")));
        QVERIFY(lines[2].endsWith(QStringLiteral(" from the second run")));
        // The first log is far shorter than the tail's limit, so the tail is the whole file.
        QCOMPARE(second.previousLogTail(), std::optional<QString>(QString::fromUtf8(firstLog)));
    }

    void keepsTheLast400Lines()
    {
        const QString dir = freshDir();
        Diagnostics log(dir, alice);
        log.start(QStringLiteral("x"));
        // With the 2 header lines this makes 403 entries, so the three oldest go: both header
        // lines and "message 1".
        for (int i = 1; i <= 401; ++i)
            log.log(QStringLiteral("message %1").arg(i));
        log.flush();

        const QStringList lines = fileLines(dir + QStringLiteral("/diagnostics.log"));
        QCOMPARE(lines.size(), 400);
        QVERIFY(lines.first().endsWith(QStringLiteral(" message 2")));
        QVERIFY(lines.last().endsWith(QStringLiteral(" message 401")));
    }

    void aMessageWithLineBreaksIsOneEntry()
    {
        const QString dir = freshDir();
        Diagnostics log(dir, alice);
        log.start(QStringLiteral("x"));
        for (int i = 0; i < 398; ++i)
            log.log(QStringLiteral("filler"));
        log.log(QStringLiteral("two\nlines"));
        log.flush();
        // 2 header lines + 398 fillers + 1 two-line entry: the oldest entry (the first header line) goes.
        const QStringList lines = fileLines(dir + QStringLiteral("/diagnostics.log"));
        // The limit counts entries, not lines: 400 entries remain and the last of them takes two
        // lines.
        QCOMPARE(lines.size(), 401);
        QVERIFY(lines.first().startsWith(QStringLiteral("hardware: ")));
        // The stamp stands once per entry, so the second line has none.
        QCOMPARE(lines.last(), QStringLiteral("lines"));
    }

    void linesAreScrubbedBeforeStoring()
    {
        const QString dir = freshDir();
        Diagnostics log(dir, alice);
        log.start(QStringLiteral("x"));
        // The text is given unscrubbed: log() does the replacing, not its caller.
        log.log(QStringLiteral("open /home/alice/Pictures/a.jpg"));
        log.flush();
        QVERIFY(fileLines(dir + QStringLiteral("/diagnostics.log")).last().endsWith(QStringLiteral(" open ~/Pictures/a.jpg")));
    }

    void scrubbing_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("scrubbed");
        const QString home = QStringLiteral("/home/alice");
        const QString user = QStringLiteral("alice");
        QTest::newRow("own home") << home << user << "photo /home/alice/Pictures/x.jpg" << "photo ~/Pictures/x.jpg";
        // The own name is replaced wherever it occurs, even inside a longer word.
        QTest::newRow("own name in a word") << home << user << "malice aforethought" << "m<user> aforethought";
        QTest::newRow("other home on Linux") << home << user << "/home/bob/x y" << "/home/<user>/x y";
        QTest::newRow("other home on a Mac") << home << user << "'/Users/bob/Pictures/a.jpg'" << "'/Users/<user>/Pictures/a.jpg'";
        // "Shared" is no person, but whatever follows /Users/ is replaced alike.
        QTest::newRow("shared folder") << home << user << "/Users/Shared/a" << "/Users/<user>/a";
        // A path in running text has no marked end, so the volume's name is taken to stop at the
        // first blank and "Disk" stays.
        QTest::newRow("volume up to a blank") << home << user << "/Volumes/My Disk/x.jpg" << "/Volumes/<volume> Disk/x.jpg";
        QTest::newRow("removable disk") << home << user << "/media/bob/CARD/DCIM" << "/media/<user>/CARD/DCIM";
        QTest::newRow("removable disk under run") << home << user << "/run/media/bob/CARD" << "/run/media/<user>/CARD";
        QTest::newRow("runtime folder") << home << user << "socket /run/user/1000/bus" << "socket /run/user/<uid>/bus";
        // "/root" counts when a slash or the end of the text follows; the next row shows that a
        // longer folder name is left alone.
        QTest::newRow("administrator home") << home << user << "\"/root/x\" and /root" << "\"/<user>/x\" and /<user>";
        QTest::newRow("not the root folder") << home << user << "/rooted/x" << "/rooted/x";
        // Both occurrences of "al" go: loc-al and v-al-ue.
        QTest::newRow("two-letter name") << "/home/al" << "al" << "local value" << "loc<user> v<user>ue";
        // Replacing a single letter would make ordinary text unreadable, here "<user> c<user>t".
        QTest::newRow("one-letter name kept") << "/home/a" << "a" << "a cat" << "a cat";
        // The home folder is replaced before the name. The other way round, "/root/lib" would
        // become "/<user>/lib" and the home would no longer be found.
        QTest::newRow("root account") << "/root" << "root" << "/root/lib and rooted" << "~/lib and <user>ed";
        // With "/" taken as a home, the slashes of an ordinary path would be replaced.
        QTest::newRow("home of slash ignored") << "/" << "daemon" << "/var/lib/x" << "/var/lib/x";
        QTest::newRow("nothing personal") << home << user << "engine: connected (3 collections)" << "engine: connected (3 collections)";
    }

    void scrubbing()
    {
        QFETCH(QString, home);
        QFETCH(QString, user);
        QFETCH(QString, text);
        QFETCH(QString, scrubbed);
        QCOMPARE(Diagnostics::scrub(text, Diagnostics::Identity{home, user}), scrubbed);
    }

    void previousLogTail_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("expected");

        QTest::newRow("small") << QByteArray("a\nb\n") << true << "a\nb\n";
        QTest::newRow("empty") << QByteArray() << false << QString();
        // These bytes are not valid UTF-8 and no cut explains them, so the whole log counts as
        // absent.
        QTest::newRow("not utf-8") << QByteArray("ab\xff\xfe") << false << QString();

        // 40000 bytes: a cut at the last 32768 bytes.
        const QByteArray ascii = QByteArray(40000 - 5, 'x') + "tail\n";
        // Of the 40000 bytes the last 32768 remain: 32763 times x, then "tail" and its line break.
        QTest::newRow("long ascii") << ascii << true << QString::fromUtf8(ascii.right(32768));

        // The cut falls in the middle of a three-byte character: the broken rest is dropped, the tail kept.
        const QByteArray euro("\xe2\x82\xac"); // U+20AC
        // 7231 + 3 + 32766 = 40000 bytes. The tail begins at byte 7232, one past the start of the
        // three-byte character, so it opens with two stray bytes, which are dropped, and 32766
        // times z remains.
        QByteArray cutInside = QByteArray(40000 - 32768 - 1, 'y') + euro + QByteArray(32768 - 2, 'z');
        QCOMPARE(cutInside.size(), 40000);
        QTest::newRow("cut inside a character") << cutInside << true << QString(32768 - 2, u'z');
    }

    void previousLogTail()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, present);
        QFETCH(QString, expected);
        const QString dir = freshDir();
        QVERIFY(QDir().mkpath(dir));
        writeFile(dir + QStringLiteral("/diagnostics-previous.log"), content);
        // start() is not called, as it would move logs about and could replace the file just
        // written.
        Diagnostics log(dir, alice);
        const std::optional<QString> tail = log.previousLogTail();
        QCOMPARE(tail.has_value(), present);
        if (present)
            QCOMPARE(*tail, expected);
    }

    void missingPreviousLogIsAbsent()
    {
        Diagnostics log(freshDir(), alice);
        QVERIFY(!log.previousLogTail());
    }

    void defaultFolderFollowsXdgStateHome()
    {
        // The variable belongs to the whole process, so its value is kept and put back for the
        // tests that follow.
        const QByteArray saved = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", "/tmp/state-here");
        QCOMPARE(Diagnostics::defaultDirectory(), QStringLiteral("/tmp/state-here/Korimbel/Logs"));
        // The XDG rules have relative paths ignored, so this counts as unset.
        qputenv("XDG_STATE_HOME", "relative/ignored");
        QCOMPARE(Diagnostics::defaultDirectory(), QDir::homePath() + QStringLiteral("/.local/state/Korimbel/Logs"));
        qunsetenv("XDG_STATE_HOME");
        QCOMPARE(Diagnostics::defaultDirectory(), QDir::homePath() + QStringLiteral("/.local/state/Korimbel/Logs"));
        // A null array means the variable was not set at all; one that was set but empty is put
        // back as empty.
        if (!saved.isNull())
            qputenv("XDG_STATE_HOME", saved);
    }

    void logCallsFromManyThreadsAllArrive()
    {
        const QString dir = freshDir();
        Diagnostics log(dir, alice);
        log.start(QStringLiteral("x"));
        QList<QThread *> threads;
        // The loop variable is captured by value, as it changes while the threads run; the log is
        // shared by reference and must outlive them.
        for (int t = 0; t < 4; ++t)
            threads.append(QThread::create([&log, t] {
                for (int i = 0; i < 50; ++i)
                    log.log(QStringLiteral("t%1 %2").arg(t).arg(i));
            }));
        for (QThread *thread : threads)
            thread->start();
        // Waiting first means every log() call has returned before the flush, and a QThread must
        // not be deleted while it runs.
        for (QThread *thread : threads) {
            thread->wait();
            delete thread;
        }
        log.flush();
        // 202 entries stay under the limit of 400, so a missing line is a lost call and not a
        // dropped old entry.
        QCOMPARE(fileLines(dir + QStringLiteral("/diagnostics.log")).size(), 2 + 200);
    }
};

KORIMBEL_TEST_GUILESS_MAIN(DiagnosticsTest)
#include "tst_diagnostics.moc"
