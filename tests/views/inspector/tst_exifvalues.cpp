// The EXIF editor's values: the prefill of each field, reading shutter times and numbers, and the
// body a save sends (untouched fields exactly as the photo has them, edits as typed, clears, and
// numbers that do not read).

#include "EiffelEXIF.h"
#include "engine/WireCoding.h"
#include "views/inspector/EXIFValues.h"
#include "support/TestMain.h"

#include <QtTest>

namespace {

// The same Eiffel values as in the editor's own test, on a bare item that needs no store or
// engine.
ImageItem exifPhoto()
{
    ImageItem item;
    item.id = 7;
    item.path = QStringLiteral("/p/eiffel.jpg");
    return testing::withEiffelEXIF(item);
}

// A fixed "now" handed to prefill, so results do not depend on the clock. It matters only for
// photos without a date to show, which take their proposed day and their offset from it.
const QDateTime exifNow = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);

// Turns either outcome of valuesToSave into a JSON object: the body to send, or the message under
// the key "problem". The data rows can then name a key and a value in the same way for both.
QJsonObject bodyOf(const std::variant<EXIFValues, QString> &values)
{
    if (const auto *v = std::get_if<EXIFValues>(&values))
        return wire::encodeObject(*v);
    return QJsonObject{{QStringLiteral("problem"), std::get<QString>(values)}};
}

} // namespace

// The rules behind the form, tested as plain functions without widgets. prefill turns a photo into
// the texts the form shows; valuesToSave takes the photo, those first texts and the current ones,
// and returns nine values or a message. It needs both sets of texts to tell an edited field from
// an untouched one, because the texts can be less exact than the photo.
class EXIFValuesTest : public QObject {
    Q_OBJECT
private slots:
    void prefillOfAFullPhoto()
    {
        const EXIFFields f = EXIFEditing::prefill(exifPhoto(), exifNow);
        QCOMPARE(f.make, QStringLiteral("Canon"));
        QCOMPARE(f.model, QStringLiteral("EOS R5"));
        QCOMPARE(f.iso, QStringLiteral("400"));
        QCOMPARE(f.aperture, QStringLiteral("2.8"));
        // 1 / 0.7 is about 1.43, which rounds to 1. Read back, "1/1" would be a whole second,
        // which is why an untouched field must not be parsed again for the save.
        QCOMPARE(f.shutter, QStringLiteral("1/1")); // 0.7 s shows as the nearest fraction
        QCOMPARE(f.focal, QStringLiteral("35"));
        QVERIFY(f.hasDate);
        // Shown in the photo's own offset.
        QCOMPARE(f.date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QStringLiteral("2024-05-17 14:30:05"));
        // Two hours in seconds. The date holds the clock time as the photo has it, and the offset
        // is kept beside it.
        QCOMPARE(f.offsetSeconds, 7200);
        QCOMPARE(f.latitude, QStringLiteral("48.8583701"));
        QCOMPARE(f.longitude, QStringLiteral("2.2944813"));
    }

    void prefillOfSingleFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Short times are shown as a fraction, 1 / 0.004 = 250, and two seconds as a decimal. Zero
        // stands for a missing value and leaves the field empty, for the position and the ISO as
        // well.
        QTest::newRow("shutter 1/250") << QStringLiteral("shutter") << 0.004 << QStringLiteral("1/250");
        QTest::newRow("shutter 2 s") << QStringLiteral("shutter") << 2.0 << QStringLiteral("2.0");
        QTest::newRow("no shutter") << QStringLiteral("shutter") << 0.0 << QString();
        QTest::newRow("latitude zero") << QStringLiteral("latitude") << 0.0 << QString();
        QTest::newRow("small aperture") << QStringLiteral("aperture") << 0.0001 << QStringLiteral("1e-04");
        QTest::newRow("iso below one") << QStringLiteral("iso") << 0.0 << QString();
    }
    void prefillOfSingleFields()
    {
        QFETCH(QString, field);
        QFETCH(double, value);
        QFETCH(QString, text);
        ImageItem item = exifPhoto();
        item.exposureTime = field == u"shutter" ? value : item.exposureTime;
        if (field == u"latitude")
            item.latitude = value;
        if (field == u"aperture")
            item.fnumber = value;
        if (field == u"iso")
            item.iso = qint64(value);
        const EXIFFields f = EXIFEditing::prefill(item, exifNow);
        // ISO is the fallback of this choice. A row for another field needs a branch here and one
        // above, or its text would be compared with the ISO.
        const QString shown = field == u"shutter"    ? f.shutter
                              : field == u"latitude" ? f.latitude
                              : field == u"aperture" ? f.aperture
                                                     : f.iso;
        QCOMPARE(shown, text);
    }

    void prefillWithoutAnything_data()
    {
        QTest::addColumn<QString>("taken");
        QTest::newRow("empty") << QString();
        // This text is a complete date, but year one counts as no date. The next row has a
        // plausible day but no zone, so there is no offset to show it in.
        QTest::newRow("year one") << QStringLiteral("0001-01-01T00:00:00Z");
        QTest::newRow("no zone") << QStringLiteral("2024-05-17T14:30:05");
    }
    void prefillWithoutAnything()
    {
        QFETCH(QString, taken);
        ImageItem item;
        item.id = 3;
        item.datetimeOriginal = taken;
        const EXIFFields f = EXIFEditing::prefill(item, exifNow);
        QVERIFY(f.make.isEmpty() && f.model.isEmpty() && f.iso.isEmpty() && f.aperture.isEmpty() && f.shutter.isEmpty()
                && f.focal.isEmpty() && f.latitude.isEmpty() && f.longitude.isEmpty());
        QVERIFY(!f.hasDate);
        // The date is filled in although the box is unticked, so ticking it starts from today. The
        // local day is meant: at five hours behind UTC, 03:04 on 2 January is still 1 January.
        QCOMPARE(f.date.date(), exifNow.toLocalTime().date());
    }

    void shutter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("seconds");
        // An optional without a value means the text does not read, while 0.0 means there is no
        // shutter time. An empty field gives 0.0, and so does "s" alone, since nothing remains
        // once the unit is taken off.
        QTest::newRow("fraction") << QStringLiteral("1/250") << std::optional<double>(0.004);
        QTest::newRow("with s") << QStringLiteral("1/250s") << std::optional<double>(0.004);
        QTest::newRow("blanks around") << QStringLiteral(" \t1/250 ") << std::optional<double>(0.004);
        QTest::newRow("decimal") << QStringLiteral("0.004") << std::optional<double>(0.004);
        QTest::newRow("seconds") << QStringLiteral("2.0s") << std::optional<double>(2.0);
        QTest::newRow("empty") << QString() << std::optional<double>(0.0);
        QTest::newRow("only s") << QStringLiteral("s") << std::optional<double>(0.0);
        // A division by zero is refused instead of giving infinity.
        QTest::newRow("over zero") << QStringLiteral("1/0") << std::optional<double>();
        QTest::newRow("three pieces") << QStringLiteral("1/2/3") << std::optional<double>();
        QTest::newRow("comma") << QStringLiteral("0,5") << std::optional<double>();
        QTest::newRow("word") << QStringLiteral("fast") << std::optional<double>();
        QTest::newRow("inf") << QStringLiteral("inf") << std::optional<double>();
    }
    void shutter()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, seconds);
        QCOMPARE(EXIFEditing::parseShutter(text), seconds);
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("number");
        QTest::addColumn<std::optional<qint64>>("integer");
        // Each text goes through both parsers, and they do not accept the same set: "+12" is an
        // integer but not a number, "-3.5" a number but not an integer.
        QTest::newRow("plain") << QStringLiteral("400") << std::optional<double>(400) << std::optional<qint64>(400);
        QTest::newRow("signed") << QStringLiteral("+12") << std::optional<double>() << std::optional<qint64>(12);
        QTest::newRow("negative") << QStringLiteral("-3.5") << std::optional<double>(-3.5) << std::optional<qint64>();
        QTest::newRow("comma") << QStringLiteral("2,8") << std::optional<double>() << std::optional<qint64>();
        // Blanks are not trimmed here, at either end, whereas a shutter time may have them around
        // it.
        QTest::newRow("leading blank") << QStringLiteral(" 2.8") << std::optional<double>() << std::optional<qint64>();
        QTest::newRow("trailing blank") << QStringLiteral("400 ") << std::optional<double>() << std::optional<qint64>();
        QTest::newRow("nan") << QStringLiteral("nan") << std::optional<double>() << std::optional<qint64>();
        QTest::newRow("inf") << QStringLiteral("inf") << std::optional<double>() << std::optional<qint64>();
        // The largest qint64 is about 9.2e18, so this does not fit an integer. As a double it
        // becomes 1e20.
        QTest::newRow("too big") << QStringLiteral("99999999999999999999") << std::optional<double>(1e20)
                                 << std::optional<qint64>();
        // Digits from other scripts are refused by both parsers, even though they are digits to
        // Unicode.
        QTest::newRow("arabic digits") << QStringLiteral("٤٠٠") << std::optional<double>() << std::optional<qint64>();
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, number);
        QFETCH(std::optional<qint64>, integer);
        QCOMPARE(EXIFEditing::parseNumber(text), number);
        QCOMPARE(EXIFEditing::parseInteger(text), integer);
    }

    void bodies_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("sent");
        // With no field named, nothing is changed before the save, and the photo's own value must
        // come out: 0.7, not the 1 s that the shown "1/1" would give.
        QTest::newRow("untouched") << QString() << QString() << QStringLiteral("exposure_time") << QJsonValue(0.7);
        QTest::newRow("untouched latitude") << QString() << QString() << QStringLiteral("latitude") << QJsonValue(48.8583701);
        QTest::newRow("untouched date") << QString() << QString() << QStringLiteral("datetime_original")
                                        << QJsonValue(QStringLiteral("2024-05-17T14:30:05+02:00"));
        QTest::newRow("make trimmed") << QStringLiteral("make") << QStringLiteral("  Sony\t") << QStringLiteral("make")
                                      << QJsonValue(QStringLiteral("Sony"));
        QTest::newRow("shutter typed") << QStringLiteral("shutter") << QStringLiteral("1/250") << QStringLiteral("exposure_time")
                                       << QJsonValue(0.004);
        // Emptying a number sends 0 rather than leaving its key out, so the engine is told to
        // clear it.
        QTest::newRow("aperture emptied") << QStringLiteral("aperture") << QString() << QStringLiteral("fnumber") << QJsonValue(0);
        QTest::newRow("iso typed") << QStringLiteral("iso") << QStringLiteral("800") << QStringLiteral("iso") << QJsonValue(800);
        QTest::newRow("latitude typed") << QStringLiteral("latitude") << QStringLiteral("-33.8") << QStringLiteral("latitude")
                                        << QJsonValue(-33.8);
        // From here on the rows look for a message, which names the field by its label. The
        // shutter has a wording of its own, because it also takes fractions.
        QTest::newRow("aperture 2,8") << QStringLiteral("aperture") << QStringLiteral("2,8") << QStringLiteral("problem")
                                      << QJsonValue(QStringLiteral("“Aperture ƒ” is not a number"));
        QTest::newRow("focal nan") << QStringLiteral("focal") << QStringLiteral("nan") << QStringLiteral("problem")
                                   << QJsonValue(QStringLiteral("“Focal (mm)” is not a number"));
        QTest::newRow("longitude inf") << QStringLiteral("longitude") << QStringLiteral("inf") << QStringLiteral("problem")
                                       << QJsonValue(QStringLiteral("“Longitude” is not a number"));
        QTest::newRow("iso with blank") << QStringLiteral("iso") << QStringLiteral("400 ") << QStringLiteral("problem")
                                        << QJsonValue(QStringLiteral("“ISO” is not a number"));
        QTest::newRow("shutter over zero") << QStringLiteral("shutter") << QStringLiteral("1/0") << QStringLiteral("problem")
                                           << QJsonValue(QStringLiteral("“Shutter” is not a time such as 1/250 or 0.004"));
    }
    void bodies()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, key);
        QFETCH(QJsonValue, sent);
        const ImageItem item = exifPhoto();
        const EXIFFields before = EXIFEditing::prefill(item, exifNow);
        // The form as it opened, with at most one text replaced below, so a difference between the
        // two sets comes from the row alone.
        EXIFFields now = before;
        if (field == u"make")
            now.make = typed;
        else if (field == u"shutter")
            now.shutter = typed;
        else if (field == u"aperture")
            now.aperture = typed;
        else if (field == u"iso")
            now.iso = typed;
        else if (field == u"latitude")
            now.latitude = typed;
        else if (field == u"focal")
            now.focal = typed;
        else if (field == u"longitude")
            now.longitude = typed;
        const QJsonObject body = bodyOf(EXIFEditing::valuesToSave(item, before, now));
        // A key missing from the body reads as undefined and matches no row, so a message where a
        // body was expected fails here, and a body where a message was expected does too.
        QCOMPARE(body.value(key), sent);
        if (key != u"problem")
            QCOMPARE(body.size(), 9); // every key, whatever was edited
    }

    void dates_data()
    {
        QTest::addColumn<bool>("hasDate");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("sent");
        // The date is invalid here and therefore not applied below: the form keeps its old date,
        // and the unticked box alone makes the save send an empty text.
        QTest::newRow("cleared") << false << QDateTime() << QString();
        // The UTC in this QDateTime only carries the clock time. 15:00:05 is sent as
        // 15:00:05+02:00, with the photo's offset attached and no shift to 17:00:05.
        QTest::newRow("moved, own offset") << true << QDateTime(QDate(2024, 5, 17), QTime(15, 0, 5), Qt::UTC)
                                           << QStringLiteral("2024-05-17T15:00:05+02:00");
    }
    void dates()
    {
        QFETCH(bool, hasDate);
        QFETCH(QDateTime, date);
        QFETCH(QString, sent);
        const ImageItem item = exifPhoto();
        const EXIFFields before = EXIFEditing::prefill(item, exifNow);
        EXIFFields now = before;
        now.hasDate = hasDate;
        if (date.isValid())
            now.date = date;
        QCOMPARE(bodyOf(EXIFEditing::valuesToSave(item, before, now)).value(QStringLiteral("datetime_original")).toString(), sent);
    }

    // A stored date the form could not show is sent back, unticked, only when it reads as a date:
    // the engine refuses any other text, so every save of the photo would fail.
    void anUnshownDateGoesBackOnlyWhenItReadsAsOne_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("sent");
        QTest::newRow("empty") << QString() << QString();
        // Not shown in the form but still a readable date, so saving some other field must not
        // wipe it. The texts in the rows below do not read as dates with a zone and are replaced
        // by an empty one.
        QTest::newRow("year one") << QStringLiteral("0001-01-01T00:00:00Z") << QStringLiteral("0001-01-01T00:00:00Z");
        QTest::newRow("no zone") << QStringLiteral("2024-05-17T14:30:05") << QString();
        QTest::newRow("camera text") << QStringLiteral("2024:05:17 14:30:05") << QString();
        QTest::newRow("garbage") << QStringLiteral("unknown") << QString();
    }
    void anUnshownDateGoesBackOnlyWhenItReadsAsOne()
    {
        QFETCH(QString, stored);
        QFETCH(QString, sent);
        ImageItem item = exifPhoto();
        item.datetimeOriginal = stored;
        const EXIFFields before = EXIFEditing::prefill(item, exifNow);
        QVERIFY(!before.hasDate);
        // The same fields are passed twice, which stands for a save in which nobody touched the
        // form.
        QCOMPARE(bodyOf(EXIFEditing::valuesToSave(item, before, before)).value(QStringLiteral("datetime_original")).toString(),
                 sent);
    }

    void aNewDateTakesTheLocalOffset()
    {
        // A photo with no date at all, so there is no offset of its own to keep.
        ImageItem item;
        item.id = 1;
        const EXIFFields before = EXIFEditing::prefill(item, exifNow);
        EXIFFields now = before;
        now.hasDate = true;
        now.date = QDateTime(QDate(2023, 7, 1), QTime(9, 15), Qt::UTC);
        const QString sent = std::get<EXIFValues>(EXIFEditing::valuesToSave(item, before, now)).datetimeOriginal;
        // The offset expected is the local one at exifNow, in January, not the one in July when
        // the photo was taken. It is computed here, so the test holds in whatever zone it runs.
        QCOMPARE(sent, EXIFEditing::internetDateTime(now.date, exifNow.toLocalTime().offsetFromUtc()));
        // The clock time typed must come through unshifted. The ending is left open because it
        // depends on the machine's zone.
        QVERIFY(sent.startsWith(QStringLiteral("2023-07-01T09:15:00")));
    }

    void offsets_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("text");
        // No offset is written as Z, not as +00:00. The others are seconds split into hours and
        // minutes: 19800 is 5 hours and 1800 seconds, so +05:30, and -14400 is four hours to the
        // west.
        QTest::newRow("utc") << 0 << QStringLiteral("2024-01-02T03:04:05Z");
        QTest::newRow("east") << 19800 << QStringLiteral("2024-01-02T03:04:05+05:30");
        QTest::newRow("west") << -14400 << QStringLiteral("2024-01-02T03:04:05-04:00");
    }
    void offsets()
    {
        QFETCH(int, offset);
        QFETCH(QString, text);
        // The clock time is the same in all three rows; the offset changes only the ending and
        // does not move the time.
        QCOMPARE(EXIFEditing::internetDateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC), offset), text);
    }
};

KORIMBEL_TEST_MAIN(EXIFValuesTest)
#include "tst_exifvalues.moc"
