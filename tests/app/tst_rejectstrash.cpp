// Moving the scope's rejected photos to the Trash from the detail column: the button, the
// confirmation, the run over two temporary volumes, and the notice under the photos.

#include "ShellFixture.h"
#include "store/PhotoCatalog.h"
#include "support/Await.h"
#include "support/FakeEngine.h"
#include "support/TestMain.h"
#include "support/TrashVolumes.h"

#include "app/ContentView.h"
#include "app/DetailColumn.h"
#include "app/MessageLine.h"
#include "app/RejectsTrash.h"
#include "engine/WireCoding.h"

#include <QDir>
#include <QPushButton>
#include <QToolButton>

using namespace testing;

namespace {

// Drives the move of rejected photos to the Trash with real files on two temporary volumes and a
// fake engine answering over HTTP. init() wires a Trasher for those volumes into the store and
// points the store's engine port at the fake. A test then puts photos and stats straight into the
// store and starts a run, through the detail column's confirmation or by awaiting
// RejectsTrash::run(). The results are read back from three places: the files on disk, the ids the
// engine was sent, and the notice in the ContentView's banner. The notice wording is also checked
// alone, on hand-made outcomes.
ImageItem rejectedPhoto(qint64 id, const QString &path)
{
    ImageItem item = photo(id, path);
    item.userDecision = QStringLiteral("delete");
    return item;
}

// Only the reject count varies; the other numbers are filler that no test reads back.
QJsonObject trashStatsReply(int rejects)
{
    return QJsonObject{{"total", 10}, {"survivors", 5}, {"kept", 2}, {"rejects", rejects}, {"ai_rejects", 0}};
}

// Flattens the ids of all recorded delete requests in the order they arrived, so a check on the
// result holds whether the run sends its ids in one request or in several.
QList<qint64> trashedIDs(const FakeEngine &engine)
{
    QList<qint64> ids;
    for (const RecordedRequest &request : engine.requestsTo("POST", QStringLiteral("api/images/delete")))
        for (const QJsonValue &id : request.json().value("ids").toArray())
            ids.append(id.toInteger());
    return ids;
}

// A batch outcome: what the Trasher did, and the photo library originals it was not given.
TrashOutcome batch(const Trasher::Outcome &moved, const QStringList &originalsLeft = {})
{
    // The cast assigns just the Trasher::Outcome base of the TrashOutcome; the list of originals
    // belongs to the derived type and is filled in separately.
    TrashOutcome outcome;
    static_cast<Trasher::Outcome &>(outcome) = moved;
    outcome.originalsLeft = originalsLeft;
    return outcome;
}

} // namespace

// The store, the connection and the defaults come from ShellFixture. Qt Test calls init() and
// cleanup() around each test function and each data row, so no test sees another's files, requests
// or stats.
class RejectsTrashTest : public QObject, private ShellFixture {
    Q_OBJECT
private:
    // Owns both volumes: a good one whose Trash works and a bad one whose files are held back. It
    // has to outlive the store, whose Trasher is made from it.
    std::unique_ptr<TwoVolumes> m_volumes;
    std::unique_ptr<FakeEngine> m_engine;

private slots:
    // The order matters: the Trasher is made from the volumes, the store takes the Trasher while
    // it is being opened, and the engine's port can be written to the defaults only when both the
    // engine and the fixture exist.
    void init()
    {
        m_volumes = std::make_unique<TwoVolumes>();
        auto trasher = std::make_shared<const Trasher>(m_volumes->trasher());
        openShell([trasher](LibraryStore::Services &s) { s.trasher = trasher; });
        m_engine = std::make_unique<FakeEngine>();
        // The reply says one deleted however many ids were sent, so tests check the recorded
        // requests through trashedIDs() and not this number.
        m_engine->on("POST", QStringLiteral("api/images/delete"), FakeResponse::json(QJsonObject{{"deleted", 1}}));
        // Stats fetched from the engine always say no rejects. A test that sets a count of 4 by
        // hand and later reads 0 therefore knows that the run asked for the stats again.
        m_engine->on("GET", QStringLiteral("api/stats"), FakeResponse::json(trashStatsReply(0)));
        m_fixture->defaults->setValue(QStringLiteral("enginePort"), m_engine->port());
        StoreFixture::answerEmptyLists(*m_engine);
    }

    // Takes things down in the reverse order of init(): the shell closes while the engine and the
    // volumes it uses are still there. Qt Test calls this after a failed test too.
    void cleanup()
    {
        closeShell();
        m_engine.reset();
        m_volumes.reset();
    }

    // The braces of an outcome hold, in order, the files moved to the Trash, those moved to a
    // fallback folder, those held back per volume, the failures, and a fifth list that is empty in
    // all rows. The originals left in place are the second argument of batch().
    void noticeText_data()
    {
        QTest::addColumn<TrashOutcome>("outcome");
        QTest::addColumn<bool>("everyPage");
        QTest::addColumn<QString>("notice");
        QTest::newRow("all moved") << batch({{"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}, {}, {}, {}, {}}) << true
                                   << QStringLiteral("Moved 3 to Trash.");
        QTest::newRow("nothing marked") << batch({}) << true << QStringLiteral("Moved 0 to Trash.");
        // One file in the Trash and one in the fallback folder add up to "Moved 2"; the notice
        // doesn't tell them apart.
        QTest::newRow("fallback counts as moved")
            << batch({{"/p/a.jpg"}, {{"/v/b.jpg", "/v/Korimbel Trash/b.jpg"}}, {}, {}, {}}) << true
            << QStringLiteral("Moved 2 to Trash.");
        // The held-back count is of files, not volumes: one volume with two files gives 2, and the
        // volume is named once.
        QTest::newRow("held back")
            << batch({{"/p/a.jpg"}, {}, {{"USB", "/media/usb", {"/media/usb/b.jpg", "/media/usb/c.jpg"}}}, {}, {}})
            << true << QStringLiteral("Moved 1 to Trash; 2 held back (no usable Trash on USB).");
        // A failure is named by its file name without the folder, followed by its reason. With
        // nothing moved the notice still opens with the zero count.
        QTest::newRow("failures named")
            << batch({{}, {}, {}, {{"/p/a.jpg", "Permission denied"}, {"/p/b", "not a file"}}, {}}) << true
            << QStringLiteral("Moved 0 to Trash; 2 failed: a.jpg (Permission denied), b (not a file).");
        QTest::newRow("pages missing") << batch({{"/p/a.jpg"}, {}, {}, {}, {}}) << false
                                       << QStringLiteral("Moved 1 to Trash; some photos couldn't be loaded and were not checked.");
        // One original takes the singular; the next row has two and takes the plural.
        QTest::newRow("an original left") << batch({{"/p/a.jpg"}, {}, {}, {}, {}}, {"/Pictures/b.jpg"}) << true
                                          << QStringLiteral("Moved 1 to Trash; 1 photo library original left in place.");
        QTest::newRow("only originals") << batch({}, {"/Pictures/a.jpg", "/Pictures/b.jpg"}) << true
                                        << QStringLiteral("Moved 0 to Trash; 2 photo library originals left in place.");
    }

    void noticeText()
    {
        QFETCH(TrashOutcome, outcome);
        QFETCH(bool, everyPage);
        QFETCH(QString, notice);
        QCOMPARE(RejectsTrash::noticeText(outcome, everyPage), notice);
    }

    // The count comes from the store's stats, not from its photos: no images are set here, yet
    // three rejects in the stats give "Delete (3)" and a confirmation for three.
    void theButtonFollowsTheRejectCount()
    {
        ContentView view(m_store.get(), m_connection.make());
        DetailColumn column(m_store.get(), &view);
        QCOMPARE(column.deleteButton()->text(), QStringLiteral("Delete (0)"));
        QVERIFY(!column.deleteButton()->isEnabled());
        // The fourth number is the reject count, which the button shows.
        m_store->setStats(CollectionStats{10, 5, 2, 3, 0});
        QCOMPARE(column.deleteButton()->text(), QStringLiteral("Delete (3)"));
        QVERIFY(column.deleteButton()->isEnabled());
        // The click moves nothing yet. It raises the view's confirmDelete flag, and the column
        // puts up its confirmation for that flag.
        column.deleteButton()->click();
        QVERIFY(view.confirmDelete());
        QVERIFY(column.trashConfirmation());
        QCOMPARE(column.trashConfirmation()->text(), QStringLiteral("Move 3 photo(s) to the Trash?"));
        QCOMPARE(column.trashConfirmation()->informativeText(), RejectsTrash::confirmationMessage());
    }

    void cancellingChangesNothing()
    {
        const QString a = m_volumes->goodFile(QStringLiteral("a.jpg"));
        m_store->setImages({rejectedPhoto(1, a)});
        m_store->setStats(CollectionStats{1, 0, 0, 1, 0});
        ContentView view(m_store.get(), m_connection.make());
        DetailColumn column(m_store.get(), &view);
        // Raises the same flag the button does, so the test starts at the dialog.
        view.setConfirmDelete(true);
        QVERIFY(column.trashConfirmation());
        column.trashConfirmation()->button(QMessageBox::Cancel)->click();
        // The dialog may outlive the click for a moment, so its end is polled for; the flag is
        // checked once the dialog has gone.
        QVERIFY(eventually([&] { return !column.trashConfirmation(); }));
        QVERIFY(!view.confirmDelete());
        // The checks below are for things that must not happen, and no signal announces those. The
        // pause gives a run started by mistake time to move the file or reach the engine.
        QTest::qWait(50);
        QVERIFY(QFile::exists(a));
        QCOMPARE(m_store->images().size(), 1);
        QVERIFY(!view.banner());
        QCOMPARE(m_engine->count("POST", QStringLiteral("api/images/delete")), 0);
    }

    // One run meets every case: two files that move, a folder that fails, a file held back on the
    // bad volume, and a kept photo that must not be touched.
    void confirmingMovesEveryMarkedPhoto()
    {
        const QString a = m_volumes->goodFile(QStringLiteral("x/a.jpg"));
        const QString b = m_volumes->goodFile(QStringLiteral("y/b.jpg"));
        const QString folder = m_volumes->good.filePath(QStringLiteral("folder.jpg"));
        QVERIFY(QDir().mkpath(folder)); // not a file: it fails and stays
        const QString held = m_volumes->badFile(QStringLiteral("c.jpg"));
        const QString kept = m_volumes->goodFile(QStringLiteral("kept.jpg"));
        ImageItem keptPhoto = photo(5, kept);
        keptPhoto.userDecision = QStringLiteral("keep");
        // The kept photo stands between the rejected ones so that the order can be checked too: 1,
        // 5, 2, 3, 4 without the moved 1 and 2 has to leave 5, 3, 4.
        m_store->setImages({rejectedPhoto(1, a), keptPhoto, rejectedPhoto(2, b), rejectedPhoto(3, folder), rejectedPhoto(4, held)});
        m_store->setStats(CollectionStats{5, 1, 1, 4, 0});
        ContentView view(m_store.get(), m_connection.make());
        DetailColumn column(m_store.get(), &view);
        // Any place but the first will do: the zero expected after the run then shows that the run
        // reset the cursor.
        view.setCursor(3);

        view.setConfirmDelete(true);
        QVERIFY(column.trashConfirmation());
        // Found by object name, since the label holds the count and is itself checked next.
        auto *move = column.trashConfirmation()->findChild<QPushButton *>(QStringLiteral("moveToTrash"));
        QVERIFY(move);
        QCOMPARE(move->text(), QStringLiteral("Move 4 to Trash"));
        // The flag drops during the click, but the run goes on in the event loop, so its end has
        // to be waited for before anything is checked.
        move->click();
        QVERIFY(!view.confirmDelete());
        QVERIFY(eventually([&] { return !column.rejectsTrash()->running(); }));

        // The engine hears only of files that really left their place: 3 failed and 4 was held
        // back, so neither id may be sent.
        QCOMPARE(trashedIDs(*m_engine), (QList<qint64>{1, 2}));
        // The files came from the folders x and y but lie side by side in the Trash. Reading the
        // content shows that the file itself arrived, not just its name.
        QCOMPARE(readVolumeFile(m_volumes->goodTrash() + QStringLiteral("/a.jpg")), QByteArray("photo"));
        QCOMPARE(readVolumeFile(m_volumes->goodTrash() + QStringLiteral("/b.jpg")), QByteArray("photo"));
        QVERIFY(QFile::exists(held));
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(QFile::exists(kept));
        QList<qint64> left;
        for (const ImageItem &item : m_store->images()) {
            left.append(item.id);
            // Photos that could not be moved keep their mark, so they still count as rejected for
            // another try.
            if (item.id != 5)
                QCOMPARE(item.userDecision, QStringLiteral("delete"));
        }
        QCOMPARE(left, (QList<qint64>{5, 3, 4}));
        QCOMPARE(m_store->stats().rejects, 0); // reloaded
        QCOMPARE(view.cursor(), 0);
        QVERIFY(view.banner());
        const QString notice = *view.banner();
        // The bad volume is temporary and its name is not fixed, so the notice is checked at both
        // ends and the name between them is left out.
        QVERIFY2(notice.startsWith(QStringLiteral("Moved 2 to Trash; 1 held back (no usable Trash on ")), qPrintable(notice));
        QVERIFY2(notice.endsWith(QStringLiteral("; 1 failed: folder.jpg (not a file).")), qPrintable(notice));
        QVERIFY(column.messageLine()->showsNotice());
        QCOMPARE(column.messageLine()->noticeLabel()->toolTip(), notice);
    }

    void theButtonWaitsForTheRunningBatch()
    {
        const QString a = m_volumes->goodFile(QStringLiteral("a.jpg"));
        m_store->setImages({rejectedPhoto(1, a)});
        m_store->setStats(CollectionStats{1, 0, 0, 1, 0});
        ContentView view(m_store.get(), m_connection.make());
        DetailColumn column(m_store.get(), &view);
        QVERIFY(column.deleteButton()->isEnabled());
        // run() is already under way when it returns. The running state, the disabled button and
        // the progress notice are checked before the await below gives it the event loop.
        auto run = column.rejectsTrash()->run();
        QVERIFY(column.rejectsTrash()->running());
        // The stats still say one reject at this point, so it is the running batch that disables
        // the button, not the count.
        QVERIFY(!column.deleteButton()->isEnabled());
        QVERIFY(view.banner()); // progress meanwhile
        await(std::move(run));
        QCOMPARE(*view.banner(), QStringLiteral("Moved 1 to Trash."));
        QVERIFY(!column.deleteButton()->isEnabled()); // the reloaded count is 0
    }

    // The file has already moved when the engine answers, so two things are reported apart: the
    // refusal as the store's message, and the move as the view's notice, which still counts the
    // file.
    void aCatalogThatRefusesIsReported()
    {
        // Replaces the answer set in init(), for this test alone.
        m_engine->on("POST", QStringLiteral("api/images/delete"), FakeResponse::error(QStringLiteral("catalog locked"), 500));
        const QString a = m_volumes->goodFile(QStringLiteral("a.jpg"));
        m_store->setImages({rejectedPhoto(1, a)});
        ContentView view(m_store.get(), m_connection.make());
        RejectsTrash trash(m_store.get(), &view);
        await(trash.run());
        QVERIFY(m_store->lastMessage());
        QVERIFY2(m_store->lastMessage()->startsWith(QStringLiteral("Couldn't update the catalog: ")),
                 qPrintable(*m_store->lastMessage()));
        QCOMPARE(*view.banner(), QStringLiteral("Moved 1 to Trash."));
    }

    // What the run did is about the scope it ran on: the notice goes when the user looks at another
    // one, or a collection is opened or closed; a notice put up since stays.
    void theOutcomeGoesWhenWhatIsShownChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a collection picked") << QStringLiteral("collection");
        QTest::newRow("a collection opened") << QStringLiteral("opened");
        QTest::newRow("the duplicate review") << QStringLiteral("duplicates");
    }
    void theOutcomeGoesWhenWhatIsShownChanges()
    {
        QFETCH(QString, change);
        const QString a = m_volumes->goodFile(QStringLiteral("a.jpg"));
        m_store->setImages({rejectedPhoto(1, a)});
        ContentView view(m_store.get(), m_connection.make());
        RejectsTrash trash(m_store.get(), &view);
        await(trash.run());
        QCOMPARE(view.banner(), std::optional<QString>(QStringLiteral("Moved 1 to Trash.")));
        // Picks the change that the data row names. The collection is toggled between 4 and none
        // and the duplicate review is flipped, so in those rows the second call is again a real
        // change and not a repeat of the value already set.
        const auto changeIt = [&] {
            if (change == u"collection")
                m_store->setSelectedCollectionID(m_store->selectedCollectionID() ? std::nullopt : std::optional<qint64>(4));
            else if (change == u"opened")
                m_store->setUnlockedCollections(m_store->unlockedCollections() | QSet<qint64>{5});
            else
                m_store->setDuplicatesActive(!m_store->duplicatesActive());
        };
        changeIt();
        QCOMPARE(view.banner(), std::nullopt);

        // Set by the test, not by the run. The same change must now leave the banner alone, so
        // what is cleared depends on the notice and not just on the change.
        view.setBanner(QStringLiteral("Moved 2 to Trash."));
        changeIt();
        QCOMPARE(view.banner(), std::optional<QString>(QStringLiteral("Moved 2 to Trash.")));
    }

    // The newer message hides the notice; closed, it leaves the line empty (the notice is older).
    void theMessageHidesTheNotice()
    {
        ContentView view(m_store.get(), m_connection.make());
        MessageLine line(m_store.get(), &view);
        QVERIFY(!line.showsMessage() && !line.showsNotice());
        // isHidden() tells the widget's own state, while isVisible() would also need its window to
        // be on screen, which doesn't happen here.
        QVERIFY(line.isHidden());
        view.setBanner(QStringLiteral("Moved 2 to Trash."));
        QVERIFY(line.showsNotice());
        QVERIFY(!line.isHidden());
        m_store->report(MessageBoard::Action::decision, QStringLiteral("Couldn't save decision: offline"));
        QVERIFY(line.showsMessage());
        QVERIFY(!line.showsNotice());
        QCOMPARE(line.messageLabel()->toolTip(), QStringLiteral("Couldn't save decision: offline"));
        // Closing clears the message in the store, not just in this line, so lastMessage() is
        // empty afterwards.
        line.closeButton()->click();
        QVERIFY(!m_store->lastMessage());
        QVERIFY(!line.showsMessage() && !line.showsNotice());
        QVERIFY(line.isHidden());
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output is included after it; without
// that the meta-object code would be missing at link time.
KORIMBEL_TEST_MAIN(RejectsTrashTest)
#include "tst_rejectstrash.moc"
