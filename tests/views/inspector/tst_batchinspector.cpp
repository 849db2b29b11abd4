// The batch inspector: its heading and summary, one decision for every selected photo (one request
// per photo, then one statistics read, then the selection cleared), the buttons held while it
// runs, and the trash confirmation.

#include "InspectorRig.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include "support/HookedVolume.h"

#include <QLabel>

using namespace testing;

namespace {

QList<ImageItem> batchPhotos()
{
    QList<ImageItem> items;
    for (qint64 id : {11, 12, 13}) {
        ImageItem item = inspectedPhoto(id);
        item.userDecision = id == 11 ? QStringLiteral("keep") : QString();
        item.hardReject = id == 13;
        items.append(item);
    }
    return items;
}

enum class Change { viewGone, noLibrary, storeGone, scope };

void makeChange(InspectorRig &rig, Change change, std::optional<QCoro::Task<>> &picking)
{
    switch (change) {
    case Change::viewGone:
        rig.view.reset(); // the window closed: the inspector, and this view, went with it
        break;
    case Change::noLibrary:
        picking.emplace(rig.store->bootstrap()); // no library kept, no engine found: the welcome screen
        break;
    case Change::storeGone:
        rig.view.reset();
        rig.store.reset();
        break;
    case Change::scope:
        rig.store->selectCollection(5);
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Change)

class BatchInspectorTest : public QObject {
    Q_OBJECT
private slots:
    void headingAndSummary()
    {
        InspectorRig rig;
        const QList<ImageItem> items = batchPhotos();
        rig.view->setInputs(items.first(), items);
        BatchInspector *batch = rig.view->batch();
        QCOMPARE(batch->heading()->text(), QStringLiteral("3 selected"));
        QCOMPARE(batch->summary()->text(), QStringLiteral("1 kept · 1 AI reject"));
        QVERIFY(!batch->summary()->isHidden());
        QCOMPARE(batch->trashButton()->text(), QStringLiteral("Move 3 to Trash"));
        QList<ImageItem> undecided = {inspectedPhoto(1), inspectedPhoto(2)};
        rig.view->setInputs(std::nullopt, undecided);
        QVERIFY(batch->summary()->isHidden());
    }

    void keepSendsOneRequestPerPhotoThenTheStatisticsThenClears()
    {
        InspectorRig rig;
        const QList<ImageItem> items = batchPhotos();
        rig.store->setImages(items);
        rig.engine.on("PUT", QStringLiteral("api/images/12/decision"), [&](const RecordedRequest &r) {
            ImageItem item = items.at(1);
            item.userDecision = r.json().value("decision").toString();
            return FakeResponse::json(wire::encodeObject(item)).after(std::chrono::milliseconds(200));
        });
        rig.view->setInputs(items.first(), items);
        BatchInspector *batch = rig.view->batch();
        batch->keepButton()->click();
        QVERIFY(batch->working());
        for (QPushButton *button : {batch->keepButton(), batch->rejectButton(), batch->clearButton(), batch->trashButton()})
            QVERIFY(!button->isEnabled());
        QVERIFY(eventually([&] { return rig.cleared == 1; }));
        QVERIFY(!batch->working());
        QStringList sent;
        for (const RecordedRequest &r : rig.engine.requests()) {
            if (r.method == "PUT" || r.path == u"api/stats")
                sent << QString::fromLatin1(r.method) + u' ' + r.path;
            if (r.method == "PUT")
                QCOMPARE(r.json(), (QJsonObject{{QStringLiteral("decision"), QStringLiteral("keep")}, {QStringLiteral("stars"), 0}}));
        }
        // Photo 11 was kept already: it is sent again.
        QCOMPARE(sent, (QStringList{QStringLiteral("PUT api/images/11/decision"), QStringLiteral("PUT api/images/12/decision"),
                                    QStringLiteral("PUT api/images/13/decision"), QStringLiteral("GET api/stats")}));
        for (const ImageItem &item : rig.store->images())
            QCOMPARE(item.userDecision, QStringLiteral("keep"));
    }

    void aFailedPhotoLeavesTheOthersAndTheMessage()
    {
        InspectorRig rig;
        const QList<ImageItem> items = batchPhotos();
        rig.store->setImages(items);
        rig.engine.on("PUT", QStringLiteral("api/images/12/decision"), FakeResponse::error(QStringLiteral("locked"), 409));
        rig.view->setInputs(items.first(), items);
        rig.view->batch()->rejectButton()->click();
        QVERIFY(eventually([&] { return rig.cleared == 1; }));
        QCOMPARE(rig.store->lastMessage().value_or(QString()),
                 QStringLiteral("Couldn't update some photos: Engine returned HTTP 409"));
        QCOMPARE(rig.store->images().at(0).userDecision, QStringLiteral("delete"));
        QCOMPARE(rig.store->images().at(2).userDecision, QStringLiteral("delete"));
    }

    void cancellingTheTrashChangesNothing()
    {
        InspectorRig rig;
        const QList<ImageItem> items = batchPhotos();
        rig.view->setInputs(items.first(), items);
        rig.view->show();
        BatchInspector *batch = rig.view->batch();
        batch->trashButton()->click();
        QVERIFY(batch->confirmTrash());
        QMessageBox *box = batch->confirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Move 3 photo(s) to the Trash?"));
        QCOMPARE(box->informativeText(), BatchInspector::confirmationMessage());
        box->button(QMessageBox::Cancel)->click();
        QVERIFY(eventually([&] { return !batch->confirmTrash(); }));
        rig.engine.waitForQuiet();
        QCOMPARE(rig.cleared, 0);
        QCOMPARE(rig.engine.count("POST", QStringLiteral("api/images/delete")), 0);
    }

    // An action runs to its end whatever happens to the selection or the scope (its photos were
    // named when it started), but once its view is gone, or the library, it ends quietly: no more
    // photos are sent, nothing is reported and the selection is not cleared by a view that is gone.
    void anActionEndsQuietlyWithoutItsViewOrLibrary_data()
    {
        QTest::addColumn<bool>("trash");
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("goesOn");
        for (const bool trash : {false, true}) {
            const QByteArray action = trash ? "Move to Trash, during the move: " : "Keep, at the second photo: ";
            QTest::newRow(action + "view gone") << trash << Change::viewGone << false;
            QTest::newRow(action + "no library") << trash << Change::noLibrary << false;
            QTest::newRow(action + "store gone") << trash << Change::storeGone << false;
            QTest::newRow(action + "another scope") << trash << Change::scope << true;
        }
    }
    void anActionEndsQuietlyWithoutItsViewOrLibrary()
    {
        QFETCH(bool, trash);
        QFETCH(Change, change);
        QFETCH(bool, goesOn);
        HookedVolume volume;
        InspectorRig rig([&](LibraryStore::Services &s) { s.trasher = volume.trasher(); });
        QList<ImageItem> items = batchPhotos();
        for (ImageItem &item : items)
            item.path = volume.file(QStringLiteral("%1.jpg").arg(item.id));
        rig.store->setImages(items);
        rig.engine.on("POST", QStringLiteral("api/images/delete"), FakeResponse::error(QStringLiteral("locked"), 500));
        rig.view->setInputs(items.first(), items);
        rig.view->show();
        QPointer<BatchInspector> batch = rig.view->batch();

        std::optional<QCoro::Task<>> picking;
        bool changed = false;
        qsizetype mark = 0;
        const auto changeNow = [&] {
            changed = true;
            mark = rig.engine.requests().size();
            makeChange(rig, change, picking);
        };
        if (trash) {
            volume.duringTheMove = changeNow;
            batch->trashButton()->click();
            QVERIFY(batch->confirmation());
            for (QAbstractButton *button : batch->confirmation()->buttons()) {
                if (button->objectName() == u"confirmBatchTrash")
                    button->click();
            }
        } else {
            QObject::connect(&rig.engine, &FakeEngine::requestReceived, &rig.engine, [&](const RecordedRequest &request) {
                if (!changed && request.path == u"api/images/12/decision")
                    changeNow();
            });
            batch->keepButton()->click();
        }
        QVERIFY(eventually([&] { return changed; }));
        // Ended: its view idle again, or gone; the requests it still had out answered.
        QVERIFY(eventually([&] { return !batch || !batch->working(); }));
        rig.engine.waitForQuiet(150);
        if (picking)
            await(std::move(*picking));

        QStringList sent;
        const QList<RecordedRequest> all = rig.engine.requests();
        for (qsizetype i = mark; i < all.size(); ++i) {
            // The throttle level follows the window's activation, not the action.
            if (all.at(i).method != "GET" && all.at(i).path != u"api/throttle")
                sent.append(QString::fromLatin1(all.at(i).method) + u' ' + all.at(i).path);
        }
        // With its view gone the store's own work still goes on (the library is the same): only
        // the view's ending is dropped.
        if (change == Change::viewGone) {
            QCOMPARE(sent, trash ? QStringList{QStringLiteral("POST api/images/delete")}
                                 : QStringList{QStringLiteral("PUT api/images/13/decision")});
            QCOMPARE(rig.cleared, 0);
        } else if (goesOn) {
            QCOMPARE(sent, trash ? QStringList{QStringLiteral("POST api/images/delete")}
                                 : QStringList{QStringLiteral("PUT api/images/13/decision")});
            QCOMPARE(rig.cleared, 1);
            if (trash) // the catalog refused: said, since the action went on
                QVERIFY(rig.store->lastMessage().value_or(QString()).startsWith(QStringLiteral("Couldn't update the catalog: ")));
        } else {
            // The move under way finished; its catalog change is not sent for another library or
            // a store that is gone, and nothing more is decided.
            QCOMPARE(sent.join(u','), QString());
            QCOMPARE(rig.cleared, 0);
            if (rig.store)
                QCOMPARE(rig.store->lastMessage(), std::nullopt);
        }
        if (batch)
            QVERIFY(!batch->working());
    }
};

KORIMBEL_TEST_MAIN(BatchInspectorTest)
#include "tst_batchinspector.moc"
