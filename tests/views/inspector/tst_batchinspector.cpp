// The batch inspector: its heading and summary, one decision for every selected photo (one request
// per photo, then one statistics read, then the selection cleared), the buttons held while it
// runs, and the trash confirmation.

#include "InspectorRig.h"
#include "support/TestMain.h"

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

} // namespace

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
        rig.engine.on("PUT", QStringLiteral("api/images/12/decision"), FakeResponse::error(QStringLiteral("locked"), 500));
        rig.view->setInputs(items.first(), items);
        rig.view->batch()->rejectButton()->click();
        QVERIFY(eventually([&] { return rig.cleared == 1; }));
        QCOMPARE(rig.store->lastMessage().value_or(QString()),
                 QStringLiteral("Couldn't update some photos: Engine returned HTTP 500"));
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
};

KORIMBEL_TEST_MAIN(BatchInspectorTest)
#include "tst_batchinspector.moc"
