// The list model of the photo views: a new list is told to the views with the least change, found
// from the rows and the shared blocks of the store's list rather than by comparing every photo.

#include "store/PhotoCatalog.h"
#include "support/TestMain.h"

#include "views/browse/PhotoListModel.h"

#include <QSignalSpy>

using namespace testing;

namespace {

QList<ImageItem> numbered(int count)
{
    QList<ImageItem> photos;
    for (int i = 1; i <= count; ++i)
        photos.append(photo(i));
    return photos;
}

// What a model told its views.
struct Told {
    QSignalSpy changed;
    QSignalSpy inserted;
    QSignalSpy removed;
    QSignalSpy reset;
    explicit Told(PhotoListModel &model)
        : changed(&model, &QAbstractItemModel::dataChanged), inserted(&model, &QAbstractItemModel::rowsInserted),
          removed(&model, &QAbstractItemModel::rowsRemoved), reset(&model, &QAbstractItemModel::modelReset)
    {
    }
    // [first, last] of each change.
    QList<std::pair<int, int>> changes() const
    {
        QList<std::pair<int, int>> runs;
        for (const QList<QVariant> &signal : changed)
            runs.append({signal.at(0).toModelIndex().row(), signal.at(1).toModelIndex().row()});
        return runs;
    }
};

} // namespace

class PhotoListModelTest : public QObject {
    Q_OBJECT
private slots:
    // A decision written into the store's list: only its row is told, though the new list is
    // another copy (the other blocks are shared and not compared).
    void aReplacedPhotoChangesItsRowOnly()
    {
        PhotoList store(numbered(int(PhotoList::blockSize) * 2));
        const int row = int(PhotoList::blockSize) + 88; // in the second block
        PhotoListModel model;
        model.setItems(PhotoRowList::all(std::make_shared<const PhotoList>(store)));
        Told told(model);
        ImageItem kept = store.at(row);
        kept.userDecision = QStringLiteral("keep");
        store.replace(row, kept);
        model.setItems(PhotoRowList::all(std::make_shared<const PhotoList>(store)));
        QCOMPARE(told.changes(), (QList<std::pair<int, int>>{{row, row}}));
        QCOMPARE(told.reset.size(), 0);
        QCOMPARE(model.item(row).userDecision, QStringLiteral("keep"));
    }

    // The same list again tells nothing.
    void theSameListTellsNothing()
    {
        const auto photos = std::make_shared<const PhotoList>(numbered(20));
        PhotoListModel model;
        model.setItems(PhotoRowList(photos, {1, 3, 5}));
        Told told(model);
        model.setItems(PhotoRowList(photos, {1, 3, 5}));
        QCOMPARE(told.changed.size() + told.inserted.size() + told.removed.size() + told.reset.size(), 0);
    }

    // One row left out or put in (a decision the filter hides or shows) is one removal or insertion.
    void oneRowMoreOrLess_data()
    {
        QTest::addColumn<QList<qsizetype>>("before");
        QTest::addColumn<QList<qsizetype>>("after");
        QTest::addColumn<int>("removedAt");
        QTest::addColumn<int>("insertedAt");
        QTest::addColumn<bool>("reset");
        QTest::newRow("left out in the middle") << QList<qsizetype>{0, 2, 4, 6} << QList<qsizetype>{0, 2, 6} << 2 << -1 << false;
        QTest::newRow("left out first") << QList<qsizetype>{0, 2, 4} << QList<qsizetype>{2, 4} << 0 << -1 << false;
        QTest::newRow("put in") << QList<qsizetype>{0, 2, 6} << QList<qsizetype>{0, 2, 4, 6} << -1 << 2 << false;
        QTest::newRow("appended") << QList<qsizetype>{0, 2} << QList<qsizetype>{0, 2, 4, 6} << -1 << 2 << false;
        QTest::newRow("another order") << QList<qsizetype>{0, 2, 4} << QList<qsizetype>{4, 2, 0} << -1 << -1 << true;
        QTest::newRow("two left out") << QList<qsizetype>{0, 2, 4, 6} << QList<qsizetype>{0, 6} << -1 << -1 << true;
    }
    void oneRowMoreOrLess()
    {
        QFETCH(QList<qsizetype>, before);
        QFETCH(QList<qsizetype>, after);
        QFETCH(int, removedAt);
        QFETCH(int, insertedAt);
        QFETCH(bool, reset);
        const auto photos = std::make_shared<const PhotoList>(numbered(10));
        PhotoListModel model;
        model.setItems(PhotoRowList(photos, before));
        Told told(model);
        model.setItems(PhotoRowList(photos, after));
        QCOMPARE(told.reset.size(), reset ? 1 : 0);
        QCOMPARE(told.removed.size(), removedAt >= 0 ? 1 : 0);
        if (removedAt >= 0)
            QCOMPARE(told.removed.first().at(1).toInt(), removedAt);
        QCOMPARE(told.inserted.size(), insertedAt >= 0 ? 1 : 0);
        if (insertedAt >= 0)
            QCOMPARE(told.inserted.first().at(1).toInt(), insertedAt);
        QCOMPARE(told.changed.size(), 0);
        QCOMPARE(idsOf(model.items()), idsOf(PhotoRowList(photos, after)));
    }

    // A list read anew from the engine (no block shared) is compared by id and by record: the same
    // photos tell only the records that differ.
    void aListReadAnewIsComparedPhotoByPhoto()
    {
        QList<ImageItem> photos = numbered(8);
        PhotoListModel model;
        model.setItems(photos);
        Told told(model);
        photos[3].stars = 5;
        photos.append(photo(9));
        model.setItems(photos);
        QCOMPARE(told.changes(), (QList<std::pair<int, int>>{{3, 3}}));
        QCOMPARE(told.inserted.size(), 1);
        QCOMPARE(told.reset.size(), 0);
    }
};

KORIMBEL_TEST_MAIN(PhotoListModelTest)
#include "tst_photolistmodel.moc"
