// Remaining-time and byte-size texts.

#include "views/common/Formatters.h"
#include "support/TestMain.h"

#include <QLocale>
#include <QtTest>

// Checks the texts for remaining time and file size against fixed strings, including the values
// where rounding or a change of unit decides the result.
class FormattersTest : public QObject {
    Q_OBJECT
private slots:
    void duration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("under half a second") << 0.4 << "0s";
        QTest::newRow("seconds") << 45.0 << "45s";
        QTest::newRow("rounds down below the half") << 59.4 << "59s";
        // Rounding comes before the split into units: 59.5 becomes 60 and then 1m 0s, never "60s".
        QTest::newRow("half rounds up into minutes") << 59.5 << "1m 0s";
        QTest::newRow("minutes and seconds") << 125.0 << "2m 5s";
        QTest::newRow("last second before an hour") << 3599.0 << "59m 59s";
        QTest::newRow("an hour") << 3600.0 << "1h 0m";
        QTest::newRow("a day is not capped") << 86400.0 << "24h 0m";
        // 25 * 3600 + 61 leaves one minute and one second after the hours, and the second is
        // dropped.
        QTest::newRow("seconds dropped past an hour") << 25 * 3600.0 + 61 << "25h 1m";
        QTest::newRow("not a number") << std::nan("") << "0s";
    }
    void duration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatDuration(seconds), text);
    }

    void byteSizeUsesDecimalUnits()
    {
        // Fixes the decimal point and the unit names, which would otherwise follow the machine's
        // locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(byteSizeText(532), QStringLiteral("532 bytes"));
        // Units are powers of 1000; with 1024 the same size would come to about 1.4.
        QCOMPARE(byteSizeText(1'500'000), QStringLiteral("1.5 MB"));
        QCOMPARE(byteSizeText(4'000'000'000), QStringLiteral("4.0 GB"));
    }
};

KORIMBEL_TEST_GUILESS_MAIN(FormattersTest)
#include "tst_formatters.moc"
