// Every view over the photo list shows what its list holds after each kind of change: what the
// window shows (the backing store, painted in the pieces the view chose to repaint) is, pixel for
// pixel, what a whole new paint of the view shows. The grid, the reviewer and the groups list.

#include "CullRig.h"

#include "views/browse/AsyncImage.h"
#include "views/browse/GroupCardList.h"
#include "views/browse/GroupsListView.h"
#include "views/browse/ReviewerView.h"
#include "views/common/WindowPixels.h"
#include "support/TestMain.h"

#include <QAbstractItemModelTester>
#include <QtTest>

#include <algorithm>

using namespace std::chrono_literals;
using namespace testing;

namespace {

// Frames 1–39 in clusters of three (cluster "c1" holds 1–3, the first frame its keeper), then the
// lone photo 40; other lists start elsewhere.
QList<ImageItem> clusteredFrames(int count, int first = 1)
{
    // Ids run on from `first`, and the cluster start is taken by integer division: for id 5, i is
    // 4, 4 / 3 * 3 is 3, so start is 4 and the frame is the second of "c4". The last photo is lone
    // whatever the count. clusteredFrames(20, 300) therefore ends with 318 as the one frame of
    // "c318", still passed a size of 3, and then photo 319.
    QList<ImageItem> items;
    for (int i = 0; i < count; ++i) {
        const qint64 id = first + i;
        if (i == count - 1) {
            items.append(photo(id));
            continue;
        }
        const qint64 start = first + i / 3 * 3;
        items.append(frame(id, QStringLiteral("c%1").arg(start), 3, id - start + 1, id == start));
    }
    return items;
}

// The list a view is given next, and the cursor set straight after it.
struct ListChange {
    QList<ImageItem> after;
    int cursor = 0;
};

// The list and cursor after the change named `kind`, made to `before` with the cursor at `cursor`;
// the cursor stays where the window leaves it (the same position, or the top after a filter change).
ListChange changedList(const QString &kind, QList<ImageItem> before, int cursor)
{
    QList<ImageItem> list = before;
    if (kind == u"removed before the cursor") {
        // Needs a cursor of at least 3. At cursor 9 this takes index 6, photo 7, which is the
        // keeper of its cluster.
        list.removeAt(cursor - 3);
    } else if (kind == u"removed at the cursor") {
        list.removeAt(cursor);
    } else if (kind == u"removed after the cursor") {
        list.removeAt(cursor + 2);
    } else if (kind == u"several removed") {
        // Highest index first, so that a removal does not shift the ones still to come: at cursor
        // 4 these are indexes 8, 5 and 3 of the list as it was.
        for (const int at : {cursor + 4, cursor + 1, cursor - 1})
            list.removeAt(at);
    } else if (kind == u"a run removed") {
        // At cursor 4 photos 5 to 7 go, which cuts into two clusters; at cursor 9 photos 10 to 12
        // go, one whole cluster.
        list.remove(cursor, 3);
    } else if (kind == u"all removed") {
        // Cursor 0 is then outside the list, since there is no first photo.
        return {{}, 0};
    } else if (kind == u"inserted") {
        list.insert(cursor - 1, photo(500));
    } else if (kind == u"moved") {
        // At cursor 4 index 6 goes to index 2: photo 7 lands between photos 2 and 3, in the middle
        // of another cluster.
        list.move(cursor + 2, cursor - 2);
    } else if (kind == u"reordered") {
        std::reverse(list.begin(), list.end());
    } else if (kind == u"reset") {
        // Ids 200 to 239 share none with the list before, so no photo can be carried over.
        list = clusteredFrames(int(before.size()), 200);
    } else if (kind == u"a decision") {
        // The order and the ids stay; two photos side by side change their content.
        list[cursor].userDecision = QStringLiteral("keep");
        list[cursor + 1].userDecision = QStringLiteral("delete");
    } else if (kind == u"a rotation") {
        list[cursor].userRotation = 90;
    } else if (kind == u"a page appended") {
        list.append(clusteredFrames(20, 300));
    } else if (kind == u"a filter change") {
        // The even ids go, photo 40 among them, and 20 photos stay. Cluster "c1" keeps 1 and 3,
        // while "c4" keeps only 5 and loses its keeper.
        list.removeIf([](const ImageItem &item) { return item.id % 2 == 0; });
        return {list, 0};
    }
    // A kind that matches no branch comes back unchanged and would test nothing, so each name in
    // listChangeTable needs its branch here, spelled the same.
    return {list, cursor};
}

// The rows for all three views. The row name is also the value of `kind` that changedList
// compares.
void listChangeTable()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"removed before the cursor", "removed at the cursor", "removed after the cursor",
                             "several removed", "a run removed", "all removed", "inserted", "moved", "reordered", "reset",
                             "a decision", "a rotation", "a page appended", "a filter change"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void compareShownWithAfresh(QWidget *widget)
{
    // A failing QVERIFY2 returns from this helper only: the failure is recorded, but the calling
    // test goes on.
    const qsizetype differing = differingPixels(shownInWindow(widget), paintedAfresh(widget));
    QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ from a whole repaint").arg(differing)));
}

// The groups list's pictures, each in its photo's colour, without the network.
QImage groupPictureByPhoto(const QUrl &url, const QSize &size)
{
    // In a path such as /api/images/7/cache the leading slash makes section 0 empty, so section 3
    // is the id, 7.
    QImage image(size, QImage::Format_RGB32);
    image.fill(photoColour(url.path().section(u'/', 3, 3).toLongLong()));
    return image;
}

} // namespace

// Each test shows the same 40 photos, lets the view settle and compares once, so that a difference
// found after the change comes from the change. Then it hands over the new list and the new
// cursor, settles and compares again.
class ListChangesTest : public QObject {
    Q_OBJECT
private slots:
    void gridPaintsEveryChange_data() { listChangeTable(); }
    void gridPaintsEveryChange()
    {
        QFETCH(QString, kind);
        GridRig rig(0ms, true);
        // Checks the model's signals and indexes during every change, and reports a broken one as
        // a failure of this test.
        QAbstractItemModelTester tester(rig.view->photoModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QList<ImageItem> before = clusteredFrames(40);
        const int cursor = 9;
        rig.view->setItems(before);
        rig.state.setCursor(cursor);
        rig.show(800, 600);
        // A picture still loading or a scroll still running would change pixels between the two
        // paintings that are compared.
        const auto busy = [&] { return rig.loader.activeCount() > 0 || rig.view->isScrolling(); };
        QVERIFY(settleRepaints(rig.engine, rig.view.get(), busy));
        compareShownWithAfresh(rig.view.get());

        const ListChange next = changedList(kind, before, cursor);
        // The list goes in before the cursor, so for a moment the old position meets the new list;
        // after "all removed" it lies outside it.
        rig.view->setItems(next.after);
        rig.state.setCursor(next.cursor);
        QVERIFY(settleRepaints(rig.engine, rig.view.get(), busy));
        QCOMPARE(rig.view->items().toList(), next.after);
        compareShownWithAfresh(rig.view.get());
    }

    void reviewerPaintsEveryChange_data() { listChangeTable(); }
    void reviewerPaintsEveryChange()
    {
        QFETCH(QString, kind);
        CullRig rig;
        rig.picturesByPhoto = true;
        // Locals die in reverse order: the reviewer first, then the loader, then the cache. This
        // also holds when a failed check returns early.
        ThumbnailCache cache;
        ThumbnailLoader loader{cache};
        // A fixed scale keeps the picture sizes independent of the screen the test runs on.
        loader.setDisplayScale([] { return 1.0; });
        const QList<ImageItem> before = clusteredFrames(40);
        const int cursor = 4;
        rig.state.setCursor(cursor);
        auto reviewer = std::make_unique<ReviewerView>(rig.store.get(), CullBindings::of(&rig.state), loader);
        reviewer->setPerPage(3);
        reviewer->setItems(before);
        reviewer->resize(1000, 600);
        reviewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(reviewer.get()));
        const auto busy = [&] { return loader.activeCount() > 0; };
        QVERIFY(settleRepaints(rig.engine, reviewer.get(), busy));
        compareShownWithAfresh(reviewer.get());

        const ListChange next = changedList(kind, before, cursor);
        reviewer->setItems(next.after);
        rig.state.setCursor(next.cursor);
        QVERIFY(settleRepaints(rig.engine, reviewer.get(), busy));
        compareShownWithAfresh(reviewer.get());
        // The reviewer goes while the loader still lives; its loads must then come to an end
        // before the loader itself leaves scope.
        reviewer.reset();
        QVERIFY(eventually([&] { return loader.activeCount() == 0; }));
    }

    void groupsListPaintsEveryChange_data() { listChangeTable(); }
    void groupsListPaintsEveryChange()
    {
        QFETCH(QString, kind);
        CullRig rig;
        const QList<ImageItem> before = clusteredFrames(40);
        const int cursor = 4;
        // The store has to hold the images first, because flattenedGroups() below takes the list
        // from it. The same order holds for the change.
        rig.store->setImages(before);
        rig.state.setCursor(cursor);
        GroupsListView list(rig.store.get(), CullBindings::of(&rig.state));
        list.cards()->previews()->setSource(groupPictureByPhoto);
        list.setTileSize(90);
        list.setItems(rig.store->flattenedGroups());
        list.resize(700, 600);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // The pictures come from the function set above and not from a ThumbnailLoader, so only
        // scrolling is watched.
        const auto busy = [&] { return list.cards()->isScrolling(); };
        QVERIFY(settleRepaints(rig.engine, &list, busy));
        compareShownWithAfresh(&list);

        const ListChange next = changedList(kind, before, cursor);
        rig.store->setImages(next.after);
        list.setItems(rig.store->flattenedGroups());
        rig.state.setCursor(next.cursor);
        QVERIFY(settleRepaints(rig.engine, &list, busy));
        compareShownWithAfresh(&list);
    }
};

KORIMBEL_TEST_MAIN(ListChangesTest)
#include "tst_listchanges.moc"
