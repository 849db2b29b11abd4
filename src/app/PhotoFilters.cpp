/*
 * Decides which photos of a list pass the chosen filters and returns their row numbers. The
 * constructor turns the settings into a short array of active tests, and passes runs them for each
 * photo, joined by "all" or "any". Duplicates are ruled out separately at the end.
 */
#include "app/PhotoFilters.h"

#include <cmath>

namespace {

// A threshold as a whole number of stars, the fraction dropped; one beyond any rating (infinity
// included) stays out of reach instead of overflowing the conversion.
qint64 wholeStars(double value)
{
    // NaN needs its own test: it fails the comparison with zero and would go through std::min into
    // the conversion.
    if (std::isnan(value) || value <= 0)
        return 0;
    // 3.7 becomes 3, and infinity becomes 1000000.
    return qint64(std::min(value, 1e6));
}

} // namespace

// Settings that are off are left out of the array instead of counting as passed; under "any" a
// test that holds for everything would let every photo through.
PhotoFilter::PhotoFilter(const PhotoFilterSettings &settings)
    : m_settings(settings), m_minAI(wholeStars(settings.minAIRating)), m_minUser(wholeStars(settings.minUserStars)),
      m_matchAll(settings.matchMode == ContentView::FilterMatch::all), m_hideDuplicates(settings.hideDuplicates)
{
    // The active tests, in the order they are tried.
    if (settings.filter != ContentView::Filter::all) {
        m_status = PhotoFacts::status(ContentView::caseName(settings.filter));
        m_tests[m_count++] = Test::status;
    }
    if (settings.minAIRating > 0)
        m_tests[m_count++] = Test::aiStars;
    if (settings.minUserStars > 0)
        m_tests[m_count++] = Test::userStars;
    // What counts is whether the set is present: a present but empty set is still tested, and no
    // photo meets it.
    if (settings.peopleFilterFileIDs)
        m_tests[m_count++] = Test::people;
    if (settings.locationFilterFileIDs)
        m_tests[m_count++] = Test::places;
    if (settings.onlyEdited)
        m_tests[m_count++] = Test::edited;
}

bool PhotoFilter::holds(Test test, const PhotoFacts &photo) const
{
    switch (test) {
    case Test::status:
        return photo.matches(m_status);
    case Test::aiStars:
        return photo.aiStars() >= m_minAI;
    case Test::userStars:
        return photo.userStars >= m_minUser;
    case Test::people:
        // The set is there to dereference, because the constructor lists this test only when it
        // is.
        return m_settings.peopleFilterFileIDs->contains(photo.id);
    case Test::places:
        return m_settings.locationFilterFileIDs->contains(photo.id);
    case Test::edited:
        // Photos in stickyEditIDs count as edited even while editsApplied is false.
        return photo.editsApplied || m_settings.stickyEditIDs.contains(photo.id);
    }
    return true;
}

// With two active tests of which a photo meets one, "all" rejects it and "any" keeps it. Both
// loops stop as soon as the result is settled, and without active tests the photo passes.
bool PhotoFilter::passes(const PhotoFacts &photo) const
{
    bool pass = true;
    if (m_count > 0) {
        if (m_matchAll) {
            for (int i = 0; i < m_count && pass; ++i)
                pass = holds(m_tests[i], photo);
        } else {
            pass = false;
            for (int i = 0; i < m_count && !pass; ++i)
                pass = holds(m_tests[i], photo);
        }
    }
    // Stands outside the match mode, so a hidden duplicate stays out even if it meets a test under
    // "any".
    return pass && !(m_hideDuplicates && photo.duplicate);
}

// The result holds positions in the given list, in ascending order, so it is valid only for that
// list as it stands.
QList<qsizetype> PhotoFilter::rows(const PhotoList &photos) const
{
    QList<qsizetype> passed;
    passed.reserve(photos.size());
    for (qsizetype row = 0; row < photos.size(); ++row) {
        if (passes(photos.facts(row)))
            passed.append(row);
    }
    return passed;
}

QList<qsizetype> applyFilters(const PhotoList &photos, const PhotoFilterSettings &settings)
{
    return PhotoFilter(settings).rows(photos);
}
