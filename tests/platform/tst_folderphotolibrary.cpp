// The folder-backed photo library on a temporary folder: which files are assets, their ids, the
// consent asked once, albums kept in their file, deletions through a stand-in Trash.

#include "core/Defaults.h"
#include "platform/FolderPhotoLibrary.h"
#include "platform/Trasher.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using testing::await;

namespace {

// Creates the parent folders as well. A failing QVERIFY here returns from this helper alone: the
// failure is recorded, but the calling test goes on.
void touch(const QString &path, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Everything a library needs, with counters for the prompts and preset answers to them. The
// members initialise in order, and dir has to come first because root and defaults are built from
// it. The callbacks hold this rig's address, so a library must not outlive it and the rig must
// stay where it is.
struct LibraryRig {
    QTemporaryDir dir;
    QString root = dir.filePath("Pictures");
    Defaults defaults{dir.filePath("settings.ini")};
    int consents = 0;
    bool consentAnswer = true;
    int deletePrompts = 0;
    bool deleteAnswer = true;
    QStringList trashed;
    std::shared_ptr<Trasher> trasher = std::make_shared<Trasher>(
        [this](const QString &path, QString *) {
            // Stands in for the Trash: notes the path and deletes the file, so tests can check
            // both the request and its effect without touching the user's Trash.
            trashed.append(path);
            return QFile::remove(path);
        },
        [](const QString &) { return Trasher::Volume{QStringLiteral("/"), QString()}; });

    LibraryRig() { QDir().mkpath(root); }

    // Each call builds a new library on the same folder, album file and settings, so a second call
    // acts like a restart of the application. The root is read at the call, which lets a test
    // change it beforehand.
    std::unique_ptr<FolderPhotoLibrary> library()
    {
        return std::make_unique<FolderPhotoLibrary>(
            root, dir.filePath("albums.json"), defaults,
            [this](QString) -> QCoro::Task<bool> {
                // The answer is read when the question is asked, so a test may set it after the
                // library exists.
                ++consents;
                co_return consentAnswer;
            },
            [this](int) -> QCoro::Task<bool> {
                ++deletePrompts;
                co_return deleteAnswer;
            },
            trasher);
    }
};

} // namespace

class FolderPhotoLibraryTest : public QObject {
    Q_OBJECT

private slots:
    // Extensions count in any case, while hidden files, files in hidden folders, videos and text
    // are left out. A link is listed if it leads to a file inside the root, and dropped if it
    // leads outside.
    void assetsAreTheImagesBelowTheRoot()
    {
        LibraryRig rig;
        QTemporaryDir outside;
        touch(rig.root + "/b.jpg");
        touch(rig.root + "/2023/trip/a.JPG");
        touch(rig.root + "/2023/raw.dng");
        touch(rig.root + "/2023/clip.mov");
        touch(rig.root + "/notes.txt");
        touch(rig.root + "/.hidden.jpg");
        touch(rig.root + "/.cache/c.jpg");
        touch(outside.filePath("elsewhere.jpg"));
        QFile::link(outside.filePath("elsewhere.jpg"), rig.root + "/link-out.jpg");
        QFile::link(rig.root + "/b.jpg", rig.root + "/link-in.jpg");
        QCOMPARE(FolderPhotoLibrary::scan(rig.root),
                 (QStringList{"2023/raw.dng", "2023/trip/a.JPG", "b.jpg", "link-in.jpg"}));
        auto library = rig.library();
        QCOMPARE(await(library->fetchAllImageAssets()), FolderPhotoLibrary::scan(rig.root));
        // The result comes in scan order, not in the order asked. An id that climbs out and back
        // in is dropped too, although it reaches an existing photo: an asset has one id.
        QCOMPARE(await(library->fetchAssets({"b.jpg", "missing.jpg", "2023/raw.dng", "../Pictures/b.jpg"})),
                 (QStringList{"2023/raw.dng", "b.jpg"}));
        QCOMPARE(await(library->resources("2023/trip/a.JPG")),
                 (QList<PhotoLibrary::Resource>{{PhotoLibrary::Resource::Type::photo, "a.JPG"}}));
        QVERIFY(await(library->resources("../x")).isEmpty());
    }

    void idsLeavingTheRootNameNothing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("parent") << "../x";
        QTest::newRow("nested parent") << "a/../../x";
        // An absolute path must not replace the root when the two are joined.
        QTest::newRow("absolute") << "/etc/passwd";
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        // This one has a harmless name inside the root; only resolving the link shows that it
        // leads elsewhere.
        QTest::newRow("link out") << "link-out.jpg";
    }
    void idsLeavingTheRootNameNothing()
    {
        QFETCH(QString, id);
        LibraryRig rig;
        QTemporaryDir outside;
        touch(outside.filePath("x"));
        QFile::link(outside.filePath("x"), rig.root + "/link-out.jpg");
        QVERIFY(!FolderPhotoLibrary::filePath(rig.root, id));
        // A deletion of it asks nothing and moves nothing.
        auto library = rig.library();
        // Such ids are dropped before the question, so the user is not asked to confirm a deletion
        // of nothing.
        await(library->deleteAssets({id}));
        QCOMPARE(rig.deletePrompts, 0);
        QVERIFY(rig.trashed.isEmpty());
        QVERIFY(QFile::exists(outside.filePath("x")));
    }

    // The library's own files, however the path reaches them, and nothing outside it; no access
    // is needed to tell.
    void originalsAreTheFilesBelowTheRoot()
    {
        LibraryRig rig;
        // With consent set to be refused, the positive answers below show that isOriginal() does
        // not depend on access.
        rig.consentAnswer = false;
        QTemporaryDir outside;
        touch(rig.root + "/2024/a.jpg");
        touch(outside.filePath("copy.jpg"));
        // A plain comparison of path beginnings would take "Pictures copy" for part of "Pictures";
        // the match has to end at a folder boundary.
        touch(rig.dir.filePath("Pictures copy/a.jpg")); // shares the root's name as a prefix
        QVERIFY(QFile::link(rig.root, outside.filePath("via-link")));
        const std::unique_ptr<FolderPhotoLibrary> library = rig.library();
        QVERIFY(library->isOriginal(rig.root + "/2024/a.jpg"));
        QVERIFY(library->isOriginal(rig.root + "/2024/../2024/a.jpg"));
        // Reached through a link from outside, the file is still the library's own, so paths are
        // compared after links are resolved.
        QVERIFY(library->isOriginal(outside.filePath("via-link/2024/a.jpg")));
        // A file that no longer exists still counts, going by where it would be.
        QVERIFY(library->isOriginal(rig.root + "/2024/gone.jpg"));
        QVERIFY(!library->isOriginal(outside.filePath("copy.jpg")));
        QVERIFY(!library->isOriginal(rig.dir.filePath("Pictures copy/a.jpg")));
        // The root is the folder that holds the originals and not itself one of them.
        QVERIFY(!library->isOriginal(rig.root));
        QVERIFY(!library->isOriginal(QString()));
        QCOMPARE(rig.consents, 0);
    }

    void consentIsAskedOnceAndKept_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("allowed") << true;
        QTest::newRow("declined") << false;
    }
    void consentIsAskedOnceAndKept()
    {
        QFETCH(bool, answer);
        LibraryRig rig;
        rig.consentAnswer = answer;
        // Two separate libraries ask in turn. The second gets its answer from the shared settings,
        // so the count stays at 1, and a refusal is kept just like a consent.
        QCOMPARE(await(rig.library()->requestAccess()), answer);
        QCOMPARE(await(rig.library()->requestAccess()), answer);
        QCOMPARE(rig.consents, 1);
        QCOMPARE(rig.defaults.stringValue("photoLibraryAccess"), answer ? QStringLiteral("authorized") : QStringLiteral("denied"));
    }

    void missingRootHasNoAccess()
    {
        LibraryRig rig;
        rig.root = rig.dir.filePath("nowhere");
        // Consent is stored beforehand, so the absent folder is the one reason left for the
        // refusal. Nor is the user asked about a folder that is not there.
        rig.defaults.setValue("photoLibraryAccess", "authorized");
        QVERIFY(!await(rig.library()->requestAccess()));
        QCOMPARE(rig.consents, 0);
        QVERIFY(FolderPhotoLibrary::scan(rig.root).isEmpty());
    }

    void albumsSurviveARestart()
    {
        LibraryRig rig;
        touch(rig.root + "/a.jpg");
        touch(rig.root + "/b.jpg");
        // Declared outside the block because the id must still name the album after the first
        // library is gone.
        QString id;
        {
            auto library = rig.library();
            QVERIFY(!await(library->findAlbum("Korimbel \u2013 To Delete")));
            id = await(library->createAlbum("Korimbel \u2013 To Delete"));
            QVERIFY(!id.isEmpty());
            // The id outside the root and the repeated one are dropped, leaving a.jpg once; the
            // next call appends to the album instead of replacing it.
            await(library->addToAlbum(id, {"a.jpg", "../x", "a.jpg"}));
            await(library->addToAlbum(id, {"b.jpg"}));
        }
        // The first library has been destroyed by now, so the album can only come from what was
        // written to disk.
        auto again = rig.library();
        QCOMPARE(await(again->findAlbum("Korimbel \u2013 To Delete")), std::optional<QString>(id));
        QCOMPARE(again->albumAssets(id), (QStringList{"a.jpg", "b.jpg"}));
    }

    void deletionAsksThenTrashes_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("declined") << false;
    }
    void deletionAsksThenTrashes()
    {
        QFETCH(bool, confirm);
        LibraryRig rig;
        touch(rig.root + "/a.jpg");
        touch(rig.root + "/sub/b.jpg");
        rig.deleteAnswer = confirm;
        auto library = rig.library();
        // Declining is reported as a PhotoLibraryError with a fixed text, which lets a caller tell
        // it from success. Here "no exception" stands for a deletion that went through.
        const QString failure = testing::failureOf<PhotoLibraryError>(library->deleteAssets({"a.jpg", "sub/b.jpg"}));
        // Two files lead to one question, and the answer holds for both: either both are trashed
        // or both stay.
        QCOMPARE(rig.deletePrompts, 1);
        QCOMPARE(failure, confirm ? QStringLiteral("no exception") : FolderPhotoLibrary::declinedDeletion);
        QCOMPARE(QFile::exists(rig.root + "/a.jpg"), !confirm);
        QCOMPARE(QFile::exists(rig.root + "/sub/b.jpg"), !confirm);
        QCOMPARE(rig.trashed.size(), confirm ? 2 : 0);
    }

    void resourcesAreTheFilesThemselves()
    {
        LibraryRig rig;
        touch(rig.root + "/a.jpg", "original");
        QTemporaryDir outside;
        touch(outside.filePath("x.jpg"), "secret");
        QFile::link(outside.filePath("x.jpg"), rig.root + "/link-out.jpg");
        auto library = rig.library();
        // The same resource is passed with each id below. It names an existing file, so the null
        // results show that the id decides what is opened.
        const PhotoLibrary::Resource resource{PhotoLibrary::Resource::Type::photo, "a.jpg"};
        std::unique_ptr<QIODevice> bytes = library->openResource("a.jpg", resource);
        QVERIFY(bytes);
        QCOMPARE(bytes->readAll(), QByteArray("original"));
        // Originals are handed out for reading only, so a caller cannot change a photo through the
        // device.
        QVERIFY(!bytes->isWritable());
        for (const QString &outsider : {QStringLiteral("../x.jpg"), QStringLiteral("link-out.jpg"), QStringLiteral("missing.jpg")})
            QVERIFY(!library->openResource(outsider, resource));
    }
};

KORIMBEL_TEST_MAIN(FolderPhotoLibraryTest)
#include "tst_folderphotolibrary.moc"
