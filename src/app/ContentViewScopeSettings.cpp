// The main window's per-scope view settings: tile sizes per layout and the filters, kept in the
// user defaults for each collection and for the whole library ("all").
#include "app/ContentView.h"

#include "core/Defaults.h"
#include "store/LibraryStore.h"

#include <cmath>

namespace {

// A stored threshold: what is not a finite number of stars from 0 to 5 loads as no threshold.
double storedThreshold(const QVariant &value)
{
    bool ok = false;
    const double stars = value.toDouble(&ok);
    // A missing or non-numeric value fails the conversion and gives 0. NaN needs the finite test
    // because both range comparisons are false for it. So 3.5 loads as 3.5, and 7 as 0 rather than
    // 5.
    if (!ok || !std::isfinite(stars) || stars < 0 || stars > 5)
        return 0;
    return stars;
}

bool storedBool(const QVariant &value)
{
    return value.isValid() && value.toBool();
}

} // namespace

QString ContentView::filterScope() const
{
    const std::optional<qint64> &collection = m_store->selectedCollectionID();
    return collection ? QString::number(*collection) : QStringLiteral("all");
}

QString ContentView::tileSizeKey(Layout layout) const
{
    // The layout's title is part of the key, so rewording a title leaves the sizes saved under the
    // old one unread.
    return QStringLiteral("tileSize.") + rawValue(layout) + u'.' + filterScope();
}

// Reads m_layout and the selected collection as they are now, so the handlers call it after either
// has changed. A size that differs from the current one emits tileSizeChanged, whose handler saves
// it straight back under the same key, defaults included.
void ContentView::loadTileSize()
{
    const QVariant stored = m_store->defaults().value(tileSizeKey(m_layout));
    bool ok = false;
    const double size = stored.toDouble(&ok);
    if (ok && std::isfinite(size) && size > 0)
        setTileSize(size);
    else
        setTileSize(m_layout == Layout::groups ? defaultGroupsTileSize : defaultTileSize);
}

void ContentView::saveTileSize()
{
    m_store->defaults().setValue(tileSizeKey(m_layout), m_tileSize);
}

ContentView::Filter ContentView::filterFromStoredValue(const QString &stored)
{
    // The Show filter that no longer exists.
    if (stored == u"toDelete")
        return Filter::rejects;
    for (const Filter filter : {Filter::survivors, Filter::all, Filter::kept, Filter::rejects, Filter::aiRejects}) {
        if (caseName(filter) == stored)
            return filter;
    }
    return Filter::all;
}

void ContentView::loadFilters()
{
    if (m_store->activeSmartCollectionID())
        return;
    // Each setter below emits its change at once, and the handlers call saveFilters. Without this
    // flag, a changed Show value would write the previous scope's thresholds, say 4 stars, over
    // this scope's keys before the next lines read them.
    setLoadingFilters(true);
    const QString scope = filterScope();
    const Defaults &defaults = m_store->defaults();
    const QVariant show = defaults.value(QStringLiteral("filter.show.") + scope);
    // Nothing stored gives survivors, while a stored but unknown text gives all.
    setFilter(show.isValid() ? filterFromStoredValue(show.toString()) : Filter::survivors);
    setMinAIRating(storedThreshold(defaults.value(QStringLiteral("filter.minAI.") + scope)));
    setMinUserStars(storedThreshold(defaults.value(QStringLiteral("filter.minUser.") + scope)));
    setHideDuplicates(storedBool(defaults.value(QStringLiteral("filter.hideDup.") + scope)));
    setOnlyEdited(storedBool(defaults.value(QStringLiteral("filter.onlyEdited.") + scope)));
    const QVariant match = defaults.value(QStringLiteral("filter.match.") + scope);
    setMatchMode(match.isValid() && match.toString() == u"any" ? FilterMatch::any : FilterMatch::all);
    // Lowered only after the last setter; a return before this would leave saveFilters doing
    // nothing.
    setLoadingFilters(false);
}

void ContentView::saveFilters()
{
    if (m_loadingFilters || m_store->activeSmartCollectionID())
        return;
    const QString scope = filterScope();
    Defaults &defaults = m_store->defaults();
    // One changed filter writes all six values, under the keys loadFilters reads.
    defaults.setValue(QStringLiteral("filter.show.") + scope, caseName(m_filter));
    defaults.setValue(QStringLiteral("filter.minAI.") + scope, m_minAIRating);
    defaults.setValue(QStringLiteral("filter.minUser.") + scope, m_minUserStars);
    defaults.setValue(QStringLiteral("filter.hideDup.") + scope, m_hideDuplicates);
    defaults.setValue(QStringLiteral("filter.onlyEdited.") + scope, m_onlyEdited);
    defaults.setValue(QStringLiteral("filter.match.") + scope, caseName(m_matchMode));
}
