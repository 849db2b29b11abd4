// The review end to end on the stand-in engine: a scan finds an exact copy in each of two
// collections; in one collection's scope, accepting the suggestions and moving the extra copy puts
// it in the desktop Trash of a temporary home, and Restore brings it back. A batch that takes every
// extra copy of the library leaves Restore, which brings the copies back with their ratings.

#include "ReviewRig.h"

#include "standin/PhotoFixtures.h"
#include "standin/StandinProcess.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

using namespace testing;

namespace {

// The review shown over a store of its own that talks to the engine on the port.
struct Review {
    // The order of these members matters. The store is made from the fixture and the view holds a
    // plain pointer to the store, so they are built in this order and destroyed in reverse, the
    // view first.
    StoreFixture fixture;
    std::unique_ptr<LibraryStore> store;
    DuplicateReviewView view;

    explicit Review(quint16 port) : store(makeStore(fixture, port)), view(store.get())
    {
        view.resize(1100, 800);
        view.show();
    }
    // Static because it runs in the initialiser list, before the view exists.
    static std::unique_ptr<LibraryStore> makeStore(StoreFixture &fixture, quint16 port)
    {
        // The port is written before the store is made, so the store finds it in its settings from
        // the start.
        fixture.defaults->setValue(QStringLiteral("enginePort"), port);
        return fixture.makeStore();
    }
};

} // namespace

// Both tests share one engine process and one library, and Qt Test runs them in the order they are
// declared. Each puts back the files it moved to the Trash, so the first leaves two groups for the
// second to find.
class DuplicateStandinTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_home;
    QTemporaryDir m_library;
    QTemporaryDir m_photos;
    // Declared after the directories and so destroyed before them: the engine is gone by the time
    // its library and photos are removed.
    std::unique_ptr<standin::StandinProcess> m_engine;

    // The desktop Trash lies in the data directory that initTestCase sets, with the files under
    // "files" and a record for each under "info".
    QString trashFiles() const { return m_home.filePath(QStringLiteral("data/Trash/files")); }

private slots:
    void initTestCase()
    {
        // Set before the engine starts, as a child process takes over the environment it is
        // started with. The files moved below then land in the temporary home and not in the
        // user's own Trash.
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        // Each folder gets two different pictures and a copy of the first. The numbers 1 to 4 are
        // each used once, so the copies are the only exact pairs: one in Trip and one in Home.
        for (const QString &folder : {QStringLiteral("Trip"), QStringLiteral("Home")}) {
            const QString first = m_photos.filePath(folder + QStringLiteral("/IMG_1.jpg"));
            QVERIFY(fixtures::writePhoto(first, folder == u"Trip" ? 1 : 2));
            QVERIFY(fixtures::writePhoto(m_photos.filePath(folder + QStringLiteral("/IMG_2.jpg")), folder == u"Trip" ? 3 : 4));
            QVERIFY(QFile::copy(first, m_photos.filePath(folder + QStringLiteral("/IMG_1 copy.jpg"))));
        }
        m_engine = std::make_unique<standin::StandinProcess>(m_library.filePath(QStringLiteral("Dupes.korimbel")));
        QVERIFY(m_engine->start());
        // The folders are imported one by one, each into a collection with the folder's name, by
        // which the first test finds "Trip".
        for (const QString &folder : {QStringLiteral("Trip"), QStringLiteral("Home")})
            QCOMPARE(standin::importFolder(*m_engine, m_photos.filePath(folder)).value("state").toString(), QStringLiteral("done"));
    }

    void scanAcceptTrashAndRestore()
    {
        Review review(m_engine->port);
        QVERIFY(QTest::qWaitForWindowExposed(&review.view));
        LibraryStore *store = review.store.get();
        DuplicateReviewView &view = review.view;
        // The review asks for the report as it appears; before any scan it counts nothing.
        QVERIFY(eventually([&] { return store->dupReport().has_value(); }));
        // A report without groups is still a report, so the check is for zero groups and not for
        // an absent value.
        QCOMPARE(store->dupReport()->exactGroups + store->dupReport()->opticalGroups, 0);

        // "Whole Library" from the scope menu.
        view.scopeMenu()->actions().first()->trigger();
        // The report comes before the groups.
        QVERIFY(eventually([&] { return !store->dedupTask() && store->dupGroups().size() == 2; }));
        QCOMPARE(view.content(), DuplicateReviewView::Content::results);
        // The scope key needs the collection's id, and the store has to load the collections
        // before the name can be looked up.
        await(store->reloadCollections());
        std::optional<qint64> trip;
        for (const PhotoCollection &c : store->collections()) {
            if (c.name == u"Trip")
                trip = c.id;
        }
        QVERIFY(trip);
        // With id 1, for example, the key is "c1", which leaves one of the two groups in the
        // model.
        store->showDuplicates(QStringLiteral("c%1").arg(*trip));
        QVERIFY(eventually([&] { return view.resultModel()->groups().size() == 1; }));
        const DupGroup group = view.resultModel()->groups().first();
        QCOMPARE(group.kind, QStringLiteral("exact"));
        QCOMPARE(group.members.size(), 2);

        QPushButton *trash = view.summaryPanel()->trashButton();
        QTest::mouseClick(view.summaryPanel()->acceptButton(), Qt::LeftButton);
        // Accepting the suggestions marks the extra copy, and the button stays disabled until
        // something is marked.
        QVERIFY(eventually([&] { return trash->isEnabled(); }));
        QVERIFY2(trash->text().startsWith(QStringLiteral("Move 1 to Trash \u00B7 ")), qPrintable(trash->text()));
        QString extra;
        // Read again from the model because the group copied above dates from before the
        // suggestions were accepted. Either of the two files may be the extra one, so its path is
        // taken from the mark.
        for (const DupMember &m : view.resultModel()->groups().first().members) {
            if (m.action == u"delete")
                extra = m.path;
        }
        QVERIFY(!extra.isEmpty());

        QTest::mouseClick(trash, Qt::LeftButton);
        // The note appears once the move is over, so the files can be checked right after it
        // without polling.
        QVERIFY(eventually([&] { return view.note().has_value(); }));
        QCOMPARE(view.note(), std::optional<QString>(QStringLiteral("1 moved to the Trash")));
        QVERIFY(!QFile::exists(extra));
        QVERIFY(QFile::exists(trashFiles() + u'/' + QFileInfo(extra).fileName()));
        QVERIFY(QFile::exists(m_home.filePath(QStringLiteral("data/Trash/info/")) + QFileInfo(extra).fileName()
                              + QStringLiteral(".trashinfo")));
        // The trip's group is gone; the other collection's group keeps the summary and its row.
        QVERIFY(eventually([&] { return store->dupGroups().size() == 1 && view.resultModel()->groups().isEmpty(); }));
        QVERIFY(view.noteLabel()->isVisible());
        // The store remembers the moved copy, and this record is what makes the Restore button
        // appear.
        QCOMPARE(store->lastTrashRestore().size(), 1);
        QPushButton *restore = view.summaryPanel()->restoreButton();
        QVERIFY(eventually([&] { return restore->isVisible(); }));
        QCOMPARE(restore->text(), QStringLiteral("Restore 1"));

        QTest::mouseClick(restore, Qt::LeftButton);
        QVERIFY(eventually([&] { return QFile::exists(extra); }));
        QVERIFY(!QFile::exists(trashFiles() + u'/' + QFileInfo(extra).fileName()));
        // The file can be back before the store has cleared its record, so this is polled
        // separately.
        QVERIFY(eventually([&] { return store->lastTrashRestore().isEmpty(); }));
    }

    void aBatchThatEmptiesEveryGroupIsUndoneWhole()
    {
        Review review(m_engine->port);
        QVERIFY(QTest::qWaitForWindowExposed(&review.view));
        LibraryStore *store = review.store.get();
        DuplicateReviewView &view = review.view;
        await(store->startDuplicateScan(std::nullopt));
        // Both conditions are needed: the task may be over before the groups are loaded.
        QVERIFY(eventually([&] { return !store->dedupTask() && store->dupGroups().size() == 2; }));
        // A scan decides nothing.
        QVERIFY(!view.summaryPanel()->trashButton()->isEnabled());

        QTest::mouseClick(view.summaryPanel()->acceptButton(), Qt::LeftButton);
        // No scope is set, so the suggestions cover both groups, with one extra copy in each.
        QVERIFY(eventually([&] { return store->scopedDupDeleteCount() == 2; }));
        QStringList extras;
        for (const DupMember &m : store->scopedDupMembers()) {
            extras.append(m.path);
            // The rating is sent straight to the engine while the copy is still in the library, so
            // it can only be found at the end if Restore brings it back. The status is checked
            // here to keep a refused request apart from a failed restore.
            QCOMPARE(m_engine->send("PUT", QStringLiteral("api/images/%1/decision").arg(m.fileId), {{"decision", "keep"}, {"stars", 3}}).status,
                     200);
        }
        QTest::mouseClick(view.summaryPanel()->trashButton(), Qt::LeftButton);
        QVERIFY(eventually([&] { return view.note().has_value(); }));
        QCOMPARE(view.note(), std::optional<QString>(QStringLiteral("2 moved to the Trash")));
        QVERIFY(eventually([&] { return store->dupGroups().isEmpty() && view.content() == DuplicateReviewView::Content::empty; }));
        QPushButton *restore = view.summaryPanel()->restoreButton();
        // The summary panel stays for the sake of Restore although the view already shows its
        // empty state.
        QVERIFY(eventually([&] { return restore->isVisible(); }));
        QCOMPARE(restore->text(), QStringLiteral("Restore 2"));

        QTest::mouseClick(restore, Qt::LeftButton);
        // The message is the restore's last step.
        QVERIFY(eventually([&] { return store->lastMessage().has_value(); }));
        QCOMPARE(store->lastMessage(), std::optional<QString>(QStringLiteral("Restored 2 photos.")));
        QVERIFY(store->lastTrashRestore().isEmpty());
        for (const QString &path : std::as_const(extras)) {
            QVERIFY(QFile::exists(path));
            bool found = false;
            // The images are asked from the engine itself, so the check does not rest on what the
            // store remembers.
            for (const QJsonValue &image : m_engine->get(QStringLiteral("api/images")).object().value("images").toArray()) {
                if (image["path"].toString() != path)
                    continue;
                found = true;
                QCOMPARE(image["user_decision"].toString(), QStringLiteral("keep"));
                QCOMPARE(image["user_stars"].toInteger(), 3);
            }
            // Without this, a path missing from the list would pass unnoticed, as the comparisons
            // above run only for a match.
            QVERIFY2(found, qPrintable(path));
        }
        // With no groups left and nothing more to restore, the panel has no reason to stay.
        QVERIFY(eventually([&] { return !view.summaryPanel()->isVisible(); }));
    }
};

KORIMBEL_TEST_MAIN(DuplicateStandinTest)
#include "tst_duplicatestandin.moc"
