/*
 * Paints the rows of a PhotoListModel as tiles and keeps one thumbnail state per photo id in a
 * hash. Painting a row finds or makes the photo's state, points it at the preview address, gives
 * it the frame to fit and starts the load; PhotoTileView then draws what is there so far. A later
 * change of the picture comes back as thumbnailChanged with the row the photo was last asked for
 * at. States stay until retainThumbnails() drops them or the delegate goes.
 */
#include "views/browse/PhotoTileDelegate.h"

#include "views/browse/CullTexts.h"
#include "views/browse/PhotoListModel.h"
#include "views/browse/PhotoTileView.h"
#include "views/browse/ThumbnailImage.h"
#include "views/browse/ThumbnailLoader.h"

#include <QPainter>

PhotoTileDelegate::PhotoTileDelegate(PhotoTileView *tiles, ThumbnailLoader &loader, QObject *parent)
    : QAbstractItemDelegate(parent), m_tiles(tiles), m_loader(loader)
{
}

PhotoTileDelegate::~PhotoTileDelegate()
{
    // The hash holds plain pointers, so the images are deleted by hand, here and in
    // retainThumbnails().
    for (const Entry &entry : std::as_const(m_thumbnails))
        delete entry.image;
}

void PhotoTileDelegate::setBaseURL(const QUrl &baseURL)
{
    if (baseURL == m_baseURL)
        return;
    m_baseURL = baseURL;
    // Every address changes; the states follow when their tiles are painted next.
    for (Entry &entry : m_thumbnails)
        entry.url = QUrl();
}

ThumbnailImage *PhotoTileDelegate::thumbnail(const ImageItem &item, int row)
{
    // Inserts an empty entry for a new id. The reference holds only while the hash is not changed,
    // so nothing below may insert or erase.
    Entry &entry = m_thumbnails[item.id];
    if (!entry.image) {
        entry.image = new ThumbnailImage(m_loader);
        const qint64 id = item.id;
        // Captures the id and not the entry, which moves when the hash grows; the row is looked up
        // when the signal comes.
        connect(entry.image, &ThumbnailImage::changed, this, [this, id] {
            const auto it = m_thumbnails.constFind(id);
            if (it != m_thumbnails.cend())
                emit thumbnailChanged(it->row, id);
        });
    }
    entry.row = row;
    // The address is built once per photo, version and file, not on every paint.
    const qint64 version = item.cacheVersion.value_or(item.userRotation);
    // An empty URL marks a new entry or a changed base address. Without a cacheVersion the
    // rotation is the version, so turning a photo rebuilds its address too.
    if (entry.url.isEmpty() || version != entry.version || item.path != entry.path || item.cachePath != entry.cachePath) {
        entry.url = CullTexts::previewURL(m_baseURL, item);
        entry.version = version;
        entry.path = item.path;
        entry.cachePath = item.cachePath;
    }
    entry.image->setSource(entry.url, m_tileSize);
    return entry.image;
}

ThumbnailImage *PhotoTileDelegate::loadThumbnail(const ImageItem &item, int row, const QRectF &tile,
                                                 qreal devicePixelRatio)
{
    ThumbnailImage *thumb = thumbnail(item, row);
    // The picture arrives fitted to the frame it is painted in.
    ThumbnailFrame frame = PhotoTileView::pictureFrame(tile, devicePixelRatio);
    frame.readToSize = m_readToFrame;
    // The frame goes in before load(), so the load starts with the size to fit.
    thumb->setFrame(frame);
    thumb->load();
    return thumb;
}

const ThumbnailImage *PhotoTileDelegate::existingThumbnail(qint64 id) const
{
    // constFind() inserts nothing for an unknown id, unlike the lookup in thumbnail().
    const auto it = m_thumbnails.constFind(id);
    return it == m_thumbnails.cend() ? nullptr : it->image;
}

void PhotoTileDelegate::retainThumbnails(const QSet<qint64> &shown, const QSet<qint64> &kept)
{
    for (auto it = m_thumbnails.begin(); it != m_thumbnails.end();) {
        if (!kept.contains(it.key()) && !shown.contains(it.key())) {
            delete it->image; // gives up its request
            // erase() returns the next entry, which is why the loop header does not advance.
            it = m_thumbnails.erase(it);
            continue;
        }
        // A photo kept but off screen loses its request, not its state; its next paint calls
        // load() again.
        if (!shown.contains(it.key()))
            it->image->cancel();
        ++it;
    }
}

void PhotoTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    paint(painter, option, index, QRectF());
}

void PhotoTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                              const QRectF &exposed) const
{
    const auto *model = qobject_cast<const PhotoListModel *>(index.model());
    // The cast is on the index's own model, so an ordinary proxy in front of the list paints
    // nothing.
    if (!model)
        return;
    const ImageItem &item = model->item(index.row());
    // Painted tiles ask for their picture.
    auto *self = const_cast<PhotoTileDelegate *>(this);
    // The base class makes paint() const while loading changes the hash, hence the cast above.
    ThumbnailImage *thumb = self->loadThumbnail(item, index.row(), option.rect, painter->device()->devicePixelRatioF());
    // The view says whether it has the keys (State_HasFocus): only then is its frame the active one.
    using Framing = PhotoTileView::Framing;
    const Framing framing = !option.state.testFlag(QStyle::State_Selected)  ? Framing::none
                            : option.state.testFlag(QStyle::State_HasFocus) ? Framing::active
                                                                            : Framing::inactive;
    // An unset bookmark matches no photo, not even one with id 0.
    const bool bookmarked = m_bookmarkedID && *m_bookmarkedID == item.id;
    m_tiles->paint(*painter, option.rect, item, framing, bookmarked, thumb, option.palette, exposed);
}

QSize PhotoTileDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The fraction is cut off: 170.9 gives 170.
    const int side = int(m_tileSize);
    return {side, side};
}

#include "moc_PhotoTileDelegate.cpp"
