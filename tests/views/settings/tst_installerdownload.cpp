// Downloading the installer: only a verified .deb takes its name in the Downloads folder and is
// opened; every failure leaves the folder as it was.

#include "InstallerFixture.h"

#include "support/Await.h"
#include "support/TestMain.h"
#include "views/settings/InstallerDownload.h"

#include <QFile>
#include <QtTest>

using testing::await;
using testing::InstallerFixture;

namespace {

// Gives empty bytes both for an empty file and for one that cannot be opened. Compared with known
// content, a missing file therefore fails the test.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // In a helper QVERIFY marks the test as failed but returns only from the helper, so the
    // calling test runs on. The bytes are on disk once the function returns, as QFile closes
    // itself when destroyed.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class InstallerDownloadTest : public QObject {
    Q_OBJECT

public slots:
    // Stands in for the desktop and records each file URL. It is called by name, so it has to be a
    // slot, and a public one: Qt Test runs the private slots as tests.
    void openFile(const QUrl &url) { testing::openedFiles.append(url); }

private slots:
    // From here on opening a file: URL calls openFile instead of starting a program on the machine
    // that runs the tests.
    void initTestCase() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFile"); }
    // Qt keeps a pointer to this object as the handler, so it is removed before the object goes
    // away.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void fileNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name"); // empty: refused
        QTest::newRow("plain") << "https://x.test/r/Korimbel_0.2.0_amd64.deb" << "Korimbel_0.2.0_amd64.deb";
        // The name is percent-decoded before use, which is why the encoded rows further down
        // matter.
        QTest::newRow("decoded") << "https://x.test/r/Korimbel%20Setup.deb" << "Korimbel Setup.deb";
        QTest::newRow("query ignored") << "https://x.test/r/k.deb?token=1" << "k.deb";
        QTest::newRow("no path") << "https://x.test" << "";
        QTest::newRow("only /") << "https://x.test/" << "";
        QTest::newRow("not a deb") << "https://x.test/r/korimbel.sh" << "";
        QTest::newRow("tarball") << "https://x.test/r/korimbel.tar.gz" << "";
        // Decoded, this would hold slashes and lead out of the Downloads folder, so it is refused
        // rather than shortened to its last part.
        QTest::newRow("encoded slash") << "https://x.test/r/..%2F..%2Fevil.deb" << "";
        QTest::newRow("encoded NUL") << "https://x.test/r/a%00.deb" << "";
        QTest::newRow("hidden") << "https://x.test/r/.k.deb" << "";
        QTest::newRow("only the extension") << "https://x.test/r/.deb" << "";
        QTest::newRow("dot dot") << "https://x.test/r/.." << "";
        // 251 letters and ".deb" make 255 bytes, the longest file name common Linux file systems
        // take. One letter more is refused.
        QTest::newRow("255 bytes") << "https://x.test/r/" + QString(251, u'a') + ".deb" << QString(251, u'a') + ".deb";
        QTest::newRow("256 bytes") << "https://x.test/r/" + QString(252, u'a') + ".deb" << "";
        // Only 134 characters, but U+00E9 takes two bytes in UTF-8, so the name needs 260. The
        // limit counts bytes, not characters.
        QTest::newRow("256 bytes of UTF-8") << "https://x.test/r/" + QString(126, QChar(0xE9)) + "abcd.deb" << "";
    }

    void fileNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        const std::optional<QString> got = InstallerDownload::fileName(QUrl(url));
        // A refusal comes back as an empty optional and is compared as an empty name.
        QCOMPARE(got.value_or(QString()), name);
    }

    // Plain http is accepted only from this machine itself, by address or as localhost. Other
    // schemes are refused even when they point to a local file.
    void sources_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://updates.example.test/k.deb" << true;
        QTest::newRow("http elsewhere") << "http://updates.example.test/k.deb" << false;
        QTest::newRow("http loopback") << "http://127.0.0.1:8000/k.deb" << true;
        QTest::newRow("http localhost") << "http://localhost:8000/k.deb" << true;
        QTest::newRow("http IPv6 loopback") << "http://[::1]:8000/k.deb" << true;
        QTest::newRow("file") << "file:///tmp/k.deb" << false;
        QTest::newRow("ftp") << "ftp://x.test/k.deb" << false;
    }

    void sources()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(InstallerDownload::isAllowedSource(QUrl(url)), allowed);
    }

    void aVerifiedDownloadIsSavedAndOpened()
    {
        InstallerFixture f;
        const std::optional<QUrl> saved = await(downloadInstaller(f.release()));
        QVERIFY(saved);
        QCOMPARE(saved->toLocalFile(), f.savedFile());
        QCOMPARE(readAll(f.savedFile()), f.installer);
        // Lists the whole folder, so a leftover partial file would show up as a second entry.
        QCOMPARE(f.downloadsEntries(), QStringList{QStringLiteral("Korimbel_0.2.0_amd64.deb")}); // no temporary left
        QCOMPARE(testing::openedFiles, QList<QUrl>{*saved});
        // Never executable.
        const QFileDevice::Permissions permissions = QFile::permissions(f.savedFile());
        QVERIFY(!(permissions & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther)));
    }

    void anEarlierFileIsReplaced()
    {
        InstallerFixture f;
        writeFile(f.savedFile(), "old installer");
        const std::optional<QUrl> saved = await(downloadInstaller(f.release()));
        QVERIFY(saved);
        QCOMPARE(readAll(f.savedFile()), f.installer);
        // Still one entry: the new file takes the old one's place instead of being saved beside it
        // under another name.
        QCOMPARE(f.downloadsEntries().size(), 1);
        QCOMPARE(testing::openedFiles.size(), 1);
    }

    // Every failure: nothing opened, no file left, an earlier file of the name untouched.
    void failures_data()
    {
        // The number selects the case in failures(), so the two lists have to be changed together.
        QTest::addColumn<int>("kind");
        QTest::newRow("404") << 0;
        QTest::newRow("203") << 1;
        QTest::newRow("wrong digest") << 2;
        QTest::newRow("no digest") << 3;
        QTest::newRow("connection dropped") << 4;
        QTest::newRow("not a deb") << 5;
        QTest::newRow("no path") << 6;
        QTest::newRow("cut short") << 7;
        QTest::newRow("redirected to a missing file") << 8;
    }

    void failures()
    {
        QFETCH(int, kind);
        InstallerFixture f;
        // Put there before each download, so the checks after it can tell an untouched file from
        // one that was replaced or removed.
        writeFile(f.savedFile(), "old installer");
        AppRelease release = f.release();
        switch (kind) {
        case 0:
            f.server.on("GET", f.path, FakeResponse::raw("missing", 404, "text/plain"));
            break;
        case 1:
            // The bytes and the digest are right here. The status alone, a success code other than
            // 200, must make it fail.
            f.server.on("GET", f.path, FakeResponse::raw(f.installer, 203, "application/octet-stream"));
            break;
        case 2:
            // The server sends the right file and only the expected digest differs, so this fails
            // at the comparison after the download.
            release.sha256 = InstallerFixture::sha256("something else");
            break;
        case 3:
            release.sha256.reset();
            break;
        case 4:
            f.server.on("GET", f.path, FakeResponse::dropped());
            break;
        case 5:
            // The file exists on the server with the right bytes, so it can only be the name,
            // which does not end in .deb, that is refused.
            f.server.on("GET", QStringLiteral("releases/korimbel.run"), FakeResponse::raw(f.installer));
            release.url = f.server.baseURL().resolved(QUrl(QStringLiteral("releases/korimbel.run")));
            break;
        case 6:
            release.url = f.server.baseURL();
            break;
        case 7:
            // The answer itself completes normally with the first 1000 bytes, so the missing rest
            // has to be noticed from the content.
            f.server.on("GET", f.path, FakeResponse::raw(f.installer.left(1000)));
            break;
        case 8:
            // Nothing is registered for the target of the redirect, so following it ends at a
            // missing file.
            f.server.on("GET", f.path, FakeResponse::redirect(f.server.baseURL().resolved(QUrl(QStringLiteral("gone.deb")))));
            break;
        }
        const std::optional<QUrl> saved = await(downloadInstaller(release));
        QVERIFY(!saved);
        QVERIFY(testing::openedFiles.isEmpty());
        QCOMPARE(f.downloadsEntries(), QStringList{QStringLiteral("Korimbel_0.2.0_amd64.deb")});
        QCOMPARE(readAll(f.savedFile()), QByteArray("old installer"));
        // These three can be decided from the release alone: a wrong file type, no file name, no
        // digest. The server must not see a single request.
        if (kind == 5 || kind == 6 || kind == 3)
            QCOMPARE(f.server.requests().size(), 0); // refused before asking
    }

    void aFolderOfThatNameIsLeftAlone()
    {
        InstallerFixture f;
        QVERIFY(QDir().mkpath(f.savedFile()));
        // Something inside the folder, so that removing it to make room for the installer would be
        // noticed.
        writeFile(f.savedFile() + QStringLiteral("/inside"), "kept");
        QVERIFY(!await(downloadInstaller(f.release())));
        QVERIFY(QFileInfo(f.savedFile()).isDir());
        QCOMPARE(readAll(f.savedFile() + QStringLiteral("/inside")), QByteArray("kept"));
        QCOMPARE(f.downloadsEntries().size(), 1);
        QVERIFY(testing::openedFiles.isEmpty());
    }

    void aLinkOfThatNameIsLeftAlone()
    {
        InstallerFixture f;
        const QString target = f.home.filePath(QStringLiteral("target"));
        writeFile(target, "elsewhere");
        // Two wrong outcomes are possible with a link: replacing it, or writing through it into
        // its target. The checks below cover one each.
        QVERIFY(QFile::link(target, f.savedFile()));
        QVERIFY(!await(downloadInstaller(f.release())));
        QVERIFY(QFileInfo(f.savedFile()).isSymLink());
        QCOMPARE(readAll(target), QByteArray("elsewhere"));
    }

    void withoutADownloadsFolderTheTemporaryFolderServes()
    {
        // Builds the fixture without a Downloads folder. The last check makes sure the download
        // does not create one.
        InstallerFixture f(false);
        const QString temp = f.home.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(temp));
        // Qt takes the temporary folder from TMPDIR on Unix, so it is pointed at a folder inside
        // the fixture's home and the old value kept for later.
        const QByteArray savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp));
        const std::optional<QUrl> saved = await(downloadInstaller(f.release()));
        // Put back before the checks, because a failing QVERIFY leaves the function at once and
        // the tests after it would inherit the changed folder.
        qputenv("TMPDIR", savedTemp);
        // qgetenv gives the same for an unset variable as for an empty one, and the line above
        // would leave it set but empty, so it is removed.
        if (savedTemp.isEmpty())
            qunsetenv("TMPDIR");
        QVERIFY(saved);
        QCOMPARE(saved->toLocalFile(), temp + QStringLiteral("/Korimbel_0.2.0_amd64.deb"));
        QVERIFY(!QFileInfo::exists(f.downloads()));
    }
};

KORIMBEL_TEST_MAIN(InstallerDownloadTest)
#include "tst_installerdownload.moc"
