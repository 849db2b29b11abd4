#include "ImageJsonCache.h"

#include "Catalog.h"

void ImageJsonCache::clear()
{
    m_records.clear();
    m_arrivals.clear();
    m_bytes = 0;
}

void ImageJsonCache::validate(Catalog &catalog, const QString &previewDir)
{
    // A mark that cannot be read equals none: nothing is kept beyond this request.
    const CatalogMark now = CatalogMark::read(catalog);
    if (now == m_mark && previewDir == m_previewDir)
        return;
    clear();
    m_mark = now;
    m_previewDir = previewDir;
}

const QByteArray *ImageJsonCache::find(qint64 id) const
{
    const auto found = m_records.constFind(id);
    return found == m_records.cend() ? nullptr : &found->json;
}

void ImageJsonCache::dropOldest()
{
    const auto [id, arrival] = m_arrivals.front();
    m_arrivals.pop_front();
    const auto kept = m_records.constFind(id);
    if (kept == m_records.cend() || kept->arrival != arrival)
        return; // dropped already, or come again since
    m_bytes -= kept->json.size();
    m_records.erase(kept);
}

void ImageJsonCache::insert(qint64 id, const QByteArray &json)
{
    if (json.size() > maxBytes)
        return;
    // Room for as many records as the bound takes, made while there are few: growing the table
    // later would move every record in the middle of a page.
    if (m_records.size() == 8192)
        m_records.reserve(maxBytes / 512);
    Record &record = m_records[id];
    m_bytes += json.size() - record.json.size();
    record.json = json;
    record.arrival = ++m_arrived;
    m_arrivals.emplace_back(id, record.arrival);
    while (m_bytes > maxBytes && !m_arrivals.empty())
        dropOldest();
    // Arrivals of records dropped or come again are let go of now and then.
    if (qsizetype(m_arrivals.size()) > 2 * m_records.size() + 4096) {
        std::erase_if(m_arrivals, [this](const std::pair<qint64, quint64> &arrival) {
            const auto kept = m_records.constFind(arrival.first);
            return kept == m_records.cend() || kept->arrival != arrival.second;
        });
    }
}

bool ImageJsonCache::writeOnePhoto(Catalog &catalog, const QString &previewDir, qint64 id, const std::function<bool()> &write)
{
    validate(catalog, previewDir);
    const CatalogMark before = m_mark;
    const bool written = write();
    const CatalogMark after = CatalogMark::read(catalog);
    // Another connection's commit in between, or more than the one row: nothing is known to hold.
    if (!before.oneRowBefore(after)) {
        clear();
        m_mark = CatalogMark();
        return written;
    }
    if (const auto gone = m_records.constFind(id); gone != m_records.cend()) {
        m_bytes -= gone->json.size();
        m_records.erase(gone);
    }
    m_mark = after;
    return written;
}
