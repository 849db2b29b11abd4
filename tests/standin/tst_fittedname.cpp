// The one rule that names exported photos and database backups on a drive: numbered when taken,
// within 255 bytes with the number and extension (never cut inside a character), and in the portable
// form every character a FAT or exFAT drive refuses replaced.

#include "support/TestMain.h"

#include "disk/FittedName.h"

#include <QtTest>

#include <cerrno>

class FittedNameTest : public QObject
{
    Q_OBJECT

private slots:
    void names_data()
    {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<int>("numbering");
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("portable");
        QTest::addColumn<QString>("name");
        const int parenthesised = int(FittedName::Numbering::parenthesised);
        const int spaced = int(FittedName::Numbering::spaced);
        QTest::newRow("as wanted") << "a:b.jpg" << parenthesised << 1 << false << "a:b.jpg";
        QTest::newRow("numbered") << "photo.jpg" << parenthesised << 3 << false << "photo (3).jpg";
        QTest::newRow("numbered, spaced") << "Birds 2024-01-02 030405.korimbel-backup" << spaced << 2 << false
                                          << "Birds 2024-01-02 030405 2.korimbel-backup";
        QTest::newRow("every refused character") << "a\\b\"c*d:e<f>g?h|i\x01j.jpg" << parenthesised << 1 << true << "a_b_c_d_e_f_g_h_i_j.jpg";
        QTest::newRow("portable, numbered") << "Archive\\2024.jpg" << parenthesised << 2 << true << "Archive_2024 (2).jpg";
        QTest::newRow("no extension") << "README" << parenthesised << 2 << false << "README (2)";
        // 250 bytes and a four-byte character: the character goes whole with the number.
        QTest::newRow("cut before a character") << QString(248, u'a') + QStringLiteral("\U0001F600.jpg") << parenthesised << 2 << false
                                                << QString(247, u'a') + QStringLiteral(" (2).jpg");
        QTest::newRow("long, kept") << QString(251, u'b') + QStringLiteral(".jpg") << parenthesised << 1 << false
                                    << QString(251, u'b') + QStringLiteral(".jpg");
    }
    void names()
    {
        QFETCH(QString, wanted);
        QFETCH(int, numbering);
        QFETCH(int, n);
        QFETCH(bool, portable);
        QFETCH(QString, name);
        const QString fitted = FittedName(wanted, FittedName::Numbering(numbering)).at(n, portable);
        QCOMPARE(fitted, name);
        QVERIFY(fitted.toUtf8().size() <= FittedName::maxBytes);
    }

    void shortened()
    {
        QCOMPARE(FittedName::shortened(QStringLiteral("abc"), 5), QStringLiteral("abc"));
        QCOMPARE(FittedName::shortened(QStringLiteral("abcdef"), 4), QStringLiteral("abcd"));
        // "é" is two bytes: it goes whole rather than in half.
        QCOMPARE(FittedName::shortened(QStringLiteral("abé"), 3), QStringLiteral("ab"));
        QCOMPARE(FittedName::shortened(QStringLiteral("\U0001F600\U0001F600"), 6), QStringLiteral("\U0001F600"));
    }

    void refusedNames()
    {
        for (const int error : {ENOENT, EINVAL, EILSEQ, ENAMETOOLONG, EPERM, EACCES})
            QVERIFY(FittedName::mayBeRefusedName(error));
        for (const int error : {EEXIST, ENOSPC, EIO, EROFS})
            QVERIFY(!FittedName::mayBeRefusedName(error));
    }
};

KORIMBEL_TEST_GUILESS_MAIN(FittedNameTest)
#include "tst_fittedname.moc"
