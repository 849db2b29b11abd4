// The sidebar's pure parts: the two trees and their order, subtree counts, the section order, the
// Move-to candidates and their order, descendants, and the drop router's answers.

#include "SidebarLists.h"

#include "views/common/DragPayload.h"
#include "views/sidebar/MoveTargets.h"
#include "views/sidebar/SectionOrder.h"
#include "views/sidebar/SidebarDropRouter.h"
#include "views/sidebar/SidebarTrees.h"
#include "support/TestMain.h"

#include <QtTest>

using testing::namedAlbum;
using testing::namedCollection;

namespace {

// "name" or "name(child child …)" per root, in tree order.
template <class Node>
QString outline(const QList<Node> &nodes)
{
    // Recurses into itself for nested rows, so the whole tree becomes one comparable string. For
    // example, a root with children a and b, where a holds deep, prints as "Root(a(deep) b)".
    QStringList parts;
    for (const Node &node : nodes) {
        QString part = node.item.name;
        // A leaf carries no child list, so it prints as the bare name. The assertion holds the
        // trees to that rule: a child list that is present but empty would print as "name()".
        if (node.children) {
            Q_ASSERT(!node.children->isEmpty());
            part += u'(' + outline(*node.children) + u')';
        }
        parts.append(part);
    }
    return parts.join(u' ');
}

// Ids run from 1 in the order of the names, so id order and store order agree here. No parent is
// given, which makes each entry a root.
QList<PhotoCollection> collectionsNamed(const QStringList &names)
{
    QList<PhotoCollection> list;
    for (const QString &name : names)
        list.append(namedCollection(list.size() + 1, name));
    return list;
}

// menuOrder() has a local variable of the same name, so it has to call this function as ::names().
QStringList names(const QList<PhotoCollection> &list)
{
    QStringList out;
    for (const PhotoCollection &c : list)
        out.append(c.name);
    return out;
}

// The bytes go in as they are, without DragPayload, so a row can carry malformed or unusual JSON.
// The object has no parent and belongs to the caller.
QMimeData *rawDrag(const QString &type, const QByteArray &payload)
{
    auto *data = new QMimeData;
    data->setData(type, payload);
    return data;
}

} // namespace


// Qt Test runs the private slots and pairs them by name: the rows built in treeOrder_data() are
// fetched one at a time by treeOrder(), and so on. A column name in QFETCH must match its
// addColumn() exactly, type included.
class SidebarTreesTest : public QObject {
    Q_OBJECT

private slots:
    void treeOrder_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("expected");
        QTest::newRow("capitals first") << QStringList{"b", "B", "a"} << "B a b";
        // Capital T (U+0054) sorts before small t (U+0074), so "trip 2" comes last, and "Trip 1"
        // precedes "Trip 10" because it is a prefix of it. menuOrder_data() feeds in the same
        // three names and expects a different order.
        QTest::newRow("code points, not numbers") << QStringList{"Trip 10", "trip 2", "Trip 1"} << "Trip 1 Trip 10 trip 2";
        QTest::newRow("Z before a") << QStringList{"apple", "Zebra"} << "Zebra apple";
        // A precomposed and a decomposed é compare equal after normalisation: store order stays.
        QTest::newRow("normalised") << QStringList{QStringLiteral("e\u0301t\u00E9"), QStringLiteral("\u00E9t\u00E9"), QStringLiteral("\u00FF")}
                                    << QStringLiteral("e\u0301t\u00E9 \u00E9t\u00E9 \u00FF");
        // Above U+FFFF code points order differently from UTF-16 units.
        QTest::newRow("beyond the BMP") << QStringList{QStringLiteral("\U0001F600"), QStringLiteral("\uFF21")}
                                        << QStringLiteral("\uFF21 \U0001F600");
    }
    void treeOrder()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        QCOMPARE(outline(SidebarTrees::collectionRoots(collectionsNamed(names))), expected);
    }

    // The two equal names arrive as ids 5 and 2, so a tie broken by id would swap them. "A" sorts
    // to the front and takes index 0, which is why the checks start at index 1.
    void equalNamesKeepStoreOrder()
    {
        const QList<Album> albums{namedAlbum(5, "Misc"), namedAlbum(2, "Misc"), namedAlbum(9, "A")};
        const QList<AlbumNode> roots = SidebarTrees::albumRoots(albums);
        QCOMPARE(roots.size(), 3);
        QCOMPARE(roots[1].id(), 5);
        QCOMPARE(roots[2].id(), 2);
    }

    void treeShapes_data()
    {
        QTest::addColumn<QList<PhotoCollection>>("collections");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QList<PhotoCollection>{} << "";
        // Parents are given by id in the third argument. Rows 2 and 3 hang below 1 and are sorted
        // to a, b; row 4 hangs below 3, so it prints inside a.
        QTest::newRow("nested, children sorted")
            << QList<PhotoCollection>{namedCollection(1, "Root"), namedCollection(2, "b", 1), namedCollection(3, "a", 1),
                                      namedCollection(4, "deep", 3)}
            << "Root(a(deep) b)";
        // Parent 99 is not in the list, so row 2 is neither a root nor anybody's child. Row 3 can
        // be reached through row 2 alone and disappears with it, rather than being lifted to the
        // top.
        QTest::newRow("missing parent hides its subtree")
            << QList<PhotoCollection>{namedCollection(1, "Root"), namedCollection(2, "Orphan", 99),
                                      namedCollection(3, "Below orphan", 2)}
            << "Root";
        // Rows 2 and 3 name each other as parent. Neither has parent 0, so a walk that starts at
        // the roots never meets them, and Child is unaffected.
        QTest::newRow("parent cycle below a root")
            << QList<PhotoCollection>{namedCollection(1, "Root"), namedCollection(2, "A", 3), namedCollection(3, "B", 2),
                                      namedCollection(4, "Child", 1)}
            << "Root(Child)";
        // The third row reuses id 1 below row 2, which closes the loop 1, 2, 1. The walk has to
        // stop when it meets id 1 again, or the recursion would not end.
        QTest::newRow("cycle through a root")
            << QList<PhotoCollection>{namedCollection(1, "Root"), namedCollection(2, "A", 1), namedCollection(1, "Again", 2)}
            << "Root(A)";
        // Repeats are dropped both among the roots and among the children. Without that, the
        // result would hold two roots with the same id, and lookups by id would become ambiguous.
        QTest::newRow("repeated id drawn once")
            << QList<PhotoCollection>{namedCollection(1, "Root"), namedCollection(1, "Root"), namedCollection(2, "A", 1),
                                      namedCollection(2, "A", 1)}
            << "Root(A)";
        // A row that is its own parent has a nonzero parent, so it is not a root, and nothing
        // reachable leads to it.
        QTest::newRow("self parent") << QList<PhotoCollection>{namedCollection(1, "Root"), namedCollection(2, "Self", 2)}
                                     << "Root";
    }
    void treeShapes()
    {
        QFETCH(QList<PhotoCollection>, collections);
        QFETCH(QString, expected);
        QCOMPARE(outline(SidebarTrees::collectionRoots(collections)), expected);
    }

    // The fourth argument is the collection's own photo count. Top adds its two children to its
    // own: 10 + 5 + 7 = 22. A and Leaf have no children and keep 5 and 3.
    void subtreeCounts()
    {
        const QList<PhotoCollection> collections{namedCollection(1, "Top", 0, 10), namedCollection(2, "A", 1, 5),
                                                 namedCollection(3, "B", 1, 7), namedCollection(4, "Leaf", 0, 3)};
        // The counts are taken from the built tree, not the flat list, and come back keyed by
        // collection id.
        const QHash<qint64, qint64> counts = SidebarTrees::subtreePhotoCounts(SidebarTrees::collectionRoots(collections));
        QCOMPARE(counts.value(1), 22);
        QCOMPARE(counts.value(2), 5);
        QCOMPARE(counts.value(4), 3);
    }

    void sectionOrder_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QStringList>("expected");
        const QStringList defaults = SectionOrder::defaultOrder();
        QTest::newRow("unset") << QString() << defaults;
        // Known pieces come first, in the order written, and the missing sections follow in
        // default order. After dupes and albums that leaves collections, smart, clouds, so a
        // stored value that lacks a section still shows it.
        QTest::newRow("partial") << "dupes,albums" << QStringList{"dupes", "albums", "collections", "smart", "clouds"};
        // Empty pieces and the unknown "photos" are skipped without discarding the rest. Albums
        // and smart keep their written order, then the missing three are appended.
        QTest::newRow("junk pieces") << "albums,,photos,smart," << QStringList{"albums", "smart", "collections", "dupes", "clouds"};
        QTest::newRow("case-sensitive") << "Albums" << defaults;
        // The leading space makes the piece an unknown name. With no known piece left, the result
        // is the plain default order, the same as for "Albums" above.
        QTest::newRow("not trimmed") << " albums" << defaults;
        // Reading does not remove duplicates, so smart appears twice. Saving does collapse them,
        // as the last row of saveSectionOrder_data() shows.
        QTest::newRow("repeat kept") << "smart,smart" << QStringList{"smart", "smart", "collections", "albums", "dupes", "clouds"};
    }
    void sectionOrder()
    {
        QFETCH(QString, raw);
        QFETCH(QStringList, expected);
        QCOMPARE(SectionOrder::sectionOrder(raw), expected);
    }

    // Saving first reads the raw value as sectionOrder() does, then takes the dragged section out
    // and puts it back directly before the target. The result is the full list, even when the raw
    // value was empty.
    void saveSectionOrder_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("stored");
        QTest::newRow("clouds onto collections") << "" << "clouds" << "collections" << "clouds,collections,albums,smart,dupes";
        // Taking collections out leaves albums, smart, dupes, clouds. Inserting it before smart
        // gives albums, collections, smart, so a downward drag lands above its target, not below
        // it.
        QTest::newRow("collections onto smart") << "" << "collections" << "smart" << "albums,collections,smart,dupes,clouds";
        // Inserting before the next section down puts collections back where it was, so this drag
        // leaves the order unchanged.
        QTest::newRow("onto the one below") << "" << "collections" << "albums" << "collections,albums,smart,dupes,clouds";
        // The raw value reads as smart, smart, collections, albums, dupes, clouds. Both copies of
        // smart are taken out and one is inserted before albums.
        QTest::newRow("repeat collapses") << "smart,smart" << "smart" << "albums" << "collections,smart,albums,dupes,clouds";
    }
    void saveSectionOrder()
    {
        QFETCH(QString, raw);
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(QString, stored);
        QCOMPARE(SectionOrder::saveSectionOrder(raw, dragged, target), stored);
    }

    // The result tests true for sections that have an explanation to show and false for the
    // others. The sidebar view's info buttons follow the same split.
    void sectionInfo()
    {
        QVERIFY(SectionOrder::sectionInfo("collections"));
        QVERIFY(SectionOrder::sectionInfo("albums"));
        QVERIFY(SectionOrder::sectionInfo("smart"));
        QVERIFY(!SectionOrder::sectionInfo("dupes"));
        QVERIFY(!SectionOrder::sectionInfo("clouds"));
    }

    void menuOrder_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expected");
        // Runs of digits compare as numbers and case is ignored, so 1, 2, 10 is the order. The
        // tree would show the same names as "Trip 1", "Trip 10", "trip 2".
        QTest::newRow("digits by value") << QStringList{"Trip 10", "trip 2", "Trip 1"} << QStringList{"Trip 1", "trip 2", "Trip 10"};
        QTest::newRow("img") << QStringList{"img10", "img2"} << QStringList{"img2", "img10"};
        QTest::newRow("case-insensitive") << QStringList{"Beta", "alpha"} << QStringList{"alpha", "Beta"};
        // Candidates are not merged by name: two collections called Misc are different targets and
        // both must stay reachable.
        QTest::newRow("same names both listed") << QStringList{"Misc", "Misc"} << QStringList{"Misc", "Misc"};
    }
    void menuOrder()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, expected);
        QList<PhotoCollection> list = collectionsNamed(names);
        // Id 100 stays clear of the ids that collectionsNamed() hands out from 1. The mover is in
        // the list, as it would be in the store, and must be missing from the result because it
        // cannot move into itself.
        const PhotoCollection mover = namedCollection(100, "Mover");
        list.append(mover);
        QCOMPARE(::names(MoveTargets::collectionMoveTargets(list, mover)), expected);
    }

    // "Misc" and "misc" tie when case is ignored, so the comparison needs a further tie-break;
    // exactly one of the two directions must hold. The second check covers what sorting demands of
    // a less-than: a name is not less than itself.
    void differentNamesNeverEqual()
    {
        QVERIFY(MoveTargets::menuNameLess("Misc", "misc") != MoveTargets::menuNameLess("misc", "Misc"));
        QVERIFY(!MoveTargets::menuNameLess("Misc", "Misc"));
    }

    void moveTargets_data()
    {
        QTest::addColumn<qint64>("album");
        QTest::addColumn<QStringList>("expected");
        // A ⊃ B ⊃ C, and D at the top.
        QTest::newRow("A lists neither B nor C") << qint64(1) << QStringList{"D"};
        // B is left out because C already sits there and the move would change nothing. A, the
        // grandparent, is a real move and stays.
        QTest::newRow("C omits B and itself") << qint64(3) << QStringList{"A", "D"};
        // A is the current parent, C is a descendant and B is the album itself, which leaves D.
        QTest::newRow("B omits its parent") << qint64(2) << QStringList{"D"};
    }
    void moveTargets()
    {
        QFETCH(qint64, album);
        QFETCH(QStringList, expected);
        const QList<Album> albums{namedAlbum(1, "A"), namedAlbum(2, "B", 1), namedAlbum(3, "C", 2), namedAlbum(4, "D")};
        QStringList got;
        // The ids 1 to 4 match positions 0 to 3, so album - 1 finds the row. Keep the list in id
        // order when adding to it.
        for (const Album &a : MoveTargets::albumMoveTargets(albums, albums[album - 1]))
            got.append(a.name);
        QCOMPARE(got, expected);
    }

    void descendants_data()
    {
        QTest::addColumn<QList<Album>>("albums");
        QTest::addColumn<qint64>("of");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("chain") << QList<Album>{namedAlbum(1, "A"), namedAlbum(2, "B", 1), namedAlbum(3, "C", 2)} << qint64(1)
                               << QList<qint64>{2, 3};
        QTest::newRow("leaf") << QList<Album>{namedAlbum(1, "A"), namedAlbum(2, "B", 1)} << qint64(2) << QList<qint64>{};
        // Each album is the other's parent. From 1 the walk finds 2, and from 2 it finds 1, so the
        // start counts among its own descendants; the walk must end there instead of going round.
        QTest::newRow("cycle") << QList<Album>{namedAlbum(1, "A", 2), namedAlbum(2, "B", 1)} << qint64(1)
                               << QList<qint64>{1, 2};
    }
    void descendants()
    {
        QFETCH(QList<Album>, albums);
        QFETCH(qint64, of);
        QFETCH(QList<qint64>, expected);
        // The result is a set, so the order in which the expected ids are written does not matter.
        const QSet<qint64> got = MoveTargets::albumDescendantIDs(albums, of);
        QCOMPARE(got, QSet<qint64>(expected.begin(), expected.end()));
    }

    void router_data()
    {
        using Kind = SidebarDropTarget::Kind;
        using Action = SidebarDrop::Action;
        QTest::addColumn<SidebarDropTarget>("target");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<SidebarDrop>("expected");
        const QString albumType = DraggedAlbum::mimeType();
        const QString collectionType = DraggedCollection::mimeType();
        const QString photosType = DraggedPhotos::mimeType();
        const QString sectionType = DraggedSection::mimeType();
        // A refusal is a default-constructed SidebarDrop, so a refused row expects no leftover ids
        // or photos.
        const SidebarDrop refuse;
        // The parent is the new parent of a moved row, and nullopt stands for the top level. Drops
        // that add to an album leave the parent unset and name the album in its own field instead.
        auto drop = [](Action action, qint64 id, std::optional<qint64> parent, qint64 album = 0, QList<qint64> photos = {}) {
            SidebarDrop d;
            d.action = action;
            d.id = id;
            d.parent = parent;
            d.album = album;
            d.photoIDs = photos;
            return d;
        };
        // Album 3 lies below album 1 in the lists that router() builds, so this target serves both
        // for a valid move (7) and for a move that would form a loop (1).
        const SidebarDropTarget album3{Kind::album, 3, {}};
        const SidebarDropTarget album1{Kind::album, 1, {}};
        const SidebarDropTarget collection2{Kind::collection, 2, {}};
        const SidebarDropTarget allPhotos{Kind::allPhotos, 0, {}};
        SidebarDrop sections;
        sections.action = Action::reorderSections;
        sections.draggedSection = "clouds";
        sections.targetSection = "albums";

        QTest::newRow("album 7 on album 3") << album3 << albumType << QByteArray(R"({"id":7})")
                                            << drop(Action::moveAlbum, 7, 3);
        // The payload may be one object or an array of them. With an array the first entry
        // decides, and the second, which would be refused by itself, does not spoil the drop.
        QTest::newRow("two albums: the first") << album3 << albumType << QByteArray(R"([{"id":7},{"id":1}])")
                                               << drop(Action::moveAlbum, 7, 3);
        QTest::newRow("album on itself") << album3 << albumType << QByteArray(R"({"id":3})") << refuse;
        // Album 1 is the parent of 3, so putting it below 3 would cut both off from the roots.
        QTest::newRow("album on a descendant") << album3 << albumType << QByteArray(R"({"id":1})") << refuse;
        // The id has to be a JSON number. The string "7" is not converted, and the drop is
        // refused.
        QTest::newRow("album id a string") << album3 << albumType << QByteArray(R"({"id":"7"})") << refuse;
        QTest::newRow("extra member accepted") << album3 << albumType << QByteArray(R"({"id":7,"x":1})")
                                               << drop(Action::moveAlbum, 7, 3);
        QTest::newRow("empty list") << album3 << albumType << QByteArray("[]") << refuse;
        QTest::newRow("collection on album") << album1 << collectionType << QByteArray(R"({"id":2})")
                                             << drop(Action::addCollectionToAlbum, 2, std::nullopt, 1);
        QTest::newRow("photos on album") << album1 << photosType << QByteArray(R"({"ids":[12,40]})")
                                         << drop(Action::addPhotosToAlbum, 0, std::nullopt, 1, {12, 40});
        QTest::newRow("no photos") << album1 << photosType << QByteArray(R"({"ids":[]})") << refuse;
        // All Photos takes a dragged collection as a move to the top level, hence the unset
        // parent.
        QTest::newRow("collection on All Photos") << allPhotos << collectionType << QByteArray(R"({"id":2})")
                                                  << drop(Action::moveCollection, 2, std::nullopt);
        QTest::newRow("photos on All Photos") << allPhotos << photosType << QByteArray(R"({"ids":[1]})") << refuse;
        QTest::newRow("collection on collection") << collection2 << collectionType << QByteArray(R"({"id":4})")
                                                  << drop(Action::moveCollection, 4, 2);
        QTest::newRow("collection on itself") << collection2 << collectionType << QByteArray(R"({"id":2})") << refuse;
        QTest::newRow("collection under its descendant") << collection2 << collectionType << QByteArray(R"({"id":1})") << refuse;
        QTest::newRow("photos on collection") << collection2 << photosType << QByteArray(R"({"ids":[1]})") << refuse;
        QTest::newRow("album on collection") << collection2 << albumType << QByteArray(R"({"id":7})") << refuse;
        // Section ids are strings, so the target uses its third member and the numeric id stays 0.
        QTest::newRow("section on header") << SidebarDropTarget{Kind::sectionHeader, 0, "albums"} << sectionType
                                           << QByteArray(R"({"id":"clouds"})") << sections;
        QTest::newRow("section on its own header") << SidebarDropTarget{Kind::sectionHeader, 0, "albums"} << sectionType
                                                   << QByteArray(R"({"id":"albums"})") << refuse;
        QTest::newRow("collection on header") << SidebarDropTarget{Kind::sectionHeader, 0, "albums"} << collectionType
                                              << QByteArray(R"({"id":2})") << refuse;
        QTest::newRow("section on an album") << album3 << sectionType << QByteArray(R"({"id":"albums"})") << refuse;
        QTest::newRow("plain text") << album3 << QString("text/plain") << QByteArray("7") << refuse;
    }
    void router()
    {
        QFETCH(SidebarDropTarget, target);
        QFETCH(QString, type);
        QFETCH(QByteArray, payload);
        QFETCH(SidebarDrop, expected);
        // Collections 1 ⊃ 2; albums 1 ⊃ 3, and 7 at the top.
        const QList<PhotoCollection> collections{namedCollection(1, "One"), namedCollection(2, "Two", 1),
                                                 namedCollection(4, "Four")};
        const QList<Album> albums{namedAlbum(1, "One"), namedAlbum(3, "Three", 1), namedAlbum(7, "Seven")};
        // The router needs both lists, because refusing a move below a descendant depends on the
        // parent links and not just on the two ids.
        const SidebarDropRouter router(collections, albums);
        std::unique_ptr<QMimeData> data(rawDrag(type, payload));
        QCOMPARE(router.route(target, data.get()), expected);
    }
};

// These tests use no widgets; QMimeData belongs to Qt Core. The .moc file is included because the
// Q_OBJECT class is declared in this source file and not in a header.
KORIMBEL_TEST_GUILESS_MAIN(SidebarTreesTest)
#include "tst_sidebartrees.moc"
