#pragma once

#include "app/ContentView.h"
#include "store/PhotoList.h"

#include <QList>
#include <QMetaType>
#include <QSet>

#include <optional>

// What the main window's filters ask of a photo: the window's settings and the store's people,
// places and sticky-edit sets, as they are at the moment of the call.
struct PhotoFilterSettings {
    ContentView::Filter filter = ContentView::Filter::survivors;
    double minAIRating = 0;
    double minUserStars = 0;
    ContentView::FilterMatch matchMode = ContentView::FilterMatch::all;
    bool hideDuplicates = false;
    bool onlyEdited = false;
    std::optional<QSet<qint64>> peopleFilterFileIDs; // none: the people filter is off
    std::optional<QSet<qint64>> locationFilterFileIDs; // none: the places filter is off
    QSet<qint64> stickyEditIDs;
};

// The filters of one set of settings, asked of a photo's facts (PhotoFacts): a test over a large
// list reads a few bytes per photo. Only the active tests are tried.
class PhotoFilter {
public:
    explicit PhotoFilter(const PhotoFilterSettings &settings);

    bool passes(const PhotoFacts &photo) const;
    // No test is active and nothing is hidden: every photo passes.
    bool passesEverything() const { return m_count == 0 && !m_hideDuplicates; }
    // The rows of `photos` that pass, in list order.
    QList<qsizetype> rows(const PhotoList &photos) const;

private:
    enum class Test { status, aiStars, userStars, people, places, edited };
    bool holds(Test test, const PhotoFacts &photo) const;

    PhotoFilterSettings m_settings;
    PhotoFacts::Status m_status = PhotoFacts::Status::all;
    qint64 m_minAI = 0;
    qint64 m_minUser = 0;
    bool m_matchAll = true;
    bool m_hideDuplicates = false;
    Test m_tests[6]{};
    int m_count = 0;
};

// The positions of the photos that pass the filters, in list order.
QList<qsizetype> applyFilters(const PhotoList &photos, const PhotoFilterSettings &settings);

Q_DECLARE_METATYPE(PhotoFilterSettings)
