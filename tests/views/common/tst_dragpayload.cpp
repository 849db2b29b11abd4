// The drag-and-drop references: their JSON, their types and strict decoding.

#include "views/common/DragPayload.h"
#include "support/TestMain.h"

#include <QtTest>

// Checks how dragged photos, albums, collections and sections are written to and read from MIME
// data. DragPayload::mimeData() turns one record into a JSON object, or a list of records into an
// array, under the MIME type of that kind. records() and first() read back only the type of the
// kind asked for. Tests of the encoder compare exact bytes; tests of the decoder mostly build
// their input with raw(), which can also hold JSON the encoder would not write.
class DragPayloadTest : public QObject {
    Q_OBJECT
private:
    // Stores the bytes under T's type without using the encoder. The caller owns the returned
    // object, and the tests put it in a unique_ptr.
    template <class T>
    static QMimeData *raw(const QByteArray &json)
    {
        auto *data = new QMimeData;
        data->setData(T::mimeType(), json);
        return data;
    }

private slots:
    void encodesCompactJsonUnderItsTypeOnly()
    {
        std::unique_ptr<QMimeData> photos(DragPayload::mimeData(DraggedPhotos{{12, 40}}));
        // Comparing the whole list of formats shows that nothing else is attached, so a target
        // that only accepts text or links finds nothing to take.
        QCOMPARE(photos->formats(), QStringList{QStringLiteral("application/x-app.korimbel.photos-ref")});
        QCOMPARE(photos->data(DraggedPhotos::mimeType()), QByteArray(R"({"ids":[12,40]})"));
        QVERIFY(!photos->hasText());
        QVERIFY(!photos->hasUrls());

        std::unique_ptr<QMimeData> album(DragPayload::mimeData(DraggedAlbum{7}));
        QCOMPARE(album->formats(), QStringList{QStringLiteral("application/x-app.korimbel.album-ref")});
        QCOMPARE(album->data(DraggedAlbum::mimeType()), QByteArray(R"({"id":7})"));

        std::unique_ptr<QMimeData> collection(DragPayload::mimeData(DraggedCollection{7}));
        QCOMPARE(collection->formats(), QStringList{QStringLiteral("application/x-app.korimbel.collection-ref")});
        QCOMPARE(collection->data(DraggedCollection::mimeType()), QByteArray(R"({"id":7})"));

        std::unique_ptr<QMimeData> section(DragPayload::mimeData(DraggedSection{QStringLiteral("albums")}));
        QCOMPARE(section->formats(), QStringList{QStringLiteral("application/x-app.korimbel.section-ref")});
        QCOMPARE(section->data(DraggedSection::mimeType()), QByteArray(R"({"id":"albums"})"));
    }

    void roundTripsIdsAbove2To53Exactly()
    {
        // 2^53 + 1 = 9007199254740993 has no exact double; a JSON reader that goes through double
        // would return ...992, the id of another record. The numbers must stay integers in both
        // directions.
        const qint64 big = (qint64(1) << 53) + 1;
        std::unique_ptr<QMimeData> data(DragPayload::mimeData(DraggedPhotos{{big, std::numeric_limits<qint64>::max()}}));
        QCOMPARE(data->data(DraggedPhotos::mimeType()), QByteArray(R"({"ids":[9007199254740993,9223372036854775807]})"));
        const auto decoded = DragPayload::first<DraggedPhotos>(data.get());
        QVERIFY(decoded);
        QCOMPARE(decoded->ids, (QList<qint64>{big, std::numeric_limits<qint64>::max()}));
    }

    void decodesStrictly_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("album id") << QByteArray(R"({"id":7})") << true;
        // Unknown members are ignored, while a missing or wrongly typed id makes the record fail.
        QTest::newRow("extra member") << QByteArray(R"({"id":7,"name":"x"})") << true;
        QTest::newRow("missing member") << QByteArray(R"({"name":"x"})") << false;
        QTest::newRow("string for an integer") << QByteArray(R"({"id":"7"})") << false;
        QTest::newRow("null") << QByteArray(R"({"id":null})") << false;
        QTest::newRow("fraction") << QByteArray(R"({"id":7.5})") << false;
        // A bare number is not an object with an id, even though its value would do as one.
        QTest::newRow("not json") << QByteArray("7") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void decodesStrictly()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        std::unique_ptr<QMimeData> data(raw<DraggedAlbum>(json));
        const auto album = DragPayload::first<DraggedAlbum>(data.get());
        QCOMPARE(album.has_value(), decodes);
        // The optional holds a value only in the rows that decode, so the id is read only there.
        if (decodes)
            QCOMPARE(album->id, 7);
    }

    void kindsStayApart()
    {
        // A section id is a string, a collection id an integer; each target reads only its own type.
        std::unique_ptr<QMimeData> section(raw<DraggedSection>(R"({"id":"albums"})"));
        QCOMPARE(DragPayload::first<DraggedSection>(section.get())->id, QStringLiteral("albums"));
        // Albums and collections also use an "id" member, so the MIME type is what tells the kinds
        // apart, before the type of the id matters.
        QVERIFY(!DragPayload::first<DraggedCollection>(section.get()));
        QVERIFY(!DragPayload::first<DraggedAlbum>(section.get()));

        // This time the MIME type is right, but the integer must not be converted to the string
        // "7".
        std::unique_ptr<QMimeData> numeric(raw<DraggedSection>(R"({"id":7})"));
        QVERIFY(!DragPayload::first<DraggedSection>(numeric.get()));

        // One bad element makes the whole list fail; dropping it would silently move fewer photos
        // than were dragged.
        std::unique_ptr<QMimeData> photos(raw<DraggedPhotos>(R"({"ids":[1,"2"]})"));
        QVERIFY(!DragPayload::first<DraggedPhotos>(photos.get()));

        // The JSON itself would decode, but it is stored as plain text, which a drop target must
        // not read as a reference.
        QMimeData text;
        text.setText(QStringLiteral(R"({"ids":[1]})"));
        QVERIFY(!DragPayload::first<DraggedPhotos>(&text));
    }

    void twoRecordsActAsTheFirst()
    {
        std::unique_ptr<QMimeData> data(DragPayload::mimeData(QList<DraggedAlbum>{{3}, {9}}));
        // Several records become an array, while a single record, as in the first test, is written
        // as a bare object; the reader accepts both forms.
        QCOMPARE(data->data(DraggedAlbum::mimeType()), QByteArray(R"([{"id":3},{"id":9}])"));
        QCOMPARE(DragPayload::records<DraggedAlbum>(data.get()).size(), 2);
        QCOMPARE(DragPayload::first<DraggedAlbum>(data.get())->id, 3);

        // A broken first record must not let the second one take its place, or the drop would act
        // on album 9.
        std::unique_ptr<QMimeData> badFirst(raw<DraggedAlbum>(R"([{"id":"3"},{"id":9}])"));
        QVERIFY(!DragPayload::first<DraggedAlbum>(badFirst.get()));
    }
};

KORIMBEL_TEST_GUILESS_MAIN(DragPayloadTest)
#include "tst_dragpayload.moc"
