// A photo group's burst rate, count label and representative.

#include "store/PhotoGroup.h"
#include "support/TestMain.h"

#include <QtTest>

namespace {

// Makes one member per entry of the times, with ids counting from 1. The representative is a
// zero-based position, so 1 marks the photo with id 2, and the default of -1 marks none.
PhotoGroup groupOf(GroupKind kind, const QStringList &times, int representative = -1)
{
    PhotoGroup group;
    group.id = QStringLiteral("c1");
    group.kind = kind;
    QList<ImageItem> members;
    for (int i = 0; i < times.size(); ++i) {
        ImageItem item;
        item.id = i + 1;
        item.datetimeOriginal = times.at(i);
        item.representative = i == representative;
        members.append(item);
    }
    group.members = PhotoRowList::of(members);
    return group;
}

} // namespace

class PhotoGroupTest : public QObject {
    Q_OBJECT
private slots:
    void rateAndLabel_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<double>("rate"); // 0: none
        QTest::addColumn<QString>("label");
        const QString a = QStringLiteral("2024-05-17T10:00:00Z");
        const QString b = QStringLiteral("2024-05-17T10:00:01Z");
        // The rate divides the dated photos by the seconds they cover, counting both ends:
        // 10:00:00 to 10:00:01 is two seconds, so 3 / 2 = 1.5. The label rounds that to 2.
        QTest::newRow("two seconds") << int(GroupKind::burst) << QStringList{a, a, b} << 1.5 << "3 photos (2/s)";
        // 5 / 2 = 2.5 is shown as 3, so halves round up and not to the even number.
        QTest::newRow("five frames over two seconds") << int(GroupKind::burst) << QStringList{a, a, a, a, b} << 2.5
                                                      << "5 photos (3/s)";
        QTest::newRow("no times") << int(GroupKind::burst) << QStringList{"", "", ""} << 0.0 << "3 photos";
        // A date in year 1 counts as no time, although it is well formed.
        QTest::newRow("0001 times") << int(GroupKind::burst)
                                    << QStringList{"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"}
                                    << 0.0 << "3 photos";
        // Two dated photos over two seconds give 1.0, while the label still counts all three
        // members.
        QTest::newRow("undated members skipped") << int(GroupKind::burst) << QStringList{a, "", b} << 1.0
                                                 << "3 photos (1/s)";
        QTest::newRow("identical never rates") << int(GroupKind::identical) << QStringList{a, a} << 0.0 << "2 photos";
        // As a burst these times would give 2 / 2 = 1, so it is the kind that holds the rate back.
        QTest::newRow("near-identical never rates") << int(GroupKind::nearIdentical) << QStringList{a, b} << 0.0
                                                    << "2 photos";
        QStringList twelve;
        for (int i = 0; i < 12; ++i)
            twelve.append(a);
        // Equal times still cover one second, which keeps the divisor from being zero.
        QTest::newRow("twelve in a second") << int(GroupKind::burst) << twelve << 12.0 << "12 photos (12/s)";
    }
    void rateAndLabel()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, times);
        QFETCH(double, rate);
        QFETCH(QString, label);
        const PhotoGroup group = groupOf(GroupKind(kind), times);
        if (rate == 0)
            QVERIFY(!group.burstRate());
        else
            QCOMPARE(group.burstRate().value_or(-1), rate);
        // The label is checked for every row, with or without a rate.
        QCOMPARE(group.countLabel(), label);
    }

    void representative()
    {
        QCOMPARE(groupOf(GroupKind::burst, {"", "", ""}, 1).representativeItem()->id, 2);
        // With no member marked, the first one stands for the group; a group without members has
        // no representative.
        QCOMPARE(groupOf(GroupKind::burst, {"", "", ""}).representativeItem()->id, 1);
        QVERIFY(!PhotoGroup().representativeItem());
    }
};

KORIMBEL_TEST_GUILESS_MAIN(PhotoGroupTest)
#include "tst_photogroup.moc"
