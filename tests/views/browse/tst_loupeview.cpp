// The loupe: its strip, "No photo", Escape and Space, the keys over the photos, clicks through the
// strip, and the previews of the neighbours fetched ahead.

#include "CullRig.h"

#include "views/browse/LoupeView.h"
#include "views/browse/PreviewLoader.h"
#include "views/browse/ZoomableImageView.h"
#include "views/common/EmptyStateView.h"
#include "views/common/SystemColor.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QtTest>

using namespace std::chrono_literals;
using testing::CullRig;

namespace {

// A loupe over the store and state of CullRig. As a member of the derived struct it is destroyed
// before them. The close callback holds `this`, so a rig has to stay where it was built.
struct LoupeRig : CullRig {
    std::unique_ptr<LoupeView> loupe;
    int closes = 0;

    explicit LoupeRig(const QList<ImageItem> &items, int cursor = 0)
    {
        // Set before the loupe exists, so the loupe starts at this position and does not see a
        // cursor change.
        state.setCursor(cursor);
        loupe = std::make_unique<LoupeView>(store.get(), CullBindings::of(&state));
        loupe->setItems(items);
        loupe->setOnClose([this] { ++closes; });
        loupe->resize(1000, 700);
        loupe->show();
    }

    bool shows(qint64 id)
    {
        // Waits for the preview to be on screen; false means it did not get there in time.
        // currentURL(), used in strip(), is checked without such a wait.
        return testing::eventually(
            [&] { return loupe->imageView()->shownURL() == std::optional<QUrl>(previewURL(id)); });
    }
};

// The folder is there to be left out: the strip is expected to show the file name alone.
ImageItem loupePhoto(qint64 id, const QString &name)
{
    return testing::photo(id, QStringLiteral("/shoot/") + name);
}

} // namespace

// Ids start at 1 and positions at 0, so in a list from gridPhotos the cursor n shows photo n + 1.
class LoupeViewTest : public QObject {
    Q_OBJECT
private slots:
    // The texts are expected in the order of the strip: file name, position, the AI's verdict,
    // then exif, decision and issue labels where there are such, and the key hint last. The item
    // is the middle one of three, hence "2 / 3".
    void strip_data()
    {
        QTest::addColumn<ImageItem>("item");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QColor>("chipColor");

        // Commas in the reasons become dots and underscores become spaces. No chip is expected
        // here, so the colour is left invalid, and a coloured chip would fail the comparison in
        // strip().
        ImageItem rejected = loupePhoto(2, QStringLiteral("IMG_0002.jpg"));
        rejected.hardReject = true;
        rejected.reasons = QStringLiteral("blurry,closed_eyes");
        rejected.userDecision = QStringLiteral("keep");
        rejected.userStars = 3;
        QTest::newRow("hard reject, kept with stars")
            << rejected
            << QStringList{"IMG_0002.jpg", "2 / 3", "AI: blurry · closed_eyes", "keep 3★", LoupeView::keyHint} << QColor();

        // Still a hard reject with the decision "keep": without reasons the verdict falls back to
        // "rejected", and zero stars leave no star text.
        ImageItem bare = rejected;
        bare.reasons.clear();
        bare.userStars = 0;
        QTest::newRow("hard reject without reasons, kept")
            << bare << QStringList{"IMG_0002.jpg", "2 / 3", "AI: rejected", "keep", LoupeView::keyHint} << QColor();

        // Four stars are shown as two because out_of_focus is among the flags; the mild row below
        // has "noisy" alone and keeps its four. A decision that is neither keep nor delete, here
        // "maybe", reads "delete".
        ImageItem severe = loupePhoto(2, QStringLiteral("DSC 9.jpg"));
        severe.stars = 4;
        severe.vlmFlags = QStringLiteral("out_of_focus, noisy");
        severe.iso = 200;
        severe.userDecision = QStringLiteral("maybe");
        // The exif line and the labels are asked of the item itself, so this row checks their
        // place in the strip and not their wording.
        QStringList texts{"DSC 9.jpg", "2 / 3", "AI: 2★", severe.exifLine(), "delete"};
        texts += severe.issueLabels();
        texts.append(LoupeView::keyHint);
        QTest::newRow("severe flag, exif, other decision") << severe << texts << SystemColor::orange();

        ImageItem mild = loupePhoto(2, QStringLiteral("a.jpg"));
        // value(0) gives an empty text if there is no label, so that case ends as a failed
        // comparison and not as a crash.
        mild.stars = 4;
        mild.vlmFlags = QStringLiteral("noisy");
        QTest::newRow("mild flag") << mild
                                   << QStringList{"a.jpg", "2 / 3", "AI: 4★", mild.issueLabels().value(0), LoupeView::keyHint}
                                   << SystemColor::gray();
    }

    void strip()
    {
        QFETCH(ImageItem, item);
        QFETCH(QStringList, texts);
        QFETCH(QColor, chipColor);
        LoupeRig rig({testing::photo(1), item, testing::photo(3)}, 1);
        QCOMPARE(rig.loupe->stripTexts(), texts);
        // With no chips this loop checks nothing; that the labels are there is covered by the
        // texts compared above.
        for (const Badge &chip : rig.loupe->chips()) {
            QCOMPARE(chip.color, chipColor);
            QCOMPARE(chip.symbol, QStringLiteral("exclamationmark.triangle.fill"));
        }
        QVERIFY(rig.loupe->emptyState()->isHidden());
        QCOMPARE(rig.loupe->imageView()->currentURL(), std::optional<QUrl>(rig.previewURL(item)));
    }

    void cursorOutsideTheListShowsNoPhoto()
    {
        // Three photos have the positions 0 to 2, so 5 is outside a list that is not empty.
        LoupeRig rig(testing::gridPhotos(3), 5);
        QVERIFY(rig.loupe->emptyState()->isVisible());
        QCOMPARE(rig.loupe->emptyState()->title(), QStringLiteral("No photo"));
        QVERIFY(rig.loupe->stripTexts().isEmpty());
        QVERIFY(rig.loupe->strip()->isHidden());
        // The callback only counts and leaves the loupe open, so the same loupe can take the next
        // key.
        rig.sendKey(rig.loupe.get(), Qt::Key_Escape);
        QCOMPARE(rig.closes, 1);
        rig.sendKey(rig.loupe.get(), Qt::Key_Space, QStringLiteral(" "));
        QCOMPARE(rig.closes, 2);
        // Back into the list: the photo shows again.
        rig.state.setCursor(2);
        QVERIFY(rig.loupe->emptyState()->isHidden());
        QCOMPARE(rig.loupe->stripTexts().value(1), QStringLiteral("3 / 3"));
    }

    void emptyListClosesOnlyWithEscape()
    {
        LoupeRig rig({}, 0);
        QVERIFY(rig.loupe->emptyState()->isVisible());
        // Space does not close here, unlike in the test above, where the list has photos and only
        // the cursor is outside.
        rig.sendKey(rig.loupe.get(), Qt::Key_Space, QStringLiteral(" "));
        QCOMPARE(rig.closes, 0);
        rig.sendKey(rig.loupe.get(), Qt::Key_Escape);
        QCOMPARE(rig.closes, 1);
        rig.loupe->closeButton()->click();
        QCOMPARE(rig.closes, 2);
    }

    void keysStepOneByOneAndDecideTheShownPhoto()
    {
        LoupeRig rig(testing::gridPhotos(5), 1);
        rig.state.setSelection({4, 5}); // the window's selection is not the loupe's
        // From 1, Down goes to 2, two Ups to 0 and Right to 1: the vertical keys too move by one
        // photo, not by a row.
        rig.sendKey(rig.loupe.get(), Qt::Key_Down, {}, true);
        QCOMPARE(rig.state.cursor(), 2);
        rig.sendKey(rig.loupe.get(), Qt::Key_Up);
        rig.sendKey(rig.loupe.get(), Qt::Key_Up);
        QCOMPARE(rig.state.cursor(), 0);
        rig.sendKey(rig.loupe.get(), Qt::Key_Right);
        QCOMPARE(rig.state.cursor(), 1);
        QCOMPARE(rig.state.selection(), (QSet<qint64>{4, 5}));
        // Drops the requests made so far, so that the counts below start at the key press.
        rig.engine.waitForQuiet();
        rig.engine.clearRequests();
        rig.sendKey(rig.loupe.get(), Qt::Key_4, QStringLiteral("4"));
        // The statistics request marks the point at which the decision is looked for. Cursor 1 is
        // photo 2, so the decision must go there and not to the selected photos 4 and 5.
        QVERIFY(testing::eventually([&] { return rig.engine.count("GET", QStringLiteral("api/stats")) == 1; }));
        QCOMPARE(rig.engine.requestsTo("PUT", QStringLiteral("api/images/2/decision")).value(0).json(),
                 (QJsonObject{{"decision", "keep"}, {"stars", 4}}));
        QCOMPARE(rig.engine.count("PUT", QStringLiteral("api/images/4/decision")), 0);
    }

    void clicksPassThroughTheStrip()
    {
        LoupeRig rig(testing::gridPhotos(2), 0);
        // childAt() passes over widgets that are transparent for mouse events, so it finds what a
        // click at this point would reach.
        const QPoint onStrip = rig.loupe->strip()->geometry().center();
        QWidget *hit = rig.loupe->childAt(onStrip);
        QVERIFY(hit);
        // The hit may be a child of the image view, so its descendants count too.
        QVERIFY(hit == rig.loupe->imageView() || rig.loupe->imageView()->isAncestorOf(hit));
    }

    // The neighbours' previews come after the current one is on screen, and stepping to one shows it
    // at once; photos that are no longer neighbours are let go.
    void neighboursAreFetchedAheadAndShownAtOnce()
    {
        LoupeRig rig(testing::gridPhotos(10), 4);
        QVERIFY(rig.shows(5));
        // Cursor 4 shows photo 5, so its neighbours are 4 and 6. Both have to be held before the
        // step, or the check right after the key would race the fetch.
        QVERIFY(testing::eventually([&] {
            return !rig.loupe->previews()->picture(rig.previewURL(6)).isNull()
                   && !rig.loupe->previews()->picture(rig.previewURL(4)).isNull();
        }));
        QCOMPARE(rig.previewFetches(5), 1);
        rig.sendKey(rig.loupe.get(), Qt::Key_Right, {}, true);
        // Checked without waiting: the picture is already in memory, so the key press alone must
        // bring it up.
        QCOMPARE(rig.loupe->imageView()->shownURL(), std::optional<QUrl>(rig.previewURL(6)));
        QVERIFY(testing::eventually([&] { return !rig.loupe->previews()->picture(rig.previewURL(7)).isNull(); }));
        // Photo 6 is current now, with 5 and 7 beside it; photo 4 is two steps away.
        QVERIFY(rig.loupe->previews()->picture(rig.previewURL(4)).isNull());
        rig.sendKey(rig.loupe.get(), Qt::Key_Left);
        QCOMPARE(rig.loupe->imageView()->shownURL(), std::optional<QUrl>(rig.previewURL(5)));
        // Photo 5 was kept as a neighbour of 6, so going there and back fetches neither a second
        // time.
        QCOMPARE(rig.previewFetches(6), 1);
        QCOMPARE(rig.previewFetches(5), 1);
        // Another list: nothing of the old one is kept.
        rig.loupe->setItems(testing::gridPhotos(3, 50));
        // The new list holds photos 50 to 52 while the cursor is still 4, outside it; the old
        // pictures must go even so.
        QVERIFY(rig.loupe->previews()->picture(rig.previewURL(6)).isNull());
        QVERIFY(rig.loupe->previews()->picture(rig.previewURL(5)).isNull());
    }
};

KORIMBEL_TEST_MAIN(LoupeViewTest)
#include "tst_loupeview.moc"
