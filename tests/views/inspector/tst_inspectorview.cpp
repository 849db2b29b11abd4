// The photo inspector over a fake engine: which page it shows, its sections and their order, the
// engine readings (silent failures, reload when a job ends, late replies dropped), the edited
// preview switch, the missing file and the banner's Keep.

#include "InspectorRig.h"
#include "support/EventCount.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"
#include "views/inspector/EXIFEditor.h"
#include "views/inspector/InspectorGrid.h"

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QScrollArea>
#include <QTemporaryDir>

using namespace testing;

namespace {

// The two jobs made here differ only in their id, which lets a test follow one running job
// directly with another. Fields not set here keep the defaults of `Job`.
Job inspectorJob(qint64 id)
{
    Job job;
    job.id = id;
    job.kind = QStringLiteral("describe");
    job.state = QStringLiteral("running");
    return job;
}

// Goes through `wire::encodeObject` rather than spelling out JSON keys, so the fake reply keeps to
// the wire form of `Person`. An empty name makes an unnamed person, which the people grid words as
// "Unnamed".
QJsonObject personJson(qint64 id, const QString &name, const QString &kind)
{
    Person person;
    person.id = id;
    person.name = name;
    person.kind = kind;
    person.count = 1;
    return wire::encodeObject(person);
}

// A real encoded picture, so the preview replies that carry it can be decoded. `QBuffer` writes
// straight into `bytes` through its address, and `bytes` is declared first so that it outlives the
// buffer.
QByteArray smallJpeg()
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// A burst of `size` frames (the first its keeper) loaded in the store, each with a preview.
QList<ImageItem> loadedBurst(InspectorRig &rig, qint64 size)
{
    QList<ImageItem> burst;
    for (qint64 id = 1; id <= size; ++id) {
        // The id doubles as the frame's place in the burst: with a size of 4, ids 1 to 4 are
        // places 1 to 4, and `id == 1` makes frame 1 the keeper.
        burst << frame(id, QStringLiteral("b1"), size, id, id == 1);
        rig.engine.on("GET", QStringLiteral("api/images/%1/cache").arg(id), FakeResponse::raw(smallJpeg(), 200, "image/jpeg"));
    }
    // The store gets the burst after the preview routes are registered, so a request prompted by
    // the new images already has its answer.
    rig.store->setImages(burst);
    return burst;
}

// A sidecar with values that can be recognised on screen: the rating of 3 is looked for as "★★★"
// and the single adjustment as "+0.50". The switch tests serve it for raw files, where it brings
// up the edited preview switch.
QJsonObject rawSidecar()
{
    return QJsonObject{{QStringLiteral("present"), true},
                       {QStringLiteral("rating"), 3},
                       {QStringLiteral("label"), QStringLiteral("Red")},
                       {QStringLiteral("adjustments"),
                        QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("Exposure")},
                                               {QStringLiteral("value"), QStringLiteral("+0.50")}}}}};
}

} // namespace

// Qt Test runs each private slot as a test, and each builds its own store and view, so nothing
// carries over between them. `rig.show` hands a photo to the view and returns once its readings
// are done, so results can be checked directly after it; a bare `setInputs` is used where the
// moment before that matters. Changes that arrive later are polled for with `eventually`, while
// `waitForQuiet` comes before checks that a request was not made, since such a count would hold
// trivially if read too early.
class InspectorViewTest : public QObject {
    Q_OBJECT
private slots:
    // `setInputs` takes the focused photo and the selection. The page is settled within that call,
    // so it is compared without waiting for any reading.
    void pageFollowsTheInputs()
    {
        InspectorRig rig;
        const ImageItem a = inspectedPhoto(1);
        const ImageItem b = inspectedPhoto(2);
        QCOMPARE(rig.view->page(), InspectorView::Page::empty);
        // Two selected win over the focused photo.
        rig.view->setInputs(a, {a, b});
        QCOMPARE(rig.view->page(), InspectorView::Page::batch);
        QCOMPARE(rig.view->batch()->heading()->text(), QStringLiteral("2 selected"));
        rig.view->setInputs(a, {a});
        QCOMPARE(rig.view->page(), InspectorView::Page::photo);
        // A selection of one does not stand in for a missing focus: with no focused photo and only
        // `b` selected, the page goes back to empty.
        rig.view->setInputs(std::nullopt, {b});
        QCOMPARE(rig.view->page(), InspectorView::Page::empty);
    }

    void aDeadEngineShowsThePlaceholderAndNoEngineSections()
    {
        StoreFixture fixture; // nothing listens on its port
        std::unique_ptr<LibraryStore> store = fixture.makeStore();
        // The view is given a plain pointer to the store. Declared after the store, it is
        // destroyed before it, and the pointer stays valid for the view's whole life.
        InspectorView view(store.get(), {});
        QSignalSpy finished(&view, &InspectorView::loadFinished);
        ImageItem item = inspectedPhoto(5);
        view.setInputs(item, {item});
        // `loadFinished` is emitted even when no reading could be fetched. Without this wait the
        // checks for empty readings would pass before anything had been tried.
        QVERIFY(eventually([&] { return !finished.isEmpty(); }));
        QVERIFY(view.description().isEmpty());
        QVERIFY(!view.lightroom().present);
        QVERIFY(view.people().isEmpty());
        // PEOPLE and LIGHTROOM EDITS need an answer from the engine and are left out entirely,
        // while the sections fed by the photo itself stay and fall back on placeholder texts.
        QCOMPARE(view.sectionTitles(),
                 (QStringList{QStringLiteral("DESCRIPTION"), QStringLiteral("SOURCE FILE"), QStringLiteral("EXIF"),
                              QStringLiteral("AI ASSESSMENT")}));
        QVERIFY(view.shownTexts().contains(QStringLiteral(
            "No AI description yet. Run the AI analysis (or right-click a collection → Run AI) to caption this photo.")));
        QVERIFY(view.shownTexts().contains(QStringLiteral("No EXIF recorded. Click Edit to add it.")));
        // The failure is silent for the user too: an unreachable engine leaves no message in the
        // store, so stepping through photos cannot raise one error after another.
        QVERIFY(store->lastMessage() == std::nullopt);
    }

    void everySectionInItsOrder()
    {
        InspectorRig rig;
        ImageItem a = frame(1, QStringLiteral("c1"), 2, 1, true);
        ImageItem b = frame(2, QStringLiteral("c1"), 2, 2, false);
        // Iterates over pointers so that `a` and `b` themselves are changed; a loop over the
        // values would alter copies, and the store would get the plain frames.
        for (ImageItem *item : {&a, &b}) {
            item->vlmRating = 4;
            item->hardReject = true;
            // The stored reasons are codes separated by commas. On screen each gets its wording
            // and they are joined by a dot, hence the "duplicate · similar / burst" expected
            // below.
            item->reasons = QStringLiteral("duplicate,similar");
            item->model = QStringLiteral("X100V");
        }
        rig.store->setImages({a, b});
        rig.descriptions[1] = QStringLiteral("A dog on a beach.");
        rig.lightroom[1] = rawSidecar();
        rig.people[1] = QJsonArray{personJson(9, QString(), QStringLiteral("pet"))};
        QVERIFY(rig.show(a));
        QCOMPARE(rig.view->sectionTitles(),
                 (QStringList{QStringLiteral("DESCRIPTION"), QStringLiteral("PEOPLE"), QStringLiteral("SOURCE FILE"),
                              QStringLiteral("EXIF"), QStringLiteral("LIGHTROOM EDITS"), QStringLiteral("AI ASSESSMENT"),
                              QStringLiteral("SIMILAR TO")}));
        // `contains` on a `QStringList` compares whole entries. The "★★★" looked for below can
        // therefore come from the sidecar's rating of 3, but not from a longer row of stars for
        // the `vlmRating` of 4.
        const QStringList texts = rig.view->shownTexts();
        QVERIFY(texts.contains(QStringLiteral("AI rejected")));
        QVERIFY(texts.contains(QStringLiteral("duplicate · similar / burst")));
        QVERIFY(texts.contains(QStringLiteral("A dog on a beach.")));
        QVERIFY(texts.contains(QStringLiteral("★★★")));
        QVERIFY(texts.contains(QStringLiteral("+0.50")));
        QVERIFY(texts.contains(QStringLiteral("1 of 2 · keeper")));
        QVERIFY(texts.contains(QStringLiteral("Open as group")));
        // A JPEG offers no edited preview, whatever its sidecar says.
        QVERIFY(!rig.view->editedPreviewSwitch());
        // The pet counts as a person here and gets a cell of its own.
        QCOMPARE(rig.view->peopleGrid()->cellCount(), 1);
        // The shown photo is left out of its own siblings: the group has two frames, so one cell
        // remains, and its tooltip names frame 2.
        QCOMPARE(rig.view->siblingsGrid()->cellCount(), 1);
        QCOMPARE(rig.view->siblingsGrid()->toolTipOf(0), QStringLiteral("000002.jpg"));
    }

    void wrappedTextsKeepTheirHeightAsTheColumnNarrows()
    {
        InspectorRig rig;
        const ImageItem photo = frame(1, QStringLiteral("c1"), 2, 1, true);
        rig.store->setImages({photo});
        // The view has to be shown, since `isVisible` is false for a label whose window is hidden,
        // and the loop below would then skip each one.
        rig.view->show();
        QVERIFY(rig.show(photo)); // no description: its placeholder, set once, is shown
        for (int width : {300, 220, 160}) {
            rig.view->resize(width, 900);
            // Layout requests are posted events. Running them here lets the labels take their new
            // heights before those are measured.
            QCoreApplication::processEvents();
            int checked = 0;
            for (const QLabel *label : rig.view->findChildren<QLabel *>()) {
                if (!label->wordWrap() || !label->isVisible() || label->text().isEmpty())
                    continue;
                // `heightForWidth` is the height the wrapped text needs at the label's present
                // width. A smaller label would cut off its last lines; a taller one does no harm.
                QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                         qPrintable(QStringLiteral("%1 at %2").arg(label->text()).arg(width)));
                ++checked;
            }
            // Guards against an empty pass: if no wrapped label were visible at this width, the
            // loop would have checked nothing and still succeeded.
            QVERIFY(checked > 0);
        }
    }

    void peopleShowTheirCoverFaces()
    {
        InspectorRig rig;
        const ImageItem a = inspectedPhoto(1);
        Person person;
        person.id = 9;
        person.kind = QStringLiteral("human");
        person.count = 1;
        person.coverFaceId = 90;
        // The cover face lies in file 7 while photo 1 is shown, so a read of file 7's preview can
        // only come from drawing the person's cell.
        person.coverFileId = 7;
        person.coverBbox = {0.4, 0.3, 0.2, 0.2};
        rig.people[1] = QJsonArray{wire::encodeObject(person)};
        rig.view->show();
        QVERIFY(rig.show(a));
        rig.view->peopleGrid()->grab(); // painting the cell asks for its face
        QTRY_COMPARE_WITH_TIMEOUT(rig.reads(7, QStringLiteral("cache")), 1, testing::hangGuardMs);
    }

    void aJobEndReloadsTheReadings()
    {
        InspectorRig rig;
        const ImageItem a = inspectedPhoto(1);
        rig.descriptions[1] = QStringLiteral("before");
        QVERIFY(rig.show(a));
        QCOMPARE(rig.view->description(), QStringLiteral("before"));
        rig.descriptions[1] = QStringLiteral("after");
        // The store goes from no job to job 1 and then to job 2, never back to none. The count
        // therefore stays at the one read made when the photo was first shown.
        rig.store->setActiveJob(inspectorJob(1));
        rig.store->setActiveJob(inspectorJob(2)); // one job after another: nothing ended
        rig.engine.waitForQuiet();
        QCOMPARE(rig.reads(1, QStringLiteral("description")), 1);
        // Going from a job to none is what counts as an end. Each reading is then asked for a
        // second time, which gives the count of 2 below: one from showing the photo, one from
        // this.
        rig.store->setActiveJob(std::nullopt);
        QVERIFY(eventually([&] { return rig.view->description() == u"after"; }));
        QCOMPARE(rig.reads(1, QStringLiteral("lightroom")), 2);
        QCOMPARE(rig.reads(1, QStringLiteral("people")), 2);
    }

    // The readings of the shown photo got no answer (the engine was down): they are asked again
    // when the engine answers again, and shown. A reading the engine answered is not asked again
    // for that.
    void readingsLostToAnOutageAreAskedAgainWhenTheEngineAnswers()
    {
        InspectorRig rig;
        // Set before the photo is shown so that its first readings are the ones lost. `rig.show`
        // still succeeds, because a load that got no answers finishes as well.
        rig.down = true;
        const ImageItem a = inspectedPhoto(1);
        QVERIFY(rig.show(a));
        QVERIFY(rig.view->description().isEmpty());
        // (A dropped connection may be tried twice by the network layer itself.)
        const int described = rig.reads(1, QStringLiteral("description"));
        // Taken as a baseline instead of assuming 1, so the checks below measure what the
        // returning engine adds: `described + 1`, whatever the outage itself cost.
        const int peopleAsked = rig.reads(1, QStringLiteral("people"));

        rig.down = false;
        rig.descriptions[1] = QStringLiteral("A dog on a beach.");
        emit rig.store->engineAnswered();
        QVERIFY(eventually([&] { return rig.view->description() == u"A dog on a beach."; }));
        QCOMPARE(rig.reads(1, QStringLiteral("description")), described + 1);
        QCOMPARE(rig.reads(1, QStringLiteral("people")), peopleAsked + 1);

        // By now the readings have been answered, so a second signal finds nothing left to ask
        // for. Waiting for quiet gives a wrongly repeated request the time to show up in the
        // count.
        emit rig.store->engineAnswered();
        rig.engine.waitForQuiet();
        QCOMPARE(rig.reads(1, QStringLiteral("description")), described + 1);
    }

    void aLateReplyForAnotherPhotoIsDropped()
    {
        InspectorRig rig;
        rig.descriptions[1] = QStringLiteral("first photo");
        rig.descriptions[2] = QStringLiteral("second photo");
        // The replies for photo 1 are held back 400 ms, long enough for the focus to move to photo
        // 2 while they are still on their way.
        rig.delays[1] = std::chrono::milliseconds(400);
        QSignalSpy finished(rig.view.get(), &InspectorView::loadFinished);
        const ImageItem a = inspectedPhoto(1);
        const ImageItem b = inspectedPhoto(2);
        // Uses `setInputs` rather than `rig.show`, which would wait for the slow replies and leave
        // nothing to arrive late.
        rig.view->setInputs(a, {a});
        // The focus rests on the first photo, which asks for its readings, then moves on.
        QVERIFY(eventually([&] { return rig.reads(1, QStringLiteral("description")) == 1; }));
        rig.view->setInputs(b, {b});
        // Both photos started a load, so two signals are awaited. Checking after the first one
        // could be too early to catch the slow reply overwriting the description.
        QVERIFY(eventually([&] { return finished.size() == 2; }));
        QCOMPARE(rig.view->description(), QStringLiteral("second photo"));
    }

    // Photos the focus only passes over (a held arrow key) ask nothing of the engine or the disk;
    // the one it rests on asks once.
    void onlyThePhotoTheFocusRestsOnIsRead()
    {
        InspectorRig rig;
        QSignalSpy finished(rig.view.get(), &InspectorView::loadFinished);
        // The five calls follow each other without returning to the event loop, as quick steps
        // would. Straight after each one `rested()` is still false, so no reading has been
        // started.
        for (qint64 id = 1; id <= 5; ++id) {
            const ImageItem passed = inspectedPhoto(id);
            rig.view->setInputs(passed, {passed});
            QVERIFY(!rig.view->rested());
        }
        QVERIFY(eventually([&] { return finished.size() == 1; }));
        QVERIFY(rig.view->rested());
        // The signal carries the id of the photo it was loaded for: the one load that finished
        // belongs to photo 5, the last one handed over.
        QCOMPARE(finished.first().first().toLongLong(), 5);
        rig.engine.waitForQuiet();
        for (qint64 id = 1; id <= 4; ++id) {
            for (const QString &what : {QStringLiteral("description"), QStringLiteral("lightroom"), QStringLiteral("people")})
                QCOMPARE(rig.reads(id, what), 0);
        }
        QCOMPARE(rig.reads(5, QStringLiteral("description")), 1);
        // Counted again once the engine is quiet, since the earlier wait ended at the first signal
        // and would not have noticed a second one coming later.
        QCOMPARE(finished.size(), 1);
    }

    // Stepping through a burst asks for each frame's preview once: the photo left is the next
    // one's sibling and keeps its picture. A frame turned since has a preview of its own.
    void aBurstsPreviewsAreAskedForOnceWhileSteppingThroughIt()
    {
        InspectorRig rig;
        QList<ImageItem> burst = loadedBurst(rig, 4);
        for (const ImageItem &shown : std::as_const(burst)) {
            QVERIFY(rig.show(shown));
            rig.engine.waitForQuiet();
        }
        // Over the four steps each frame was a sibling three times, once beside each of the
        // others, and yet its preview was requested once.
        for (qint64 id = 1; id <= 4; ++id)
            QCOMPARE(rig.engine.count("GET", QStringLiteral("api/images/%1/cache").arg(id)), 1);
        QVERIFY(eventually([&] { return rig.view->siblingsGrid()->cellCount() == 3; }));

        // Turning frame 1 and showing frame 3 makes the turned frame a sibling again. Its kept
        // picture no longer fits, so its count goes from 1 to 2.
        burst[0].userRotation = 90;
        rig.store->setImages(burst);
        QVERIFY(rig.show(burst[2]));
        rig.engine.waitForQuiet();
        // Requests are looked up by path, with the query kept apart in `rawQuery`. The upright and
        // the turned preview thus fall under the same path, and the last one is told apart by
        // `r=90`.
        const QList<RecordedRequest> asked = rig.engine.requestsTo("GET", QStringLiteral("api/images/1/cache"));
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.last().rawQuery, QStringLiteral("r=90"));
    }

    // A frame beside the shown photo decided or turned (the shown photo itself the same): the
    // siblings show it at once.
    void aFrameBesideTheShownPhotoFollowsItsChanges()
    {
        InspectorRig rig;
        const QList<ImageItem> burst = loadedBurst(rig, 3);
        QVERIFY(rig.show(burst[0]));
        // Frame 3's upright preview has to be requested before the frame is turned; otherwise the
        // first request might already carry the rotation and the expected second one would never
        // come.
        QVERIFY(eventually([&] { return rig.engine.count("GET", QStringLiteral("api/images/3/cache")) == 1; }));

        ImageItem decided = burst[1];
        decided.userDecision = QStringLiteral("delete");
        ImageItem turned = burst[2];
        turned.userRotation = 90;
        rig.store->applyUpdatedItems({decided, turned});
        rig.view->setInputs(burst[0], {burst[0]}); // the window hands the same inputs over again
        // The turn shows from outside as a second request for frame 3, this time with `r=90`,
        // although photo 1 and the inputs handed over are unchanged.
        QVERIFY(eventually([&] {
            const QList<RecordedRequest> asked = rig.engine.requestsTo("GET", QStringLiteral("api/images/3/cache"));
            return asked.size() == 2 && asked.last().rawQuery == u"r=90";
        }));
    }

    // A person named while a photo of theirs is shown: its people show the new name.
    void aPersonNamedShowsTheNameAtOnce()
    {
        InspectorRig rig;
        const ImageItem a = inspectedPhoto(1);
        rig.people[1] = QJsonArray{personJson(9, QString(), QStringLiteral("human"))};
        QVERIFY(rig.show(a));
        QCOMPARE(rig.view->peopleGrid()->toolTipOf(0), QStringLiteral("Double-click to open Unnamed’s page"));
        // The engine's answer gets the new name before the store does, so a fresh reading prompted
        // by `setPersons` cannot bring the unnamed person back.
        rig.people[1] = QJsonArray{personJson(9, QStringLiteral("Ada"), QStringLiteral("human"))};
        Person named;
        named.id = 9;
        named.name = QStringLiteral("Ada");
        named.kind = QStringLiteral("human");
        rig.store->setPersons({named});
        QVERIFY(eventually([&] { return rig.view->peopleGrid()->toolTipOf(0) == u"Double-click to open Ada’s page"; }));
    }

    void theSwitchRendersTheEdits()
    {
        InspectorRig rig;
        // The sidecar is the same one a JPEG gets in the section order test; here the raw file's
        // path is what makes the view offer the switch.
        ImageItem raw = inspectedPhoto(3, QStringLiteral("/p/IMG_0003.CR2"));
        rig.store->setImages({raw});
        rig.lightroom[3] = rawSidecar();
        rig.engine.on("POST", QStringLiteral("api/images/3/develop"), [&](const RecordedRequest &r) {
            ImageItem developed = raw;
            // The reply echoes the requested `apply` as `editsApplied`, so the state the store
            // ends up with shows what the switch really sent.
            developed.editsApplied = r.json().value("apply").toBool();
            // The 300 ms delay keeps the render under way while the checks after the click look at
            // `developing()`, the "Rendering…" text and the disabled switch.
            return FakeResponse::json(wire::encodeObject(developed)).after(std::chrono::milliseconds(300));
        });
        QVERIFY(rig.show(raw));
        QCheckBox *toggle = rig.view->editedPreviewSwitch();
        QVERIFY(toggle);
        QVERIFY(!toggle->isChecked());
        toggle->click();
        QVERIFY(rig.view->developing());
        QVERIFY(rig.view->shownTexts().contains(QStringLiteral("Rendering…")));
        QVERIFY(!rig.view->editedPreviewSwitch()->isEnabled());
        QVERIFY(rig.engine.waitForRequests(rig.engine.requests().size() + 1));
        QVERIFY(eventually([&] { return rig.engine.count("POST", QStringLiteral("api/images/3/develop")) == 1; }));
        QCOMPARE(rig.engine.requestsTo("POST", QStringLiteral("api/images/3/develop")).first().json(),
                 (QJsonObject{{QStringLiteral("apply"), true}}));
        QVERIFY(eventually([&] { return !rig.view->developing(); }));
        // `editsApplied` is optional, and `value_or(false)` makes an unset value fail here just
        // like a false one. The photo in the store must have taken over the engine's reply.
        QVERIFY(rig.store->images().first().editsApplied.value_or(false));
        QVERIFY(rig.store->stickyEditIDs().contains(3));
    }

    void aPhotoShownWithItsEditsTurnsTheSwitchOnWithoutARequest()
    {
        InspectorRig rig;
        ImageItem raw = inspectedPhoto(4, QStringLiteral("/p/b.nef"));
        // The photo arrives with its edits already applied, so the view checks the switch itself.
        // That must not act like a click, which would post a render for a picture that is already
        // there.
        raw.editsApplied = true;
        rig.lightroom[4] = rawSidecar();
        QVERIFY(rig.show(raw));
        QVERIFY(rig.view->editedPreviewSwitch());
        QVERIFY(rig.view->editedPreviewSwitch()->isChecked());
        rig.engine.waitForQuiet();
        QCOMPARE(rig.engine.count("POST", QStringLiteral("api/images/4/develop")), 0);
    }

    void aMissingFileSaysSoAndCannotBeShown()
    {
        InspectorRig rig;
        QTemporaryDir dir;
        const QString present = dir.filePath(QStringLiteral("here.jpg"));
        QFile file(present);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        QVERIFY(rig.show(inspectedPhoto(1, dir.filePath(QStringLiteral("gone.jpg")))));
        // `fileExists()` is an optional with no value until the disk has been looked at. An empty
        // optional is not equal to `false`, so this waits for a real "no" and not for the lack of
        // an answer.
        QVERIFY(eventually([&] { return rig.view->fileExists() == false; }));
        QVERIFY(rig.view->shownTexts().contains(QStringLiteral("Not on disk")));
        QVERIFY(!rig.view->revealButton()->isEnabled());
        // A second photo in the same view shows that the missing state is not carried over: the
        // text goes away and the button can be used again.
        QVERIFY(rig.show(inspectedPhoto(2, present)));
        QVERIFY(eventually([&] { return rig.view->fileExists() == true; }));
        QVERIFY(!rig.view->shownTexts().contains(QStringLiteral("Not on disk")));
        QVERIFY(rig.view->revealButton()->isEnabled());
        QCOMPARE(rig.view->revealButton()->text(), QStringLiteral("Show in File Manager"));
    }

    void theBannersKeepKeepsThePhoto()
    {
        InspectorRig rig;
        ImageItem rejected = inspectedPhoto(6);
        rejected.hardReject = true;
        rig.store->setImages({rejected});
        QVERIFY(rig.show(rejected));
        QVERIFY(rig.view->keepButton());
        rig.view->keepButton()->click();
        QVERIFY(eventually([&] { return rig.store->images().first().userDecision == u"keep"; }));
        QCOMPARE(rig.engine.requestsTo("PUT", QStringLiteral("api/images/6/decision")).first().json(),
                 (QJsonObject{{QStringLiteral("decision"), QStringLiteral("keep")}, {QStringLiteral("stars"), 0}}));
        // Hands the store's updated photo back to the view, the part the window plays in the
        // program. With the decision set to keep, the banner and its button go, and `keepButton()`
        // returns null.
        rig.view->setInputs(rig.store->images().first(), {rig.store->images().first()});
        QVERIFY(!rig.view->keepButton());
        QVERIFY(rig.view->shownTexts().contains(QStringLiteral("kept")));
    }

    void theEditorClosesWhenAnotherPhotoIsShown()
    {
        InspectorRig rig;
        QVERIFY(rig.show(inspectedPhoto(1)));
        rig.view->editButton()->click();
        QVERIFY(rig.view->editingEXIF());
        QVERIFY(rig.view->exifEditor());
        QVERIFY(!rig.view->editButton());
        // Leaves typed text in the editor without saving it. Moving to another photo drops that
        // text instead of writing it, so no PUT to photo 1's EXIF may follow.
        rig.view->exifEditor()->makeField()->setText(QStringLiteral("typed"));
        QVERIFY(rig.show(inspectedPhoto(2)));
        QVERIFY(!rig.view->editingEXIF());
        QVERIFY(rig.view->editButton());
        rig.engine.waitForQuiet();
        QCOMPARE(rig.engine.count("PUT", QStringLiteral("api/images/1/exif")), 0);
    }

    void aNewNameOrPathOfTheSameSizeMovesNothing()
    {
        InspectorRig rig;
        // The first two paths have the same length and differ only in digits, so they should take
        // the same number of lines. The third is long enough to need more.
        const ImageItem first = inspectedPhoto(1, QStringLiteral("/Photos/2023/IMG_0001.jpg"));
        const ImageItem next = inspectedPhoto(2, QStringLiteral("/Photos/2024/IMG_0002.jpg"));
        const ImageItem deeper = inspectedPhoto(
            3, QStringLiteral("/Volumes/Photos/2023/Shoot 12/Day two, afternoon/Second card/IMG_000123.jpg"));
        rig.store->setImages({first, next, deeper});
        rig.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        // Shows a photo and waits until its file has been looked for and the column has settled.
        const auto showSettled = [&](const ImageItem &item) {
            // An optional with a value means the file has been looked for, whatever the result.
            // The comma expression then runs the pending layout events and yields true, so the
            // whole chain stays a bool for `QVERIFY`.
            return rig.show(item) && eventually([&] { return rig.view->fileExists().has_value(); })
                   && (QCoreApplication::processEvents(), true);
        };
        QVERIFY(showSettled(first));
        QWidget *column = rig.view->findChild<QScrollArea *>(QStringLiteral("photoInspector"))->widget();
        QWidget *source = rig.view->findChild<QWidget *>(QStringLiteral("sourceFile"));
        QWidget *exif = rig.view->findChild<QWidget *>(QStringLiteral("exif"));
        const int sourceHeight = source->height();
        // Measured within the scrolled column and not the window, so a change of scroll position
        // cannot pass for a move of the section.
        const int exifTop = exif->mapTo(column, QPoint()).y();
        // Attached after the first photo has settled, so the layout work of opening the view is
        // not counted; what it sees comes from the steps that follow.
        EventCount requests(QEvent::LayoutRequest);
        column->installEventFilter(&requests);
        QVERIFY(showSettled(next));
        QVERIFY(rig.view->shownTexts().contains(QStringLiteral("IMG_0002.jpg")));
        QVERIFY(rig.view->findChild<QLabel *>(QStringLiteral("sourcePath"))->text().contains(QStringLiteral("2024")));
        QCOMPARE(requests.count, 0);
        QCOMPARE(exif->mapTo(column, QPoint()).y(), exifTop);
        // A path over more lines makes room for them: the sections below move down.
        QVERIFY(showSettled(deeper));
        QVERIFY(requests.count > 0);
        QVERIFY(source->height() > sourceHeight);
        // The section below moves by exactly what the source section gained. If that grew from 60
        // to 90 pixels, the EXIF section would start 30 pixels lower.
        QCOMPARE(exif->mapTo(column, QPoint()).y(), exifTop + source->height() - sourceHeight);
    }

    // Stepping from a decided photo to an undecided one narrows the header's badge: the column is
    // far wider than any badge and is not laid out again.
    void aNarrowerBadgeMovesNothing()
    {
        InspectorRig rig;
        // A decision of keep with 4 stars gives the badge "kept 4★", and the undecided photo has
        // no such text. That difference in width is what the test steps across.
        ImageItem decided = inspectedPhoto(1, QStringLiteral("/Photos/IMG_0001.jpg"));
        decided.userDecision = QStringLiteral("keep");
        decided.userStars = 4;
        const ImageItem undecided = inspectedPhoto(2, QStringLiteral("/Photos/IMG_0002.jpg"));
        rig.store->setImages({decided, undecided});
        rig.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        const auto showSettled = [&](const ImageItem &item) {
            return rig.show(item) && eventually([&] { return rig.view->fileExists().has_value(); })
                   && (QCoreApplication::processEvents(), true);
        };
        QVERIFY(showSettled(decided));
        QVERIFY(rig.view->shownTexts().contains(QStringLiteral("kept 4★")));
        QWidget *column = rig.view->findChild<QScrollArea *>(QStringLiteral("photoInspector"))->widget();
        // Counts layout requests reaching the column from here on. Installed any earlier, it would
        // also record those of showing the first photo, and the expected 0 could not hold.
        EventCount requests(QEvent::LayoutRequest);
        column->installEventFilter(&requests);
        QVERIFY(showSettled(undecided));
        QVERIFY(!rig.view->shownTexts().contains(QStringLiteral("kept 4★")));
        QCOMPARE(requests.count, 0);
    }

    // A section that takes fewer lines is laid out before the column gives it its new height: its
    // title and rows stay where they are meanwhile.
    void aSectionThatShrinksMovesNothingOfItsOwn()
    {
        InspectorRig rig;
        ImageItem longer = inspectedPhoto(1);
        longer.vlmRating = 4;
        // The reason text and the two reject codes make this assessment section taller. The second
        // photo has neither, so stepping to it shrinks the section.
        longer.vlmReason = QStringLiteral("A sharp, well exposed frame of the whole group, everyone looking at the camera.");
        longer.reasons = QStringLiteral("duplicate,similar");
        const ImageItem shorter = inspectedPhoto(2);
        rig.store->setImages({longer, shorter});
        rig.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        QVERIFY(rig.show(longer));
        QWidget *section = rig.view->findChild<QWidget *>(QStringLiteral("assessment"));
        auto *title = section->findChild<QLabel *>(QStringLiteral("sectionTitle"));
        auto *rows = section->findChild<QWidget *>(QStringLiteral("assessmentRows"));
        // Waits until the column has given the section the height it asks for. Measured sooner,
        // `tallerSection` and `rowsAt` could be values from a layout still in progress.
        QVERIFY(eventually([&] { return section->height() == section->sizeHint().height(); }));
        const int tallerSection = section->height();
        const QPoint rowsAt = rows->pos();
        // Where the rows were put, each time they were.
        struct Places : QObject {
            QList<QPoint> seen;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Move)
                    seen << static_cast<QMoveEvent *>(event)->pos();
                // Returning false lets the event go on to the rows, so watching them does not
                // change how they are moved.
                return false;
            }
        } rowsPlaces;
        EventCount titleResized(QEvent::Resize);
        title->installEventFilter(&titleResized);
        rows->installEventFilter(&rowsPlaces);
        QVERIFY(rig.show(shorter));
        // Both conditions are needed: the height matched the size hint before the step as well, so
        // that check alone could pass before anything had shrunk.
        QVERIFY(eventually([&] { return section->height() < tallerSection && section->height() == section->sizeHint().height(); }));
        QCOMPARE(titleResized.count, 0);
        // Moves are allowed as long as they put the rows where they already were. An empty list is
        // fine too, as it means the rows were not moved at all.
        for (const QPoint &at : std::as_const(rowsPlaces.seen))
            QCOMPARE(at, rowsAt);
        // `QRect::bottom()` is top plus height minus one, so in a section 80 pixels high, rows
        // that reach its lower edge have a bottom of 79.
        QCOMPARE(rows->geometry().bottom(), section->height() - 1);
    }

    // Qt Test pairs this with the test of the same name without `_data` and runs that test once
    // for each row, giving three widths from roomy to too narrow for the file name.
    void theNameAndPathFollowTheColumnsWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 420;
        QTest::newRow("usual") << 300;
        QTest::newRow("narrow") << 150;
    }
    void theNameAndPathFollowTheColumnsWidth()
    {
        QFETCH(int, width);
        InspectorRig rig;
        const ImageItem photo = inspectedPhoto(
            1, QStringLiteral("/Volumes/Photos/2023/Shoot 12/Day two/A rather long file name of a scanned print 0042.jpg"));
        rig.store->setImages({photo});
        rig.view->show();
        QVERIFY(rig.show(photo));
        // Resized after the photo is shown, so the name and path must be fitted again to the new
        // width and not just when they are first set.
        rig.view->resize(width, 900);
        QWidget *column = rig.view->findChild<QScrollArea *>(QStringLiteral("photoInspector"))->widget();
        auto *name = rig.view->findChild<QLabel *>(QStringLiteral("fileName"));
        auto *path = rig.view->findChild<QLabel *>(QStringLiteral("sourcePath"));
        // Both take the column's width inside its margins, and the path is as tall as its lines.
        QVERIFY(eventually([&] {
            // The 24 is the left and right margin together: in a column 300 wide both labels are
            // 276. The column's own width is used because it can differ from the view's.
            return name->width() == column->width() - 24 && path->width() == column->width() - 24
                   && path->height() == path->sizeHint().height();
        }));
        // Their texts fit that width.
        const QFontMetrics nameMetrics(name->font());
        QVERIFY(nameMetrics.horizontalAdvance(name->text()) <= name->width());
        // Compares two booleans: the tooltip is empty exactly when the name is shown in full. A
        // shortened name must have a tooltip, and a complete one must not.
        QCOMPARE(name->toolTip().isEmpty(), name->text() == QStringLiteral("A rather long file name of a scanned print 0042.jpg"));
        // The line breaks are part of the path's text, so splitting at them gives the lines as
        // shown. There may be four at most, and each is measured on its own, with 2 pixels of
        // tolerance.
        const QStringList lines = path->text().split(u'\n');
        QVERIFY(lines.size() <= 4);
        for (const QString &line : lines)
            QVERIFY2(QFontMetrics(path->font()).horizontalAdvance(line) <= path->width() + 2, qPrintable(line));
    }

    void doubleClickingAPersonOpensIt()
    {
        InspectorRig rig;
        rig.people[1] = QJsonArray{personJson(42, QStringLiteral("Ana"), QStringLiteral("human"))};
        rig.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        QVERIFY(rig.show(inspectedPhoto(1)));
        InspectorGrid *grid = rig.view->peopleGrid();
        QCOMPARE(grid->toolTipOf(0), QStringLiteral("Double-click to open Ana’s page"));
        // The click position is worked out from the cell's rectangle, so the grid must be visible
        // and laid out first; an empty rectangle would put the double-click outside the cell.
        QVERIFY(eventually([&] { return grid->isVisible() && !grid->cellRect(0).isEmpty(); }));
        // A corner of the cell, where nothing is drawn, answers as well.
        QTest::mouseDClick(grid, Qt::LeftButton, {}, grid->cellRect(0).bottomRight() - QPoint(1, 1));
        // Comparing the whole list also shows that one double-click opens the person once, not
        // once for each press.
        QCOMPARE(rig.openedPersons, QList<qint64>{42});
    }
};

// The class with `Q_OBJECT` is defined in this source file and not in a header, so its moc output
// has to be included at the end, after the class definition.
KORIMBEL_TEST_MAIN(InspectorViewTest)
#include "tst_inspectorview.moc"
