// The EXIF editor's save over a fake engine: the request, a refused save that keeps the form open,
// a save whose answer was lost (read again), a number that does not read (nothing sent), Cancel,
// and the photo replaced in the store.

#include "EiffelEXIF.h"
#include "InspectorRig.h"
#include "support/TestMain.h"
#include "views/inspector/EXIFEditor.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QLineEdit>

using namespace testing;

namespace {

// The photo behind most of these tests: id 7, as the request paths below expect, with the Eiffel
// values put on top. The bodies expected below are built from those values, so a change to them
// has to be made in the expectations too.
ImageItem editedPhoto()
{
    return withEiffelEXIF(inspectedPhoto(7));
}

} // namespace

// Each test builds its own rig, so scripted answers, recorded requests and the store's message
// start fresh. The editor is driven through its widgets as a user would do it, and the outcome is
// read in three places: the editor's done signal and saving() flag, the store's message and
// photos, and the requests that reached the fake engine.
class EXIFEditorTest : public QObject {
    Q_OBJECT
private slots:
    void savingSendsAllNineValuesAndReplacesThePhoto()
    {
        InspectorRig rig;
        const ImageItem item = editedPhoto();
        rig.store->setImages({item});
        // The answer takes its make from the request and the rest from the photo, so the store can
        // end up with "Sony" only if the request really carried it.
        rig.engine.on("PUT", QStringLiteral("api/images/7/exif"), [&](const RecordedRequest &r) {
            ImageItem saved = item;
            saved.make = r.json().value("make").toString();
            return FakeResponse::json(wire::encodeObject(saved));
        });
        EXIFEditor editor(item, rig.store.get());
        QSignalSpy done(&editor, &EXIFEditor::done);
        // The blanks around the name must be gone from the body: " Sony " is sent as "Sony".
        editor.makeField()->setText(QStringLiteral(" Sony "));
        editor.saveButton()->click();
        // The save ends only after a round trip through the event loop. Waiting for done also
        // makes sure that a request has been recorded before first() is called on the list below.
        QVERIFY(eventually([&] { return done.size() == 1; }));
        const RecordedRequest put = rig.engine.requestsTo("PUT", QStringLiteral("api/images/7/exif")).first();
        QCOMPARE(put.header("Content-Type"), QByteArray("application/json"));
        // The whole object is compared, so a missing key fails as much as an extra one. Only the
        // make was edited; the exposure still goes out as 0.7 and the date keeps its +02:00.
        QCOMPARE(put.json(), (QJsonObject{{QStringLiteral("make"), QStringLiteral("Sony")},
                                          {QStringLiteral("model"), QStringLiteral("EOS R5")},
                                          {QStringLiteral("iso"), 400},
                                          {QStringLiteral("fnumber"), 2.8},
                                          {QStringLiteral("exposure_time"), 0.7},
                                          {QStringLiteral("focal_length"), 35},
                                          {QStringLiteral("datetime_original"), QStringLiteral("2024-05-17T14:30:05+02:00")},
                                          {QStringLiteral("latitude"), 48.8583701},
                                          {QStringLiteral("longitude"), 2.2944813}}));
        // The list was filled with the unedited photo, so this make can only have come from the
        // answer to the save.
        QCOMPARE(rig.store->images().first().make, QStringLiteral("Sony"));
        QVERIFY(!editor.saving());
    }

    void aRefusedSaveKeepsTheFormOpen()
    {
        InspectorRig rig;
        rig.engine.on("PUT", QStringLiteral("api/images/7/exif"), FakeResponse::error(QStringLiteral("no such photo"), 404));
        EXIFEditor editor(editedPhoto(), rig.store.get());
        QSignalSpy done(&editor, &EXIFEditor::done);
        editor.modelField()->setText(QStringLiteral("R6"));
        editor.saveButton()->click();
        // Checked straight after the click, before any answer can be handled: the flag goes up and
        // the button goes off within the click itself, which keeps a second click from starting a
        // second save.
        QVERIFY(editor.saving());
        QVERIFY(!editor.saveButton()->isEnabled());
        // A refused save never emits done, so the end of the attempt is seen by saving() dropping
        // back.
        QVERIFY(eventually([&] { return !editor.saving(); }));
        // The message is built from the HTTP status; the text the engine sent along, "no such
        // photo", does not appear in it.
        QCOMPARE(rig.store->lastMessage().value_or(QString()), QStringLiteral("Couldn't save EXIF: Engine returned HTTP 404"));
        QCOMPARE(done.size(), 0);
        // What was typed survives the refusal and the button works again, so the user can retry
        // without filling in the form anew.
        QCOMPARE(editor.modelField()->text(), QStringLiteral("R6"));
        QVERIFY(editor.saveButton()->isEnabled());
    }

    // The engine stored the save and its answer was lost: the photo is read back and holds the
    // values, so the save counts as done (nothing fails on the message line), the form closes, and
    // the list shows what the engine holds. Read back without them, the message says it was not
    // saved and the form stays open.
    void aSaveWhoseAnswerWasLostIsReadBack_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("held") << true;
        QTest::newRow("not held") << false;
    }
    void aSaveWhoseAnswerWasLostIsReadBack()
    {
        QFETCH(bool, held);
        InspectorRig rig;
        rig.store->setStatus(LibraryStore::Status::connected());
        const ImageItem item = editedPhoto();
        rig.store->setImages({item});
        ImageItem stored = item;
        stored.model = QStringLiteral("R6");
        // In the "held" row the engine has the model "R6", in the other it still has the photo as
        // it was. The single photo and the list are both answered from this one value, so the two
        // reads cannot contradict each other.
        const ImageItem engineHas = held ? stored : item;
        rig.engine.on("PUT", QStringLiteral("api/images/7/exif"), FakeResponse::dropped());
        rig.engine.on("GET", QStringLiteral("api/images/7"), FakeResponse::json(wire::encodeObject(engineHas)));
        rig.engine.on("GET", QStringLiteral("api/images"), FakeResponse::json(QJsonObject{
                                                              {QStringLiteral("count"), 1},
                                                              {QStringLiteral("images"), QJsonArray{wire::encodeObject(engineHas)}}}));
        EXIFEditor editor(item, rig.store.get());
        QSignalSpy done(&editor, &EXIFEditor::done);
        editor.modelField()->setText(QStringLiteral("R6"));
        editor.saveButton()->click();
        QVERIFY(eventually([&] { return !editor.saving(); }));
        if (held) {
            QCOMPARE(rig.store->lastMessage(), std::nullopt);
            QCOMPARE(done.size(), 1);
        } else {
            // The photo is named by its file name alone, not by its full path.
            QCOMPARE(rig.store->lastMessage().value_or(QString()),
                     QStringLiteral("Couldn't save EXIF: \u201C%1\u201D was not saved: no answer came, and the engine "
                                    "doesn't hold it").arg(QFileInfo(item.path).fileName()));
            QCOMPARE(done.size(), 0);
        }
        // The list may be brought up to date after saving() has dropped, hence the wait. The size
        // is tested first so that first() is never called on an empty list.
        QVERIFY(eventually([&] { return rig.store->images().size() == 1 && rig.store->images().first() == engineHas; }));
    }

    void aNumberThatDoesNotReadSendsNothing_data()
    {
        QTest::addColumn<QString>("text");
        // A decimal comma is not taken as 2.8. The other two rows are texts that Qt's own number
        // parsing accepts, but JSON has no way to write either value.
        QTest::newRow("comma") << QStringLiteral("2,8");
        QTest::newRow("nan") << QStringLiteral("nan");
        QTest::newRow("inf") << QStringLiteral("inf");
    }
    void aNumberThatDoesNotReadSendsNothing()
    {
        QFETCH(QString, text);
        InspectorRig rig;
        EXIFEditor editor(editedPhoto(), rig.store.get());
        QSignalSpy done(&editor, &EXIFEditor::done);
        editor.apertureField()->setText(text);
        editor.saveButton()->click();
        // No waiting is needed here: the text is refused within the click, before a request is
        // made.
        QCOMPARE(rig.store->lastMessage().value_or(QString()), QStringLiteral("Couldn't save EXIF: “Aperture ƒ” is not a number"));
        // Without this pause a request still on its way would be missed, and the count of zero
        // would prove nothing.
        rig.engine.waitForQuiet();
        QCOMPARE(rig.engine.count("PUT", QStringLiteral("api/images/7/exif")), 0);
        QCOMPARE(done.size(), 0);
        QVERIFY(editor.saveButton()->isEnabled());
    }

    void cancelSendsNothing()
    {
        InspectorRig rig;
        EXIFEditor editor(editedPhoto(), rig.store.get());
        QSignalSpy done(&editor, &EXIFEditor::done);
        editor.isoField()->setText(QStringLiteral("1600"));
        editor.cancelButton()->click();
        // Cancel emits done as well, and does so within the click. The signal therefore means that
        // the form is finished, not that something was saved.
        QCOMPARE(done.size(), 1);
        rig.engine.waitForQuiet();
        QCOMPARE(rig.engine.count("PUT", QStringLiteral("api/images/7/exif")), 0);
    }

    void aPhotoWithoutEXIFOpensEmpty()
    {
        InspectorRig rig;
        EXIFEditor editor(inspectedPhoto(8), rig.store.get());
        editor.show();
        for (QLineEdit *field : {editor.makeField(), editor.modelField(), editor.isoField(), editor.apertureField(),
                                 editor.shutterField(), editor.focalField(), editor.latitudeField(), editor.longitudeField()})
            QVERIFY(field->text().isEmpty());
        QVERIFY(!editor.dateBox()->isChecked());
        // isHidden() tells the field's own state, while isVisible() would also depend on its
        // parents being on screen.
        QVERIFY(editor.dateField()->isHidden());
        // Ticking the box is what brings up the date field; until then the photo counts as having
        // no date.
        editor.dateBox()->click();
        QVERIFY(!editor.dateField()->isHidden());
    }
};

KORIMBEL_TEST_MAIN(EXIFEditorTest)
#include "tst_exifeditor.moc"
