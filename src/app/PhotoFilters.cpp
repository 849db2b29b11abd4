#include "app/PhotoFilters.h"

#include <cmath>

namespace {

// A threshold as a whole number of stars, the fraction dropped; one beyond any rating (infinity
// included) stays out of reach instead of overflowing the conversion.
qint64 wholeStars(double value)
{
    if (std::isnan(value) || value <= 0)
        return 0;
    return qint64(std::min(value, 1e6));
}

} // namespace

bool isDuplicateByReasons(QStringView reasons)
{
    for (QStringView piece : reasons.tokenize(u',', Qt::SkipEmptyParts)) {
        if (piece == u"duplicate" || piece == u"similar")
            return true;
    }
    return false;
}

QList<qsizetype> applyFilters(const QList<ImageItem> &photos, const PhotoFilterSettings &settings)
{
    // The active tests, in the order they are tried.
    enum class Test { status, aiStars, userStars, people, places, edited };
    Test tests[6];
    int count = 0;
    const QString statusID = ContentView::caseName(settings.filter);
    if (settings.filter != ContentView::Filter::all)
        tests[count++] = Test::status;
    const bool aiActive = settings.minAIRating > 0;
    const qint64 minAI = wholeStars(settings.minAIRating);
    if (aiActive)
        tests[count++] = Test::aiStars;
    const bool userActive = settings.minUserStars > 0;
    const qint64 minUser = wholeStars(settings.minUserStars);
    if (userActive)
        tests[count++] = Test::userStars;
    if (settings.peopleFilterFileIDs)
        tests[count++] = Test::people;
    if (settings.locationFilterFileIDs)
        tests[count++] = Test::places;
    if (settings.onlyEdited)
        tests[count++] = Test::edited;

    const auto holds = [&](Test test, const ImageItem &photo) {
        switch (test) {
        case Test::status:
            return photo.matchesStatusFilter(statusID);
        case Test::aiStars:
            return (photo.hardReject ? 0 : photo.shownStars()) >= minAI;
        case Test::userStars:
            return photo.userStars >= minUser;
        case Test::people:
            return settings.peopleFilterFileIDs->contains(photo.id);
        case Test::places:
            return settings.locationFilterFileIDs->contains(photo.id);
        case Test::edited:
            return photo.editsApplied.value_or(false) || settings.stickyEditIDs.contains(photo.id);
        }
        return true;
    };
    const bool matchAll = settings.matchMode == ContentView::FilterMatch::all;

    QList<qsizetype> passed;
    passed.reserve(photos.size());
    for (qsizetype row = 0; row < photos.size(); ++row) {
        const ImageItem &photo = photos.at(row);
        bool pass = true;
        if (count > 0) {
            if (matchAll) {
                for (int i = 0; i < count && pass; ++i)
                    pass = holds(tests[i], photo);
            } else {
                pass = false;
                for (int i = 0; i < count && !pass; ++i)
                    pass = holds(tests[i], photo);
            }
        }
        if (pass && settings.hideDuplicates && isDuplicateByReasons(photo.reasons))
            pass = false;
        if (pass)
            passed.append(row);
    }
    return passed;
}
