// The photo-status rules: quality flags, severe issues, shown stars, labels, reasons and the
// status filters.

#include "engine/models/ImageItem.h"
#include "support/TestMain.h"

#include <QtTest>

namespace {

ImageItem statusPhoto(qint64 stars, std::optional<QString> flags = std::nullopt, bool hardReject = false,
                      const QString &decision = {})
{
    ImageItem item;
    item.id = 1;
    item.stars = stars;
    item.vlmFlags = std::move(flags);
    item.hardReject = hardReject;
    item.userDecision = decision;
    return item;
}

} // namespace

class PhotoStatusTest : public QObject {
    Q_OBJECT
private slots:
    void flags_data()
    {
        QTest::addColumn<std::optional<QString>>("flags");
        QTest::addColumn<QStringList>("issues");
        QTest::addColumn<bool>("severe");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("absent") << std::optional<QString>() << QStringList() << false << QStringList();
        QTest::newRow("empty") << std::optional<QString>(QString()) << QStringList() << false << QStringList();
        QTest::newRow("commas and blanks") << std::optional<QString>(QStringLiteral(" , ,\t,")) << QStringList() << false
                                           << QStringList();
        QTest::newRow("trimmed, order kept")
            << std::optional<QString>(QStringLiteral(" motion_blur ,,noisy ")) << QStringList{"motion_blur", "noisy"}
            << true << QStringList{"motion blur", "noisy"};
        QTest::newRow("case matters") << std::optional<QString>(QStringLiteral("Motion_Blur")) << QStringList{"Motion_Blur"}
                                      << false << QStringList{"Motion Blur"};
        QTest::newRow("line breaks are not trimmed")
            << std::optional<QString>(QStringLiteral("overexposed\n")) << QStringList{"overexposed\n"} << false
            << QStringList{"overexposed\n"};
        QTest::newRow("repeats kept, unlisted label")
            << std::optional<QString>(QStringLiteral("low_light,low_light,out_of_focus"))
            << QStringList{"low_light", "low_light", "out_of_focus"} << true
            << QStringList{"low light", "low light", "out of focus"};
    }
    void flags()
    {
        QFETCH(std::optional<QString>, flags);
        QFETCH(QStringList, issues);
        QFETCH(bool, severe);
        QFETCH(QStringList, labels);
        const ImageItem item = statusPhoto(3, flags);
        QCOMPARE(item.qualityIssues(), issues);
        QCOMPARE(item.hasSevereIssue(), severe);
        QCOMPARE(item.issueLabels(), labels);
    }

    void shownStars_data()
    {
        QTest::addColumn<qint64>("stars");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<qint64>("shown");
        QTest::newRow("no flags") << qint64(5) << QString() << qint64(5);
        QTest::newRow("severe caps at 2") << qint64(5) << "overexposed" << qint64(2);
        QTest::newRow("severe keeps lower") << qint64(1) << "underexposed" << qint64(1);
        QTest::newRow("mild flag does not cap") << qint64(4) << "noisy" << qint64(4);
    }
    void shownStars()
    {
        QFETCH(qint64, stars);
        QFETCH(QString, flags);
        QFETCH(qint64, shown);
        QCOMPARE(statusPhoto(stars, flags).shownStars(), shown);
    }

    void minimumStars()
    {
        // A minimum above 0 compares shown stars and lets no hard reject through.
        QVERIFY(!statusPhoto(5, QStringLiteral("motion_blur")).meetsMinimumAIStars(3));
        QVERIFY(statusPhoto(3).meetsMinimumAIStars(3));
        QVERIFY(!statusPhoto(5, std::nullopt, true).meetsMinimumAIStars(1));
        QVERIFY(statusPhoto(0, std::nullopt, true).meetsMinimumAIStars(0));
    }

    void statusFilters_data()
    {
        QTest::addColumn<ImageItem>("item");
        QTest::addColumn<QStringList>("matches"); // of survivors, kept, rejects, aiRejects, toDelete
        QTest::newRow("nothing") << statusPhoto(0) << QStringList();
        QTest::newRow("severe five stars survives") << statusPhoto(5, QStringLiteral("overexposed")) << QStringList{"survivors"};
        QTest::newRow("hard reject kept") << statusPhoto(4, {}, true, "keep") << QStringList{"kept"};
        QTest::newRow("hard reject deleted") << statusPhoto(4, {}, true, "delete") << QStringList{"rejects", "toDelete"};
        QTest::newRow("hard reject undecided") << statusPhoto(4, {}, true) << QStringList{"aiRejects", "toDelete"};
        QTest::newRow("deleted") << statusPhoto(3, {}, false, "delete") << QStringList{"rejects", "toDelete"};
        QTest::newRow("kept survivor") << statusPhoto(3, {}, false, "keep") << QStringList{"survivors", "kept"};
    }
    void statusFilters()
    {
        QFETCH(ImageItem, item);
        QFETCH(QStringList, matches);
        for (const QString id : {"survivors", "kept", "rejects", "aiRejects", "toDelete"})
            QVERIFY2(item.matchesStatusFilter(id) == matches.contains(id), qPrintable(id));
        QVERIFY(item.matchesStatusFilter(QStringLiteral("all")));
        QVERIFY(item.matchesStatusFilter(QString()));
        QVERIFY(item.matchesStatusFilter(QStringLiteral("Kept"))); // ids are case-sensitive; unknown ones pass all
    }

    void rejectReasons_data()
    {
        QTest::addColumn<bool>("hardReject");
        QTest::addColumn<QString>("reasons");
        QTest::addColumn<QString>("text");
        QTest::newRow("mapped and joined") << true << "similar, out_of_focus" << "similar / burst · out of focus";
        QTest::newRow("not rejected") << false << "similar,out_of_focus" << "";
        QTest::newRow("unlisted and empty pieces") << true << "duplicate,, too_dark " << "duplicate · too dark";
        QTest::newRow("none") << true << "" << "";
    }
    void rejectReasons()
    {
        QFETCH(bool, hardReject);
        QFETCH(QString, reasons);
        QFETCH(QString, text);
        ImageItem item = statusPhoto(0, std::nullopt, hardReject);
        item.reasons = reasons;
        QCOMPARE(item.readableRejectReasons(), text);
    }
};

KORIMBEL_TEST_GUILESS_MAIN(PhotoStatusTest)
#include "tst_photostatus.moc"
