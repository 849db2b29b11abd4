#pragma once

#include "views/browse/PictureRefit.h"
#include "views/browse/PreviewLoader.h"
#include "views/browse/ZoomGeometry.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

// One photo at full preview size, magnified and panned by the user: the wheel zooms around the
// pointer, a touchpad scroll or a drag pans, a pinch zooms where the platform delivers it. No
// scroll bars; a picture smaller than the view stays centred. Each URL is downloaded once; a reply
// for a URL that is no longer wanted is thrown away.
//
// The loader may be shared with an owner that fetches photos ahead (the loupe); the view then
// leaves to that owner which pictures are kept.
//
// At magnification 1 the picture is drawn from a copy fitted to the view: the loader's when it
// fits, else one refitted on a thread pool after each change of size; until that arrives, the
// view draws a quickly scaled frame.
class ZoomableImageView : public QWidget {
    Q_OBJECT
public:
    explicit ZoomableImageView(QWidget *parent = nullptr);
    ZoomableImageView(PreviewLoader *sharedLoader, QWidget *parent = nullptr);

    // The picture to show; none clears the view. The same URL again changes nothing; a new one
    // resets the magnification to 1 at once and keeps the old picture until the new one arrives.
    void load(const std::optional<QUrl> &url);
    const std::optional<QUrl> &currentURL() const { return m_currentURL; }
    void setMaxMagnification(double value);

    // Shows the picture fetched for `url` unless another URL is wanted by now.
    void applyImage(const PreviewLoader::Picture &picture, const QUrl &url);
    // Refits the picture to the view's size.
    void viewportChanged();

    const ZoomGeometry &geometry() const { return m_geometry; }
    double magnification() const { return m_geometry.magnification(); }
    void setMagnification(double value, const QPointF &viewPoint) { zoomTo(value, viewPoint); }
    bool hasPicture() const { return !m_picture.isNull(); }
    // The full picture once decoded (the fitted copy may come first), and its size.
    const QImage &picture() const { return m_picture.full; }
    QSize pictureSize() const { return m_picture.fullSize; }
    // The URL whose picture is on screen; none while the view shows nothing.
    const std::optional<QUrl> &shownURL() const { return m_shownURL; }
    // Whether the last paint at magnification 1 drew a smoothly fitted copy (not a quick frame).
    bool paintedSmooth() const { return m_paintedSmooth; }
    const PictureRefit &refit() const { return *m_refit; }
    PreviewLoader *loader() const { return m_loader; }

signals:
    // The picture of the current URL has been painted for the first time.
    void pictureShown(const QUrl &url);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void loaded(const QUrl &url, const PreviewLoader::Picture &picture);
    void zoomTo(double magnification, const QPointF &viewPoint);
    void updateCursor();
    QSize deviceSize() const;
    // The picture the view scales from: the full one once decoded, else the loader's fitted copy.
    const QImage &source() const;
    // The device pixels the whole picture fills at magnification 1.
    QSize fittedDeviceSize() const;
    // Whether the loader's fitted copy can be drawn at `size` as it is.
    bool loaderCopyFits(const QSize &size) const;
    void requestRefit();

    QPointer<PreviewLoader> m_loader;
    bool m_ownsLoader;
    ZoomGeometry m_geometry{8};
    std::optional<QUrl> m_currentURL;
    std::optional<QUrl> m_shownURL;
    PreviewLoader::Picture m_picture;
    PictureRefit *m_refit; // the picture fitted to the view when the loader's copy does not fit
    bool m_paintedSmooth = false;
    bool m_reportedShown = false;
    std::optional<QPointF> m_dragFrom;
};
