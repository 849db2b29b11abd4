#pragma once

#include "store/PhotoRowList.h"
#include "engine/models/ImageItem.h"
#include "views/browse/Badge.h"
#include "views/browse/CullBindings.h"

#include <QWidget>

#include <functional>
#include <optional>

class EmptyStateView;
class LibraryStore;
class PreviewLoader;
class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QToolButton;
class ZoomableImageView;

// The full-window loupe: the photo at the cursor at full preview size, zoomable, with a close
// button and a strip of its details over it. It takes the keyboard: Escape closes, every other
// key goes to the culling key map (one column, no selection), so the arrows step through the
// photos and the decision keys decide the photo shown; Space closes as the preview action.
//
// The previews of the photos before and after the cursor are fetched once the current one is on
// screen and kept while they are neighbours, so stepping on shows the next photo at once.
class LoupeView : public QWidget {
    Q_OBJECT
public:
    static const QString keyHint;

    LoupeView(LibraryStore *store, CullBindings bindings, QWidget *parent = nullptr);
    ~LoupeView() override;

    void setItems(const PhotoRowList &items);
    const PhotoRowList &items() const { return m_items; }
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }

    // The photo at the cursor; none when the cursor is outside the list (it is not clamped here).
    std::optional<ImageItem> currentPhoto() const;

    ZoomableImageView *imageView() const { return m_image; }
    EmptyStateView *emptyState() const { return m_empty; }
    QWidget *strip() const { return m_strip; }
    QAbstractButton *closeButton() const;
    PreviewLoader *previews() const { return m_previews; }
    // The texts of the strip's shown items, in order.
    QStringList stripTexts() const;
    // The quality chips shown, in order.
    QList<Badge> chips() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void refreshStrip(const ImageItem &item);
    void fetchNeighbours(const QUrl &shown);
    void closeLoupe();
    void layoutChildren();
    QUrl urlAt(int index) const;

    LibraryStore *m_store;
    CullBindings m_bindings;
    PhotoRowList m_items;
    std::function<void()> m_onClose;
    PreviewLoader *m_previews;
    ZoomableImageView *m_image;
    EmptyStateView *m_empty;
    QToolButton *m_close;
    QWidget *m_strip;
    QHBoxLayout *m_stripLayout;
    QLabel *m_name;
    QLabel *m_position;
    QLabel *m_verdict;
    QLabel *m_exif;
    QWidget *m_decision;
    QWidget *m_chips;
    QList<Badge> m_chipBadges;
    QLabel *m_hint;
};
