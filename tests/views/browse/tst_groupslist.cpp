// The groups list and the group strip: the rules they draw by (focused group, selected frame,
// "Resume", tooltips) and the views over a fake engine: the empty state, keys across cards, clicks,
// "Review", and the strip's current group.

#include "CullRig.h"
#include "support/TestMain.h"
#include "views/browse/AsyncImage.h"
#include "views/browse/GroupCardList.h"
#include "views/browse/GroupStrip.h"
#include "views/browse/GroupTexts.h"
#include "views/browse/GroupsListView.h"
#include "views/common/EmptyStateView.h"
#include "views/common/SystemColor.h"

#include <QPushButton>
#include <QScrollBar>

using namespace testing;

namespace {

// Groups "a" (photos 2, 1, 3: the keeper first), "b" (4–5) and "c" (6–7), and a lone photo 8.
QList<ImageItem> groupedFrames()
{
    QList<ImageItem> photos{frame(1, "a", 3, 2), frame(2, "a", 3, 1, true), frame(3, "a", 3, 3), frame(4, "b", 2, 1, true),
                            frame(5, "b", 2, 2),    frame(6, "c", 2, 1, true), frame(7, "c", 2, 2), photo(8)};
    // Index 1 is photo 2, the keeper of "a". It is the only frame given a decision here, so the
    // cards start with a mix of decided and undecided groups.
    photos[1].userDecision = QStringLiteral("keep");
    return photos;
}

PhotoGroup groupOf(const QString &id, const QList<qint64> &ids)
{
    // Fills in only the id and the members, in the order of the ids given; the functions tested
    // with it get no other group data.
    PhotoGroup group;
    group.id = id;
    QList<ImageItem> members;
    for (qint64 i : ids)
        members.append(photo(i));
    group.members = PhotoRowList::of(members);
    return group;
}

// A culling rig with a groups list on top, which records what the list reports: opened ids in
// order and the number of previews. The list is built on the store and state of the base class; as
// a member of the derived class it is destroyed before them. Its callbacks capture this, so the
// rig has to stay where it was built.
struct GroupsRig : CullRig {
    std::unique_ptr<GroupsListView> list;
    QStringList opened;
    int previews = 0;

    GroupsRig()
    {
        store->setImages(groupedFrames());
        list = std::make_unique<GroupsListView>(store.get(), CullBindings::of(&state));
        list->setTileSize(120);
        list->setOnOpen([this](const QString &id) { opened << id; });
        list->setOnPreview([this] { ++previews; });
        // The cursor counts along this flattened list, across cards: 0 to 2 are photos 2, 1 and 3
        // of "a", 3 and 4 are "b", 5 and 6 are "c". The lone photo 8 has no place in it.
        list->setItems(store->flattenedGroups().toList());
        // Pictures are painted on the spot in the size asked for, so no test depends on the engine
        // serving image data.
        list->cards()->previews()->setSource([](const QUrl &, const QSize &size) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            return image;
        });
    }

    bool show(int width = 700, int height = 420)
    {
        list->resize(width, height);
        list->show();
        return QTest::qWaitForWindowExposed(list.get());
    }

    QPoint thumbCentre(qsizetype group, qsizetype member) const
    {
        // Takes positions, not ids: the group's place in the list and the frame's place in its
        // card. The result is in viewport coordinates, which is why the clicks go to the viewport.
        return list->cards()->thumbRect(group, member).center();
    }
};

} // namespace

// Tests first the plain functions in GroupTexts, which need no widgets, then the list, its picture
// cache and the strip. The widget tests follow one pattern: build a rig, show it, send a key or
// click, wait for animations or requests to settle, then check the shared state, the callbacks or
// the recorded requests.
class GroupsListTest : public QObject {
    Q_OBJECT
private slots:
    void focusedGroup_data()
    {
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("group");
        QTest::newRow("first card") << 0 << QStringLiteral("a");
        QTest::newRow("second card") << 3 << QStringLiteral("b");
        QTest::newRow("last frame") << 6 << QStringLiteral("c");
        // There are seven items, so 6 is the last valid cursor and 7 is one too far.
        QTest::newRow("past the end") << 7 << QString();
        QTest::newRow("negative") << -1 << QString();
    }
    void focusedGroup()
    {
        QFETCH(int, cursor);
        QFETCH(QString, group);
        const QList<PhotoGroup> groups{groupOf("a", {1, 2, 3}), groupOf("b", {4, 5}), groupOf("c", {6, 7})};
        QList<ImageItem> items;
        for (qint64 id = 1; id <= 7; ++id)
            items.append(photo(id));
        // A missing group becomes a null QString, so one column can hold both outcomes.
        QCOMPARE(GroupTexts::focusedGroupID(groups, items, cursor).value_or(QString()), group);
    }

    void thumbSelected_data()
    {
        QTest::addColumn<std::optional<qsizetype>>("position");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QList<qint64>>("selection");
        QTest::addColumn<bool>("selected");
        QTest::newRow("at the cursor") << std::optional<qsizetype>(2) << 2 << QList<qint64>{} << true;
        QTest::newRow("elsewhere") << std::optional<qsizetype>(1) << 2 << QList<qint64>{} << false;
        // Position 1 holds photo 2, which is in the selection. Once something is selected, the
        // selection decides and the cursor no longer counts.
        QTest::newRow("selected") << std::optional<qsizetype>(1) << 2 << QList<qint64>{2, 5} << true;
        // The reverse case: the cursor is on position 2, but that is photo 3 and only photo 2 is
        // selected.
        QTest::newRow("cursor not selected") << std::optional<qsizetype>(2) << 2 << QList<qint64>{2} << false;
        // A frame that has no place in the list is not selected, even with the cursor at 0.
        QTest::newRow("no position") << std::optional<qsizetype>() << 0 << QList<qint64>{} << false;
    }
    void thumbSelected()
    {
        QFETCH(std::optional<qsizetype>, position);
        QFETCH(int, cursor);
        QFETCH(QList<qint64>, selection);
        QFETCH(bool, selected);
        QList<ImageItem> items;
        for (qint64 id = 1; id <= 5; ++id)
            items.append(photo(id));
        QCOMPARE(GroupTexts::thumbSelected(position, items, cursor, QSet<qint64>(selection.begin(), selection.end())), selected);
    }

    void texts()
    {
        QCOMPARE(GroupTexts::thumbTooltip(QStringLiteral("a.jpg"), true, true),
                 QStringLiteral("a.jpg · the AI's suggested keeper · kept"));
        QCOMPARE(GroupTexts::thumbTooltip(QStringLiteral("a.jpg"), false, false), QStringLiteral("a.jpg"));
        QCOMPARE(GroupTexts::kindTitle(GroupKind::nearIdentical), QStringLiteral("Near-identical"));
        QCOMPARE(GroupTexts::listHeader(3),
                 QStringLiteral("3 groups of near-identical photos. Click a frame to select it (Ctrl/⇧ for several) and use "
                                "Enter/X to cull, or open a group."));
        const QList<PhotoGroup> groups{groupOf("a", {1, 2}), groupOf("b", {3, 4})};
        QVERIFY(!GroupTexts::resumeGroup(groups, std::nullopt));
        // A bookmark may name a group that is not in the list; that counts the same as having no
        // bookmark.
        QVERIFY(!GroupTexts::resumeGroup(groups, QStringLiteral("gone")));
        QCOMPARE(GroupTexts::resumeGroup(groups, QStringLiteral("b"))->id, QStringLiteral("b"));
        // Every decision shows on its frame, as the grid names it.
        ImageItem member = photo(1);
        QVERIFY(!GroupTexts::decisionBadge(member));
        member.userDecision = QStringLiteral("keep");
        QCOMPARE(GroupTexts::decisionBadge(member)->text, QStringLiteral("keep"));
        QCOMPARE(GroupTexts::decisionBadge(member)->color, SystemColor::green());
        member.userDecision = QStringLiteral("delete");
        QCOMPARE(GroupTexts::decisionBadge(member)->text, QStringLiteral("delete"));
        QCOMPARE(GroupTexts::decisionBadge(member)->color, SystemColor::red());
    }

    void noGroupsShowsTheEmptyStateAndTakesNoKeys()
    {
        CullRig rig;
        rig.store->setImages({photo(1), photo(2)});
        GroupsListView list(rig.store.get(), CullBindings::of(&rig.state));
        list.setItems({});
        QVERIFY(list.showsEmptyState());
        QCOMPARE(list.emptyState()->title(), QStringLiteral("No groups"));
        list.show();
        // Sends the key straight to the cards, although the empty state is showing, to prove that
        // they don't act on it either.
        rig.sendKey(list.cards(), Qt::Key_Return, QStringLiteral("\r"));
        // A count of zero means something only after late requests have had time to arrive.
        rig.engine.waitForQuiet();
        QCOMPARE(rig.engine.count("PUT", QStringLiteral("api/images/1/decision")), 0);
    }

    void resumeOnlyForABookmarkedGroupShown()
    {
        GroupsRig rig;
        QVERIFY(rig.show());
        QPushButton *resume = rig.list->cards()->resumeButton();
        QVERIFY(resume->isHidden());
        // A bookmark for a group that isn't listed must not bring up the button. The list learns
        // of the change from the store; nothing here refreshes it.
        rig.store->setBookmarkedGroupID(QStringLiteral("elsewhere"));
        QVERIFY(resume->isHidden());
        rig.store->setBookmarkedGroupID(QStringLiteral("b"));
        QVERIFY(!resume->isHidden());
        QCOMPARE(resume->text(), QStringLiteral("Resume"));
        resume->click();
        QCOMPARE(rig.opened, QStringList{QStringLiteral("b")});
    }

    void downCrossesCardsAndScrollsThemIntoView()
    {
        GroupsRig rig;
        QVERIFY(rig.show(700, 260)); // about one card at a time
        GroupCardList *cards = rig.list->cards();
        rig.state.setCursor(2); // the last frame of "a"
        rig.sendKey(cards, Qt::Key_Down);
        QCOMPARE(rig.state.cursor(), 3); // the first frame of "b"
        // Scrolling is animated, so the card's rectangle is only worth checking once it has come
        // to rest.
        QVERIFY(eventually([&] { return !cards->isScrolling(); }));
        QVERIFY(cards->viewport()->rect().contains(cards->cardRect(1)));
        // Jumps to photo 7, the end of the flattened list. Down can't move the cursor further, yet
        // the last card must still end up fully in view.
        rig.state.setCursor(6);
        rig.sendKey(cards, Qt::Key_Down);
        QCOMPARE(rig.state.cursor(), 6); // the very last frame stays
        QVERIFY(eventually([&] { return !cards->isScrolling(); }));
        QVERIFY(cards->viewport()->rect().contains(cards->cardRect(2)));
    }

    void returnOnTheKeeperKeepsThatFrameOnly()
    {
        GroupsRig rig;
        QVERIFY(rig.show());
        rig.state.setCursor(3); // photo 4, the keeper of "b"
        rig.sendKey(rig.list->cards(), Qt::Key_Return, QStringLiteral("\r"));
        QVERIFY(rig.engine.waitForRequests(1));
        // Waiting for the first request alone could miss a second one for photo 5, so the counts
        // are taken after the engine has gone quiet.
        rig.engine.waitForQuiet();
        QCOMPARE(rig.engine.count("PUT", QStringLiteral("api/images/4/decision")), 1);
        QCOMPARE(rig.engine.count("PUT", QStringLiteral("api/images/5/decision")), 0);
        QCOMPARE(rig.engine.requestsTo("PUT", QStringLiteral("api/images/4/decision")).first().json().value("decision").toString(),
                 QStringLiteral("keep"));
    }

    void clicksSelectFramesAndOpenGroups()
    {
        GroupsRig rig;
        QVERIFY(rig.show());
        GroupCardList *cards = rig.list->cards();
        QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, rig.thumbCentre(0, 1));
        // The second frame of "a" is photo 1, because the keeper, photo 2, is drawn first. A plain
        // click moves the cursor and leaves the selection empty.
        QCOMPARE(rig.state.cursor(), 1);
        QVERIFY(rig.state.selection().isEmpty());
        QTest::mouseClick(cards->viewport(), Qt::LeftButton, Qt::ControlModifier, rig.thumbCentre(1, 0));
        // The first Ctrl click also takes in the frame the cursor was on, so photo 1 joins photo
        // 4.
        QCOMPARE(rig.state.selection(), (QSet<qint64>{1, 4})); // the keeper, photo 2, comes first
        // A double click on a frame previews it alone.
        QTest::mouseDClick(cards->viewport(), Qt::LeftButton, {}, rig.thumbCentre(1, 1));
        // The second frame of "b" is photo 5, at index 4. The double click also clears the
        // selection made above, so the preview shows this frame only.
        QCOMPARE(rig.state.cursor(), 4);
        QVERIFY(rig.state.selection().isEmpty());
        QCOMPARE(rig.previews, 1);
        // "Review", and a double click beside the frames, open the group.
        QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, cards->reviewRect(1).center());
        const QRect card = cards->cardRect(0);
        // A point near the right edge of the card, where the three small frames of "a" don't
        // reach.
        QTest::mouseDClick(cards->viewport(), Qt::LeftButton, {}, QPoint(card.right() - 20, card.top() + 40));
        QCOMPARE(rig.opened, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    }

    void comingOnScreenCentresTheGroupAskedFor()
    {
        GroupsRig rig;
        QList<ImageItem> many = groupedFrames();
        for (int g = 0; g < 20; ++g) {
            const QString id = QStringLiteral("g%1").arg(g);
            // Ids from 100 up keep clear of photos 1 to 8 in the base set.
            many << frame(100 + 2 * g, id, 2, 1, true) << frame(101 + 2 * g, id, 2, 2);
        }
        rig.store->setImages(many);
        rig.list->setItems(rig.store->flattenedGroups().toList());
        // Asked for before the window is shown, when the view has no final size yet; the centring
        // has to hold once it is on screen.
        rig.list->setScrollTo(QStringLiteral("g12"));
        QVERIFY(rig.show(700, 400));
        GroupCardList *cards = rig.list->cards();
        // "a", "b" and "c" come first, so "g12" is at index 15.
        const qsizetype g12 = 3 + 12;
        QCOMPARE(cards->groups().at(g12).id, QStringLiteral("g12"));
        QVERIFY(qAbs(cards->cardRect(g12).center().y() - cards->viewport()->height() / 2) <= 2);
        // Only the cards on screen have their pictures.
        QVERIFY(eventually([&] { return cards->previews()->keptCount() > 0; }));
        const auto [first, last] = cards->visibleGroups();
        QVERIFY(last - first <= 4);
        // The groups added here have two frames each, so the visible cards need at most two
        // pictures apiece.
        QVERIFY(cards->previews()->keptCount() <= (last - first) * 2);
    }

    void aLargerCellAsksForASharperPicture()
    {
        AsyncImage previews;
        QList<QSize> asked;
        // The source notes each size it is called with, so the list shows which requests were
        // answered from the picture already kept. It makes the image itself and leaves the address
        // unused.
        previews.setSource([&](const QUrl &, const QSize &size) {
            asked << size;
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::gray);
            return image;
        });
        const QUrl url(QStringLiteral("http://127.0.0.1:1/api/images/1/cache"));
        previews.request(url, QSize(100, 100));
        previews.request(url, QSize(80, 80)); // the picture at hand does
        previews.request(url, QSize(200, 200));
        previews.request(url, QSize(200, 200)); // only once
        // 80 is covered by the 100 picture, 200 is larger and asks again, and the repeated 200
        // adds nothing.
        QCOMPARE(asked, (QList<QSize>{QSize(100, 100), QSize(200, 200)}));
        QCOMPARE(previews.image(url).size(), QSize(200, 200));
        // An empty set of addresses to keep drops every picture.
        previews.keepOnly({});
        QVERIFY(previews.image(url).isNull());
        QCOMPARE(previews.keptCount(), 0);
    }

    void theStripMarksAndCentresTheOpenGroup()
    {
        CullRig rig;
        QList<ImageItem> many;
        for (int g = 0; g < 30; ++g) {
            const QString id = QStringLiteral("g%1").arg(g);
            many << frame(1 + 2 * g, id, 2, 1, true) << frame(2 + 2 * g, id, 2, 2);
        }
        rig.store->setImages(many);
        GroupStrip strip(rig.store.get());
        QStringList selected;
        strip.setOnSelect([&](const QString &id) { selected << id; });
        strip.setGroups(rig.store->groups());
        strip.setCurrentID(QStringLiteral("g20"));
        strip.resize(400, strip.sizeHint().height());
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        // Set before the strip was shown, the current group is in place as soon as the window is
        // up, with no wait for scrolling. One cell of leeway is allowed around the middle.
        QVERIFY(qAbs(strip.cellRect(20).center().x() - strip.viewport()->width() / 2) <= GroupStrip::cellSize);
        QTest::mouseClick(strip.viewport(), Qt::LeftButton, {}, strip.cellRect(19).center());
        QCOMPARE(selected, QStringList{QStringLiteral("g19")});
        QCOMPARE(strip.currentID(), std::optional<QString>(QStringLiteral("g20"))); // the host switches, not the strip
        strip.setCurrentID(QStringLiteral("g3"));
        // On a visible strip the same call scrolls with an animation, so the position is checked
        // only after it ends.
        QVERIFY(strip.isScrolling());
        QVERIFY(eventually([&] { return !strip.isScrolling(); }));
        QVERIFY(qAbs(strip.cellRect(3).center().x() - strip.viewport()->width() / 2) <= GroupStrip::cellSize);
    }
};

KORIMBEL_TEST_MAIN(GroupsListTest)
#include "tst_groupslist.moc"
