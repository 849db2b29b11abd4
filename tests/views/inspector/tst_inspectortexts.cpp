// The inspector's texts and small rules: the AI rating, the header badge, the rejected banner, the
// conflict note, the burst row, Lightroom stars, label dots, the sidecar note, RAW files, people
// names and the batch summary.

#include "views/common/SystemColor.h"
#include "views/inspector/InspectorTexts.h"
#include "support/TestMain.h"

#include <QtTest>

namespace {

// Hands InspectorTexts photos, sidecars and persons built in memory and compares the strings,
// colours and yes-or-no answers it returns; no widget is shown. textsPhoto and sidecar build the
// common inputs, and the tests set further fields on the photo where a rule needs them. Each test
// runs once for each row of its _data function. Optional answers are flattened to an empty string
// or an invalid colour, so such a value in a row stands for no answer, and the tests do not tell
// an absent string from an empty one.
ImageItem textsPhoto(qint64 stars, bool hardReject, const QString &flags = {}, const QString &decision = {})
{
    ImageItem item;
    item.id = 1;
    item.path = QStringLiteral("/p/a.jpg");
    item.stars = stars;
    item.hardReject = hardReject;
    // Without flags the field keeps the value ImageItem gives it, instead of being overwritten
    // with an empty string.
    if (!flags.isEmpty())
        item.vlmFlags = flags;
    item.userDecision = decision;
    return item;
}

// Builds a sidecar that is present in every case, so the rows differ only in what it holds. With a
// count of 0 the adjustments are left unset rather than set to an empty list; with 2 the list
// holds "Exposure 0" and "Exposure 1".
LightroomInfo sidecar(std::optional<qint64> rating, std::optional<QString> label, int adjustments)
{
    LightroomInfo info;
    info.present = true;
    info.rating = rating;
    info.label = label;
    if (adjustments > 0) {
        QList<LightroomAdjustment> list;
        for (int i = 0; i < adjustments; ++i)
            list.append({QStringLiteral("Exposure %1").arg(i), QStringLiteral("+0.5")});
        info.adjustments = list;
    }
    return info;
}

} // namespace

class InspectorTextsTest : public QObject {
    Q_OBJECT
private slots:
    void ratingText_data()
    {
        QTest::addColumn<qint64>("stars");
        QTest::addColumn<bool>("hardReject");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("expected");
        // The reject replaces the whole text: neither the four stars nor the cap that this flag
        // would cause is mentioned.
        QTest::newRow("rejected wins") << qint64(4) << true << QStringLiteral("out_of_focus") << QStringLiteral("rejected");
        // A severe flag lowers the four stars to two, and the text keeps the original number in
        // brackets.
        QTest::newRow("capped") << qint64(4) << false << QStringLiteral("out_of_focus") << QStringLiteral("2★ (capped from 4★)");
        // Two stars already meet the cap, so nothing is lowered and the bracket is left out,
        // although the flag is a severe one.
        QTest::newRow("severe at two") << qint64(2) << false << QStringLiteral("motion_blur") << QStringLiteral("2★");
        // This flag is not among those that cap, so the four stars stay.
        QTest::newRow("mild flag") << qint64(4) << false << QStringLiteral("cluttered") << QStringLiteral("4★");
        QTest::newRow("none") << qint64(0) << false << QString() << QStringLiteral("0★");
    }
    void ratingText()
    {
        QFETCH(qint64, stars);
        QFETCH(bool, hardReject);
        QFETCH(QString, flags);
        QFETCH(QString, expected);
        QCOMPARE(InspectorTexts::ratingText(textsPhoto(stars, hardReject, flags)), expected);
    }

    void headerBadgeAndBanner_data()
    {
        QTest::addColumn<QString>("decision");
        QTest::addColumn<qint64>("userStars");
        QTest::addColumn<bool>("hardReject");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<bool>("banner");
        QTest::newRow("undecided") << QString() << qint64(0) << false << QString() << false;
        // The engine's reject alone brings up the banner but no badge; the badge is for what the
        // user decided.
        QTest::newRow("rejected by the engine") << QString() << qint64(0) << true << QString() << true;
        // The user's decision, keep here and delete two rows below, takes the banner away even
        // though the photo is still a hard reject.
        QTest::newRow("kept over the engine") << QStringLiteral("keep") << qint64(0) << true << QStringLiteral("kept") << false;
        QTest::newRow("kept with stars") << QStringLiteral("keep") << qint64(3) << true << QStringLiteral("kept 3★") << false;
        QTest::newRow("rejected by the user") << QStringLiteral("delete") << qint64(0) << true << QStringLiteral("delete") << false;
        // A decision that is neither keep nor delete is labelled like a delete, while the banner
        // stays as if nothing had been decided. The two rules read the decision separately, so
        // changing one does not change the other.
        QTest::newRow("odd decision") << QStringLiteral("maybe") << qint64(0) << true << QStringLiteral("delete") << true;
    }
    void headerBadgeAndBanner()
    {
        QFETCH(QString, decision);
        QFETCH(qint64, userStars);
        QFETCH(bool, hardReject);
        QFETCH(QString, badge);
        QFETCH(bool, banner);
        // The photo has three stars of its own in every row. "kept" without stars at userStars 0
        // therefore shows that the badge takes its number from userStars and not from stars.
        ImageItem item = textsPhoto(3, hardReject, {}, decision);
        item.userStars = userStars;
        const auto shown = InspectorTexts::headerBadge(item);
        QCOMPARE(shown ? shown->text : QString(), badge);
        // Green is for keep alone; any other decision that gets a badge, the odd one included, is
        // red.
        if (shown)
            QCOMPARE(shown->color, decision == u"keep" ? SystemColor::green() : SystemColor::red());
        QCOMPARE(InspectorTexts::showsRejectedBanner(item), banner);
    }

    void conflictNote_data()
    {
        QTest::addColumn<double>("vlmRating");
        QTest::addColumn<bool>("hardReject");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("expected");
        const QString start = QStringLiteral("These don't conflict: relevance rates the subject and moment, while the reject is a "
                                             "separate technical call");
        // This half begins with the full stop, so that the bracket with the flags can go between
        // the two halves and still belong to the first sentence.
        const QString end = QStringLiteral(". A great moment can still be too flawed to keep — use Keep above if you disagree.");
        QTest::newRow("no flags") << 4.0 << true << QString() << start + end;
        // Underscores in the flags become spaces and the comma between them stays: "out_of_focus,
        // motion_blur" reads "out of focus, motion blur".
        QTest::newRow("flags") << 4.0 << true << QStringLiteral("out_of_focus, motion_blur")
                               << start + QStringLiteral(" (out of focus, motion blur)") + end;
        QTest::newRow("not rejected") << 4.0 << false << QString() << QString();
        // A negative relevance means there is none, so nothing can seem to conflict with the
        // reject. Zero, in the next row, is a real rating and does get the note.
        QTest::newRow("no relevance") << -1.0 << true << QString() << QString();
        QTest::newRow("relevance zero") << 0.0 << true << QString() << start + end;
    }
    void conflictNote()
    {
        QFETCH(double, vlmRating);
        QFETCH(bool, hardReject);
        QFETCH(QString, flags);
        QFETCH(QString, expected);
        ImageItem item = textsPhoto(0, hardReject, flags);
        item.vlmRating = vlmRating;
        QCOMPARE(InspectorTexts::conflictNote(item).value_or(QString()), expected);
    }

    void burstAndReasons_data()
    {
        QTest::addColumn<qint64>("rank");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("keeper");
        QTest::addColumn<QString>("expected");
        QTest::newRow("keeper") << qint64(2) << qint64(5) << true << QStringLiteral("2 of 5 · keeper");
        QTest::newRow("frame") << qint64(3) << qint64(3) << false << QStringLiteral("3 of 3");
        // A cluster of one is no burst: there is no text, even though the photo is marked as the
        // keeper.
        QTest::newRow("alone") << qint64(1) << qint64(1) << true << QString();
        // The rank is shown as it was stored. A 0 is neither raised to 1 nor hidden.
        QTest::newRow("as the engine says") << qint64(0) << qint64(2) << false << QStringLiteral("0 of 2");
    }
    void burstAndReasons()
    {
        QFETCH(qint64, rank);
        QFETCH(qint64, size);
        QFETCH(bool, keeper);
        QFETCH(QString, expected);
        ImageItem item = textsPhoto(0, false);
        item.rankInCluster = rank;
        item.clusterSize = size;
        item.representative = keeper;
        // The same reasons go with every row, whatever the burst fields hold; the stored list has
        // no space after the comma and the shown one does.
        item.reasons = QStringLiteral("duplicate,similar");
        QCOMPARE(InspectorTexts::burstText(item).value_or(QString()), expected);
        QCOMPARE(InspectorTexts::reasonsText(item), QStringLiteral("duplicate, similar"));
    }

    void lightroom_data()
    {
        QTest::addColumn<std::optional<qint64>>("rating");
        QTest::addColumn<std::optional<QString>>("label");
        QTest::addColumn<int>("adjustments");
        QTest::addColumn<QString>("stars");
        QTest::addColumn<bool>("note");
        // Stars stop at five, so a rating of 7 gives the same text as a 5 would.
        QTest::newRow("seven stars") << std::optional<qint64>(7) << std::optional<QString>() << 0 << QStringLiteral("★★★★★") << false;
        QTest::newRow("three stars") << std::optional<qint64>(3) << std::optional<QString>() << 0 << QStringLiteral("★★★") << false;
        // A rating of 0 counts as no rating: no stars are drawn, and the note appears as long as
        // there is no label and no adjustment either.
        QTest::newRow("zero, nothing else") << std::optional<qint64>(0) << std::optional<QString>() << 0 << QString() << true;
        // The label is set here but holds an empty string, which counts the same as having no
        // label, so the note still appears.
        QTest::newRow("absent, empty label") << std::optional<qint64>() << std::optional<QString>(QString()) << 0 << QString() << true;
        // A negative rating draws no stars, as 0 does, but it does count as content and keeps the
        // note away. A test for "no stars" could therefore not replace the test for zero in the
        // note's rule.
        QTest::newRow("negative") << std::optional<qint64>(-1) << std::optional<QString>() << 0 << QString() << false;
        QTest::newRow("a label") << std::optional<qint64>() << std::optional<QString>(QStringLiteral("Red")) << 0 << QString() << false;
        // Adjustments alone are enough to keep the note away, with neither rating nor label set.
        QTest::newRow("adjustments") << std::optional<qint64>() << std::optional<QString>() << 2 << QString() << false;
    }
    void lightroom()
    {
        QFETCH(std::optional<qint64>, rating);
        QFETCH(std::optional<QString>, label);
        QFETCH(int, adjustments);
        QFETCH(QString, stars);
        QFETCH(bool, note);
        // One sidecar serves both checks: the stars are worked out from its rating alone, the note
        // from the sidecar as a whole.
        const LightroomInfo info = sidecar(rating, label, adjustments);
        QCOMPARE(InspectorTexts::lightroomStars(info.rating).value_or(QString()), stars);
        QCOMPARE(InspectorTexts::showsSidecarNote(info), note);
    }

    void labelDot_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("color");
        // The label's name is matched without regard to case.
        QTest::newRow("red any case") << QStringLiteral("rEd") << SystemColor::red();
        QTest::newRow("purple") << QStringLiteral("Purple") << SystemColor::purple();
        QTest::newRow("yellow") << QStringLiteral("yellow") << SystemColor::yellow();
        // A name without a dot of its own gives no colour at all, not a substitute.
        QTest::newRow("orange has none") << QStringLiteral("orange") << QColor();
        QTest::newRow("empty") << QString() << QColor();
    }
    void labelDot()
    {
        QFETCH(QString, label);
        QFETCH(QColor, color);
        // A missing colour becomes a default QColor, which is invalid and equals the invalid one
        // in the row; black would be a valid colour and would fail.
        QCOMPARE(InspectorTexts::lightroomLabelColor(label).value_or(QColor()), color);
    }

    void rawFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("raw");
        QTest::newRow(".CR2") << QStringLiteral("/p/IMG_1.CR2") << true;
        QTest::newRow(".dng") << QStringLiteral("/p/a.dng") << true;
        QTest::newRow(".3fr") << QStringLiteral("/p/a.3fr") << true;
        QTest::newRow(".jpg") << QStringLiteral("/p/a.jpg") << false;
        // The file is named like an extension but has no dot, so the end of the path alone must
        // not decide.
        QTest::newRow("no extension") << QStringLiteral("/p/cr2") << false;
        // Only the last extension counts: this is the sidecar of a RAW file, not the RAW file
        // itself.
        QTest::newRow("sidecar name") << QStringLiteral("/p/a.cr2.xmp") << false;
    }
    void rawFiles()
    {
        QFETCH(QString, path);
        QFETCH(bool, raw);
        QCOMPARE(InspectorTexts::isRawPath(path), raw);
    }

    void personNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("named") << QStringLiteral("Ana") << QStringLiteral("human") << QStringLiteral("Ana");
        // The kind matters only when the name is empty; the named row above shows the name alone.
        QTest::newRow("pet") << QString() << QStringLiteral("pet") << QStringLiteral("Unnamed pet");
        QTest::newRow("human") << QString() << QStringLiteral("human") << QStringLiteral("Unnamed");
    }
    void personNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, shown);
        Person person;
        person.name = name;
        person.kind = kind;
        QCOMPARE(InspectorTexts::personName(person), shown);
        // The tooltip is built on the shown name, so a pet without a name reads "Double-click to
        // open Unnamed pet’s page". The apostrophe is the curly one, and a straight one would
        // fail.
        QCOMPARE(InspectorTexts::personTooltip(person), QStringLiteral("Double-click to open ") + shown + QStringLiteral("’s page"));
    }

    void batchSummary_data()
    {
        QTest::addColumn<QStringList>("decisions");
        QTest::addColumn<QList<bool>>("hardRejects");
        QTest::addColumn<QString>("expected");
        // With nothing decided and nothing rejected the summary is empty, not a line of zeros.
        QTest::newRow("undecided") << QStringList{QString(), QString()} << QList<bool>{false, false} << QString();
        // One keep, one delete and two undecided hard rejects give the three parts in this order.
        // A part whose count is zero is left out, as the other rows show.
        QTest::newRow("three parts")
            << QStringList{QStringLiteral("keep"), QStringLiteral("delete"), QString(), QString()}
            << QList<bool>{false, false, true, true} << QStringLiteral("1 kept · 1 your reject · 2 AI rejects");
        // The first photo is a hard reject that the user kept. It counts as kept and no longer as
        // an AI reject, so no photo is counted twice.
        QTest::newRow("a kept engine reject") << QStringList{QStringLiteral("keep"), QStringLiteral("keep")}
                                              << QList<bool>{true, false} << QStringLiteral("2 kept");
        // The first photo is both deleted by the user and rejected by the engine, and counts only
        // for the user. That leaves two user rejects, in the plural, and one AI reject, in the
        // singular.
        QTest::newRow("plural rejects") << QStringList{QStringLiteral("delete"), QStringLiteral("delete"), QString()}
                                        << QList<bool>{true, false, true} << QStringLiteral("2 your rejects · 1 AI reject");
    }
    void batchSummary()
    {
        QFETCH(QStringList, decisions);
        QFETCH(QList<bool>, hardRejects);
        QFETCH(QString, expected);
        QList<ImageItem> items;
        // The two lists run in parallel, so a new row needs as many hard rejects as decisions:
        // at() must not be asked for an index past the end.
        for (int i = 0; i < decisions.size(); ++i)
            items.append(textsPhoto(0, hardRejects.at(i), {}, decisions.at(i)));
        QCOMPARE(InspectorTexts::batchSummary(items), expected);
    }

    void scores_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("bar");
        QTest::addColumn<QString>("text");
        // Only the text is rounded to two places; the bar keeps 0.456.
        QTest::newRow("inside") << 0.456 << 0.456 << QStringLiteral("0.46");
        // The bar is held between 0 and 1, but the text still gives the real value. A score of
        // 1.37 fills the bar and reads "1.37"; in the next row -0.2 leaves it empty and reads
        // "-0.20".
        QTest::newRow("above one") << 1.37 << 1.0 << QStringLiteral("1.37");
        QTest::newRow("below zero") << -0.2 << 0.0 << QStringLiteral("-0.20");
    }
    void scores()
    {
        QFETCH(double, value);
        QFETCH(double, bar);
        QFETCH(QString, text);
        QCOMPARE(InspectorTexts::clampedScore(value), bar);
        QCOMPARE(InspectorTexts::scoreText(value), text);
    }
};

KORIMBEL_TEST_MAIN(InspectorTextsTest)
#include "tst_inspectortexts.moc"
