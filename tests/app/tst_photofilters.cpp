// The photo filters of the main window: which photos pass, in which order.

#include "support/TestMain.h"

#include "app/PhotoFilters.h"

#include <QtTest>

namespace {

// Checks which photos applyFilters lets through and in which order, with the rows of a data table
// and one test of its raw result. A row pairs a photo list with settings and the expected IDs;
// filterPhoto turns the short form of a photo into a full item, and passingIDs turns the returned
// positions back into IDs. The rows fill this short form by position, so {1, 4} is ID 1 with four
// stars, and a field inserted in the middle would shift the values after it.
struct FilterPhoto {
    qint64 id;
    qint64 stars = 3;
    bool hardReject = false;
    qint64 userStars = 0;
    QString decision = {};
    QString flags = {};
    QString reasons = {};
    // Has three states: unset, true and false. The "edited" row below uses each of them.
    std::optional<bool> edited = {};
};

ImageItem filterPhoto(const FilterPhoto &p)
{
    ImageItem item;
    item.id = p.id;
    item.stars = p.stars;
    item.hardReject = p.hardReject;
    item.userStars = p.userStars;
    item.userDecision = p.decision;
    // Without flags the item keeps its own default instead of being given an empty text.
    if (!p.flags.isEmpty())
        item.vlmFlags = p.flags;
    item.reasons = p.reasons;
    item.editsApplied = p.edited;
    return item;
}

QList<qint64> passingIDs(const QList<ImageItem> &photos, const PhotoFilterSettings &settings)
{
    QList<qint64> ids;
    // applyFilters returns positions in the list, not IDs, so each one is looked up in the same
    // list.
    for (const qsizetype row : applyFilters(photos, settings))
        ids.append(photos.at(row).id);
    return ids;
}

// Default settings already hold back some photos, as the "suggested" row shows. Tests of another
// condition start from here, so that only that condition decides.
PhotoFilterSettings showAll()
{
    PhotoFilterSettings settings;
    settings.filter = ContentView::Filter::all;
    return settings;
}

} // namespace

class PhotoFiltersTest : public QObject {
    Q_OBJECT
private slots:
    void filters_data()
    {
        QTest::addColumn<QList<ImageItem>>("photos");
        QTest::addColumn<PhotoFilterSettings>("settings");
        QTest::addColumn<QList<qint64>>("expected");

        const QList<ImageItem> mixed{filterPhoto({1, 4}), filterPhoto({2, 0}), filterPhoto({3, 5, true}),
                                     filterPhoto({4, 2, false, 0, QStringLiteral("keep")}),
                                     filterPhoto({5, 3, false, 0, QStringLiteral("delete")})};
        QTest::newRow("nothing active passes everything") << mixed << showAll() << QList<qint64>{1, 2, 3, 4, 5};
        // Matching any of no conditions would, taken literally, be true for no photo; the expected
        // result is that all pass.
        PhotoFilterSettings anyNothing = showAll();
        anyNothing.matchMode = ContentView::FilterMatch::any;
        QTest::newRow("match any with nothing active passes everything, not nothing")
            << mixed << anyNothing << QList<qint64>{1, 2, 3, 4, 5};

        // Left at its defaults on purpose. Photo 2 fails with no stars, 3 as a hard reject despite
        // five stars, and 5 by the user's "delete".
        PhotoFilterSettings survivors;
        QTest::newRow("suggested") << mixed << survivors << QList<qint64>{1, 4};
        PhotoFilterSettings kept;
        kept.filter = ContentView::Filter::kept;
        QTest::newRow("kept") << mixed << kept << QList<qint64>{4};
        PhotoFilterSettings rejects;
        rejects.filter = ContentView::Filter::rejects;
        QTest::newRow("rejects") << mixed << rejects << QList<qint64>{5};
        // Only the hard reject counts here: neither photo 2 with no stars nor photo 5, deleted by
        // the user, belongs to this list.
        PhotoFilterSettings aiRejects;
        aiRejects.filter = ContentView::Filter::aiRejects;
        QTest::newRow("AI rejects") << mixed << aiRejects << QList<qint64>{3};

        // Photo 1 is a hard reject with five stars, and photo 2 has four stars but a severe flag.
        // The thresholds below show what each rating is really worth.
        const QList<ImageItem> stars{filterPhoto({1, 5, true}), filterPhoto({2, 4, false, 0, {}, QStringLiteral("motion_blur")}),
                                     filterPhoto({3, 3})};
        PhotoFilterSettings ai1 = showAll();
        ai1.minAIRating = 1;
        QTest::newRow("a hard reject with five stars fails one star") << stars << ai1 << QList<qint64>{2, 3};
        PhotoFilterSettings ai2 = showAll();
        ai2.minAIRating = 2;
        QTest::newRow("a severe issue counts two stars: passes 2") << stars << ai2 << QList<qint64>{2, 3};
        PhotoFilterSettings ai3 = showAll();
        ai3.minAIRating = 3;
        QTest::newRow("a severe issue counts two stars: fails 3") << stars << ai3 << QList<qint64>{3};
        PhotoFilterSettings aiFraction = showAll();
        // 3.9 counts as 3, so photo 3 with three stars passes; compared as a fraction it would
        // fail.
        aiFraction.minAIRating = 3.9;
        QTest::newRow("the fraction of a threshold is dropped") << stars << aiFraction << QList<qint64>{3};
        PhotoFilterSettings aiInfinite = showAll();
        // Infinity has no integer value, and converting it to one is undefined in C++, so it can't
        // be cut down to whole stars like 3.9.
        aiInfinite.minAIRating = std::numeric_limits<double>::infinity();
        QTest::newRow("an infinite threshold lets nothing through")
            << stars << aiInfinite << QList<qint64>{};

        // All three have three AI stars, so a mix-up of the two ratings would let every photo
        // through.
        const QList<ImageItem> mine{filterPhoto({1, 3, false, 2}), filterPhoto({2, 3, false, 4}), filterPhoto({3, 3, false, 0})};
        PhotoFilterSettings user3 = showAll();
        user3.minUserStars = 3;
        QTest::newRow("your stars") << mine << user3 << QList<qint64>{2};

        const QList<ImageItem> edits{filterPhoto({1}), filterPhoto({2, 3, false, 0, {}, {}, {}, true}),
                                     filterPhoto({3, 3, false, 0, {}, {}, {}, false}), filterPhoto({4})};
        PhotoFilterSettings edited = showAll();
        edited.onlyEdited = true;
        // Photo 4 has no edit state of its own and passes only because its ID is listed here;
        // photo 1, in the same state but not listed, fails.
        edited.stickyEditIDs = {4};
        QTest::newRow("edited: applied, or kept as edited") << edits << edited << QList<qint64>{2, 4};

        // The reasons are split at commas and compared whole. Photo 1 is hidden by "duplicate" and
        // 4 by "similar", despite the empty pieces around it. Photo 2 stays because its piece
        // begins with a space, and 3 because "near_duplicate" is another word.
        const QList<ImageItem> dups{filterPhoto({1, 3, false, 0, {}, {}, QStringLiteral("burst,duplicate")}),
                                    filterPhoto({2, 3, false, 0, {}, {}, QStringLiteral("burst, duplicate")}),
                                    filterPhoto({3, 3, false, 0, {}, {}, QStringLiteral("near_duplicate")}),
                                    filterPhoto({4, 3, false, 0, {}, {}, QStringLiteral(",similar,")}),
                                    filterPhoto({5, 3, false, 0, {}, {}, QStringLiteral("")})};
        PhotoFilterSettings hide = showAll();
        hide.hideDuplicates = true;
        QTest::newRow("hiding duplicates compares exact pieces") << dups << hide << QList<qint64>{2, 3, 5};
        PhotoFilterSettings hideAny = hide;
        hideAny.matchMode = ContentView::FilterMatch::any;
        QTest::newRow("hiding duplicates holds in match any too") << dups << hideAny << QList<qint64>{2, 3, 5};

        const QList<ImageItem> five{filterPhoto({1}), filterPhoto({2}), filterPhoto({3}), filterPhoto({4}), filterPhoto({5})};
        PhotoFilterSettings people = showAll();
        // The two sets share only photo 3, which is what matching all leaves; matching any gives 1
        // to 4. Photo 5 is in neither and fails both ways.
        people.peopleFilterFileIDs = QSet<qint64>{1, 2, 3};
        people.locationFilterFileIDs = QSet<qint64>{3, 4};
        QTest::newRow("people and places, all") << five << people << QList<qint64>{3};
        PhotoFilterSettings peopleAny = people;
        peopleAny.matchMode = ContentView::FilterMatch::any;
        QTest::newRow("people and places, any") << five << peopleAny << QList<qint64>{1, 2, 3, 4};
        PhotoFilterSettings emptyPeople = showAll();
        // A set that is present but empty is an active filter, unlike an unset one, which lets
        // everything through.
        emptyPeople.peopleFilterFileIDs = QSet<qint64>{};
        QTest::newRow("an empty people set keeps no photo") << five << emptyPeople << QList<qint64>{};
    }
    void filters()
    {
        QFETCH(QList<ImageItem>, photos);
        QFETCH(PhotoFilterSettings, settings);
        QFETCH(QList<qint64>, expected);
        QCOMPARE(passingIDs(photos, settings), expected);
    }

    void positionsKeepTheListOrder()
    {
        const QList<ImageItem> photos{filterPhoto({9, 0}), filterPhoto({7, 4}), filterPhoto({8, 0}), filterPhoto({6, 5})};
        // The results are positions counted from 0, so 1 and 3 stand for the photos with IDs 7 and
        // 6. They are sorted neither by ID nor by stars.
        QCOMPARE(applyFilters(photos, PhotoFilterSettings{}), (QList<qsizetype>{1, 3}));
    }
};

KORIMBEL_TEST_GUILESS_MAIN(PhotoFiltersTest)
#include "tst_photofilters.moc"
