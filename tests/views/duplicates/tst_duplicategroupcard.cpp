// One duplicate group's card: its header, its tiles and what their controls ask for.

#include "ReviewRig.h"

#include "support/TestMain.h"
#include "views/common/Formatters.h"
#include "views/common/SystemColor.h"
#include "views/browse/ThumbnailImage.h"
#include "views/duplicates/DuplicateMemberPreview.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace testing;

namespace {

// Drives a single group card outside the result list: the rig gives it a store on a fake engine,
// records each callback in a list and shows it at the height the card computes for its group.
// Tests then read the tiles' texts, colours and outlines, or click their controls and compare the
// lists. Selecting, toggling, keeping only one copy and enlarging are reported through callbacks,
// whereas dismissing a group goes from the card to the store and on to the engine. Members are
// built in dependency order, engine first, so the card is destroyed before the store it uses.
struct CardRig {
    FakeEngine engine;
    StoreFixture fixture{&engine};
    std::unique_ptr<LibraryStore> store = fixture.makeStore();
    DuplicateGroupCard card{store.get()};
    QList<qint64> selected;
    // The action is the one asked for by the click, not the one the member has.
    QList<std::pair<qint64, QString>> toggled;
    QList<qint64> keptOnly;
    QList<qint64> enlarged;

    explicit CardRig(const DupGroup &group)
    {
        // Set before the card gets its group, so that requests with no reply of their own are
        // answered from the start.
        engine.setFallback(FakeResponse::json(QJsonObject{}));
        card.setOnSelect([this](qint64 id) { selected.append(id); });
        card.setOnToggle([this](qint64 id, const QString &action) { toggled.append({id, action}); });
        card.setOnKeepOnly([this](const DupMember &m) { keptOnly.append(m.fileId); });
        card.setOnEnlarge([this](const DupMember &m) { enlarged.append(m.fileId); });
        card.setGroup(group);
        // There is no list around the card to size it, so the rig applies the height itself, for
        // the tile size the card starts with.
        card.resize(900, DuplicateGroupCard::heightFor(group, card.tileSize()));
        card.show();
    }
    // A destructor's body runs before its members are destroyed, so pending requests settle while
    // the card and the store still exist.
    ~CardRig() { engine.waitForQuiet(100); }
    DuplicateMemberTile &tile(int i) const { return *card.tiles().at(i); }
};

// The subdued text colour is the window text at 62% opacity. It is taken from the tile's own
// palette, so the comparison holds in a light or a dark theme.
QColor secondaryOf(const QWidget &widget)
{
    QColor colour = widget.palette().color(QPalette::WindowText);
    colour.setAlphaF(0.62f);
    return colour;
}

} // namespace

class DuplicateGroupCardTest : public QObject {
    Q_OBJECT
private slots:
    void differingAttributes_data()
    {
        QTest::addColumn<DupGroup>("group");
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<bool>("folderOrange");
        QTest::addColumn<bool>("dateOrange");
        QTest::addColumn<bool>("sizeOrange");

        // The common first copy: 2000 bytes, 4000 by 3000, with a capture date. Each row varies
        // the second copy against it.
        const DupMember a = shownMember(1, QStringLiteral("/p/a/IMG_1.jpg"));
        // Only the file names differ here, and a name doesn't count as a difference.
        QTest::newRow("none") << dupGroup(1, {a, shownMember(2, QStringLiteral("/p/a/IMG_1 copy.jpg"))}) << QString()
                              << false << false << false;
        QTest::newRow("folder and date")
            << dupGroup(1, {a, shownMember(2, QStringLiteral("/p/b/IMG_1.jpg"), 2000, 4000, 3000, qint64(1600000000))})
            << QStringLiteral("folder, date") << true << true << false;
        QTest::newRow("size only") << dupGroup(1, {a, shownMember(2, QStringLiteral("/p/a/IMG_2.jpg"), 1500)})
                                   << QStringLiteral("size") << false << false << true;
        // Resolution and size are two attributes in the header but share one line on the tile, so
        // a single orange flag covers both.
        QTest::newRow("resolution and size")
            << dupGroup(1, {a, shownMember(2, QStringLiteral("/p/a/IMG_2.jpg"), 900, 2000, 1500)}, QStringLiteral("optical"))
            << QStringLiteral("resolution, size") << false << false << true;
        // A missing date against a present one counts as a difference.
        QTest::newRow("a member without dates")
            << dupGroup(1, {a, shownMember(2, QStringLiteral("/p/a/IMG_2.jpg"), 2000, 4000, 3000, std::nullopt)})
            << QStringLiteral("date") << false << true << false;
    }
    void differingAttributes()
    {
        QFETCH(DupGroup, group);
        QFETCH(QString, attributes);
        QFETCH(bool, folderOrange);
        QFETCH(bool, dateOrange);
        QFETCH(bool, sizeOrange);
        QCOMPARE(DuplicateGroupCard::differingAttributes(group), attributes);

        CardRig rig(group);
        QCOMPARE(rig.card.countLabel()->text(), QStringLiteral("2 copies"));
        // isVisibleTo() asks whether the label would show with the card, so the answer doesn't
        // depend on the state of the window.
        QCOMPARE(rig.card.differLabel()->isVisibleTo(&rig.card), !attributes.isEmpty());
        if (!attributes.isEmpty())
            QCOMPARE(rig.card.differLabel()->text(), QStringLiteral("\u00B7 differ in ") + attributes);
        // Both tiles are marked, not just the one that departs from the other: the colour belongs
        // to the attribute within the group.
        for (int i = 0; i < 2; ++i) {
            const DuplicateMemberTile &tile = rig.tile(i);
            QCOMPARE(tile.folderColor(), folderOrange ? SystemColor::orange() : secondaryOf(tile));
            QCOMPARE(tile.dateColor(), dateOrange ? SystemColor::orange() : secondaryOf(tile));
            QCOMPARE(tile.sizeColor(), sizeOrange ? SystemColor::orange() : secondaryOf(tile));
        }
        // The tile without a capture date shows a dash, still in orange, since the date is what
        // differs.
        if (!group.members.at(1).captureAt)
            QCOMPARE(rig.tile(1).dateText(), QStringLiteral("—"));
    }

    void tileLines()
    {
        DupMember kept = shownMember(1, QStringLiteral("/photos/2024/Trip/IMG_1.jpg"), 2'400'000);
        DupMember extra = shownMember(2, QStringLiteral("/photos/2024/Trip/IMG_1 copy.jpg"), 2'400'000);
        // shownMember() builds a kept copy, so the action has to be changed to get one marked for
        // deletion. The reason's colour, the badge and the outline all follow from it.
        extra.action = QStringLiteral("delete");
        extra.reason = QStringLiteral("same bytes as the kept copy");
        CardRig rig(dupGroup(1, {kept, extra}));
        QCOMPARE(rig.tile(0).nameText(), QStringLiteral("IMG_1.jpg"));
        // The file name is cut off the path, and what remains fits on one line.
        QCOMPARE(rig.tile(0).folderLines(), QStringList{QStringLiteral("/photos/2024/Trip")});
        QCOMPARE(rig.tile(0).sizeText(), QStringLiteral("4000\u00D73000 \u00B7 ") + byteSizeText(2'400'000));
        QCOMPARE(rig.tile(0).dateText(), kept.dateText());
        QCOMPARE(rig.tile(0).reasonColor(), SystemColor::green());
        QCOMPARE(rig.tile(1).reasonColor(), secondaryOf(rig.tile(1)));
        QCOMPARE(rig.tile(1).reasonText(), QStringLiteral("same bytes as the kept copy"));
        QVERIFY(rig.tile(0).preview()->showsKeepBadge());
        QVERIFY(!rig.tile(1).preview()->showsKeepBadge());
        QCOMPARE(rig.tile(0).preview()->outline(), DuplicateMemberPreview::Outline::green);
        QCOMPARE(rig.tile(1).preview()->outline(), DuplicateMemberPreview::Outline::none);
        // The preview comes from the engine's cached rendering of the file.
        QCOMPARE(rig.tile(1).preview()->thumbnail().url()->path(), QStringLiteral("/api/images/2/cache"));

        // A folder too long for one line takes two, cut in the middle.
        const QString deep = QStringLiteral("/very/long/folder/names/that/never/end/in/this/library/of/many/photos/"
                                            "taken/over/the/years/by/the/whole/family");
        // At a width of 200 the first line is an untouched start of the path; the ellipsis must
        // fall in the second.
        const QStringList lines = DuplicateMemberTile::wrapFolder(deep, 200);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(1).contains(QChar(0x2026)));
        QVERIFY(deep.startsWith(lines.at(0)));
    }

    void theSelectedKeptCopyHasTheAccentOutlineAndTheBadge()
    {
        CardRig rig(dupGroup(1, {shownMember(1, QStringLiteral("/a/1.jpg")), shownMember(2, QStringLiteral("/a/2.jpg"))}));
        // Selection changes the outline from green to the accent colour, so the badge alone still
        // tells that this copy is kept. The other tile is kept too and stays green.
        rig.card.setSelectedID(qint64(1));
        QCOMPARE(rig.tile(0).preview()->outline(), DuplicateMemberPreview::Outline::accent);
        QVERIFY(rig.tile(0).preview()->showsKeepBadge());
        QCOMPARE(rig.tile(1).preview()->outline(), DuplicateMemberPreview::Outline::green);
    }

    void kindIconAndPreviewMatch()
    {
        DupGroup exact = dupGroup(1, {shownMember(1, QStringLiteral("/a/1.jpg")), shownMember(2, QStringLiteral("/a/2.jpg"))});
        exact.viaCache = true;
        CardRig rig(exact);
        QCOMPARE(rig.card.kindSymbol(), QStringLiteral("doc.on.doc.fill"));
        QVERIFY(rig.card.previewMatchBadge()->isVisibleTo(&rig.card));
        QCOMPARE(rig.card.previewMatchBadge()->text(), QStringLiteral("matched by preview"));
        QVERIFY(rig.card.previewMatchBadge()->toolTip().startsWith(QStringLiteral("The originals weren't available")));
        // The same card is given a second group, of the other kind and not matched by preview. Its
        // icon must change and the badge left from the first group must go.
        DupGroup optical = exact;
        optical.id = 2;
        optical.kind = QStringLiteral("optical");
        optical.viaCache = false;
        rig.card.setGroup(optical);
        QCOMPARE(rig.card.kindSymbol(), QStringLiteral("photo.on.rectangle"));
        QVERIFY(!rig.card.previewMatchBadge()->isVisibleTo(&rig.card));
        QCOMPARE(rig.card.notDuplicatesButton()->text(), QStringLiteral("Not duplicates"));
        QCOMPARE(rig.card.notDuplicatesButton()->toolTip(),
                 QStringLiteral("These are different photos. Remove this group and never flag these as duplicates again."));
    }

    void aTileSizeOf300()
    {
        const DupGroup group = dupGroup(1, {shownMember(1, QStringLiteral("/a/1.jpg")), shownMember(2, QStringLiteral("/a/2.jpg"))});
        CardRig rig(group);
        rig.card.setTileSize(300);
        // The preview is 4:3, so a width of 300 gives a height of 225.
        QCOMPARE(rig.tile(0).preview()->size(), QSize(300, 225));
        QCOMPARE(rig.tile(0).width(), 300);
        QCOMPARE(rig.tile(0).textWidth(), 300.0);
        QCOMPARE(rig.tile(1).x() - rig.tile(0).x(), 300 + DuplicateGroupCard::tileSpacing);
        // heightFor() works without a card, so it is compared with the height of a real tile:
        // padding above and below, the header, one gap and the tile. If the two disagreed, a card
        // sized by it would cut off its tiles or leave a gap.
        QCOMPARE(DuplicateGroupCard::heightFor(group, 300),
                 2 * DuplicateGroupCard::padding + DuplicateGroupCard::headerHeight() + DuplicateGroupCard::spacing
                     + rig.tile(0).height());
    }

    void controlsCallBack()
    {
        DupMember second = shownMember(2, QStringLiteral("/a/2.jpg"));
        second.action = QStringLiteral("delete");
        CardRig rig(dupGroup(5, {shownMember(1, QStringLiteral("/a/1.jpg")), second}));
        QTest::mouseClick(rig.tile(1).preview(), Qt::LeftButton);
        // Tiles are counted from 0 but the callbacks report file IDs, so the second tile gives 2.
        QCOMPARE(rig.selected, QList<qint64>{2});
        QTest::mouseDClick(rig.tile(0).preview(), Qt::LeftButton);
        QCOMPARE(rig.enlarged, QList<qint64>{1});
        QTest::mouseClick(rig.tile(1).keepButton(), Qt::LeftButton);
        QCOMPARE(rig.keptOnly, QList<qint64>{2});
        // The first copy is kept, so its delete button asks for "delete" with that copy's ID.
        QTest::mouseClick(rig.tile(0).deleteButton(), Qt::LeftButton);
        QCOMPARE(rig.toggled, (QList<std::pair<qint64, QString>>{{1, QStringLiteral("delete")}}));

        // "Not duplicates" is the card's own store call.
        rig.store->setDupGroups({rig.card.group()});
        QTest::mouseClick(rig.card.notDuplicatesButton(), Qt::LeftButton);
        // Any request satisfies this, such as one for a thumbnail, so the next line waits for the
        // dismissal itself.
        QVERIFY(rig.engine.waitForRequests(1));
        QVERIFY(eventually([&] { return rig.engine.count("POST", QStringLiteral("api/dedup/dismiss")) == 1; }));
        // The request names the group, 5, and not one of its files.
        QCOMPARE(rig.engine.requestsTo("POST", QStringLiteral("api/dedup/dismiss")).first().json().value("group_id").toInteger(), 5);
        // The dismissed group has left the store as well; it was put there just before the click
        // so that there is something to remove.
        QVERIFY(rig.store->dupGroups().isEmpty());
    }
};

KORIMBEL_TEST_MAIN(DuplicateGroupCardTest)
#include "tst_duplicategroupcard.moc"
