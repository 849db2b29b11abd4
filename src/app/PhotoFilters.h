#pragma once

#include "app/ContentView.h"
#include "engine/models/ImageItem.h"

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

// The positions of the photos that pass the filters, in list order. One pass over the list with
// the active tests only; nothing is allocated per photo.
QList<qsizetype> applyFilters(const QList<ImageItem> &photos, const PhotoFilterSettings &settings);

// Whether a photo's comma-separated reasons name it a duplicate or a similar frame (pieces compared
// exactly: no trimming, empty pieces ignored).
bool isDuplicateByReasons(QStringView reasons);

Q_DECLARE_METATYPE(PhotoFilterSettings)
