/*
 * Shows one photo and turns wheel, touchpad, pinch and drag input into changes of a ZoomGeometry,
 * repainting when the view has moved. A URL given to load is answered from the loader's kept
 * pictures or fetched; both ways lead to applyImage, which stores the picture, refits the geometry
 * and requests a smooth copy if the loader's does not fit. Painting has two paths: at
 * magnification 1 a fitted copy is drawn whole, above it only the visible part of the source is
 * scaled. The wanted and the shown URL are kept apart, so the old picture can stay while the new
 * one loads.
 */
#include "views/browse/ZoomableImageView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

ZoomableImageView::ZoomableImageView(QWidget *parent) : ZoomableImageView(nullptr, parent) {}

// Without a shared loader the view makes one as its own child, so Qt deletes it with the view;
// m_ownsLoader then lets load decide which pictures that loader keeps.
ZoomableImageView::ZoomableImageView(PreviewLoader *sharedLoader, QWidget *parent)
    : QWidget(parent), m_loader(sharedLoader ? sharedLoader : new PreviewLoader(this)), m_ownsLoader(!sharedLoader),
      m_refit(new PictureRefit(this))
{
    setObjectName(QStringLiteral("ZoomableImageView"));
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    connect(m_loader, &PreviewLoader::loaded, this, &ZoomableImageView::loaded);
    connect(m_refit, &PictureRefit::ready, this, qOverload<>(&QWidget::update));
}

void ZoomableImageView::setMaxMagnification(double value)
{
    m_geometry.setMaxMagnification(value);
    update();
}

void ZoomableImageView::load(const std::optional<QUrl> &url)
{
    if (url == m_currentURL)
        return;
    m_currentURL = url;
    m_reportedShown = false;
    m_geometry.reset();
    // A drag begun on the previous photo must not go on panning this one.
    m_dragFrom.reset();
    updateCursor();
    update();
    if (m_ownsLoader)
        m_loader->keepOnly(url ? QSet<QUrl>{*url} : QSet<QUrl>());
    if (!url) {
        m_picture = {};
        m_refit->clear();
        m_shownURL.reset();
        return;
    }
    m_loader->setFitSize(deviceSize());
    const PreviewLoader::Picture kept = m_loader->picture(*url);
    if (!kept.isNull()) {
        applyImage(kept, *url);
        return;
    }
    // The old picture stays until the new one arrives.
    m_loader->fetch(*url, PreviewLoader::Priority::shown);
}

void ZoomableImageView::loaded(const QUrl &url, const PreviewLoader::Picture &picture)
{
    // A shared loader can report pictures its owner asked for, and an earlier request can finish
    // late; neither may replace the wanted picture.
    if (!m_currentURL || url != *m_currentURL)
        return;
    if (picture.isNull()) {
        // Keeping the previous photo's picture under this one's details would mislead: show none.
        m_picture = {};
        m_refit->clear();
        m_shownURL.reset();
        update();
        return;
    }
    applyImage(picture, url);
}

void ZoomableImageView::applyImage(const PreviewLoader::Picture &picture, const QUrl &url)
{
    if (!m_currentURL || url != *m_currentURL || picture.isNull())
        return;
    m_picture = picture;
    m_shownURL = url;
    // The geometry needs the picture's size before viewportChanged runs, because the refit request
    // takes its size from the fitted rectangle.
    m_geometry.setPictureSize(picture.fullSize);
    viewportChanged();
    update();
}

void ZoomableImageView::viewportChanged()
{
    m_geometry.viewportChanged(QSizeF(size()));
    m_loader->setFitSize(deviceSize());
    requestRefit();
    update();
}

const QImage &ZoomableImageView::source() const
{
    return m_picture.full.isNull() ? m_picture.fitted : m_picture.full;
}

QSize ZoomableImageView::fittedDeviceSize() const
{
    return (m_geometry.pictureRect().size() * devicePixelRatioF()).toSize();
}

bool ZoomableImageView::loaderCopyFits(const QSize &size) const
{
    // Sizes rounded in different places can differ slightly, so up to 2 pixels in each direction
    // pass: a 1200 × 800 copy serves for 1202 × 799 but not for 1203 × 800.
    const QSize off = m_picture.fitted.size() - size;
    return !m_picture.fitted.isNull() && std::abs(off.width()) <= 2 && std::abs(off.height()) <= 2;
}

void ZoomableImageView::requestRefit()
{
    const QSize size = fittedDeviceSize();
    if (m_picture.isNull() || size.isEmpty() || loaderCopyFits(size)) {
        m_refit->clear();
        return;
    }
    m_refit->request(source(), size);
}

QSize ZoomableImageView::deviceSize() const
{
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

void ZoomableImageView::zoomTo(double magnification, const QPointF &viewPoint)
{
    const double before = m_geometry.magnification();
    const QPointF origin = m_geometry.origin();
    m_geometry.setMagnification(magnification, viewPoint);
    // Compared after the geometry has applied its limits, so a zoom request that changes nothing,
    // such as zooming out at 1, causes no repaint.
    if (m_geometry.magnification() != before || m_geometry.origin() != origin) {
        updateCursor();
        update();
    }
}

void ZoomableImageView::updateCursor()
{
    if (m_geometry.magnification() > 1)
        setCursor(m_dragFrom ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    else
        unsetCursor();
}

// ---- Painting ----

void ZoomableImageView::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    const QRectF target = m_geometry.pictureRectInView();
    if (target.isEmpty())
        return;
    QPainter painter(this);
    const QImage &source = this->source();
    // The exact comparison holds because the geometry's clamp and reset both yield exactly 1.
    if (m_geometry.magnification() == 1) {
        // The whole picture at its fitted size: a copy made once, off the UI thread.
        const QSize deviceTarget = (target.size() * devicePixelRatioF()).toSize();
        QImage fitted = loaderCopyFits(deviceTarget) ? m_picture.fitted : m_refit->result(source, deviceTarget);
        m_paintedSmooth = !fitted.isNull();
        if (fitted.isNull()) {
            // Until the refit arrives: a quick frame from the smallest copy at hand.
            fitted = m_refit->latest(source);
            // With no earlier refit to show, the loader's copy is used if it is narrower than the
            // source, as fewer pixels scale faster.
            if (fitted.isNull())
                fitted = !m_picture.fitted.isNull() && m_picture.fitted.width() < source.width() ? m_picture.fitted : source;
            // The size is worked out afresh in each paint, so a device pixel ratio that changed
            // without a resize also gets its refit.
            m_refit->request(source, deviceTarget);
        }
        painter.drawImage(target, fitted);
    } else {
        // Only the part of the picture the view shows is scaled.
        const QRectF visible = target.intersected(QRectF(rect()));
        if (!visible.isEmpty()) {
            // Source pixels per view pixel. Example: a source 4000 wide on a target 1600 wide
            // gives 2.5; with the target's left edge at -400 and a view 800 wide, the part starts
            // at 1000 and is 2000 wide.
            const double sx = source.width() / target.width();
            const double sy = source.height() / target.height();
            const QRectF part((visible.left() - target.left()) * sx, (visible.top() - target.top()) * sy,
                              visible.width() * sx, visible.height() * sy);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(visible, source, part);
        }
    }
    // While the old picture stands in for a new URL the two URLs differ, so the signal waits until
    // the wanted picture has been painted.
    if (!m_reportedShown && m_shownURL && m_shownURL == m_currentURL) {
        m_reportedShown = true;
        emit pictureShown(*m_shownURL);
    }
}

void ZoomableImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    viewportChanged();
}

// ---- Zoom and pan ----

void ZoomableImageView::wheelEvent(QWheelEvent *event)
{
    event->accept();
    if (!event->pixelDelta().isNull()) {
        // A touchpad scrolls: the magnified picture follows the fingers.
        const QPointF before = m_geometry.origin();
        // At magnification 1 the limits leave no room to pan, so the origin stays and nothing is
        // repainted.
        m_geometry.pan(QPointF(event->pixelDelta()));
        if (m_geometry.origin() != before)
            update();
        return;
    }
    // A wheel zooms around the pointer; a purely sideways wheel does nothing.
    const double lines = event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines();
    if (lines == 0)
        return;
    // One notch of 120 at 3 scroll lines gives a factor of e^0.06, about 1.06.
    zoomTo(m_geometry.magnification() * std::exp(0.02 * lines), event->position());
}

bool ZoomableImageView::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is a relative step: 0.1 magnifies by 1.1, and successive events
            // multiply.
            zoomTo(m_geometry.magnification() * (1 + gesture->value()), gesture->position());
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void ZoomableImageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_geometry.magnification() > 1) {
        m_dragFrom = event->position();
        updateCursor();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ZoomableImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragFrom || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF now = event->position();
    const QPointF before = m_geometry.origin();
    m_geometry.pan(now - *m_dragFrom);
    // Each move pans by the step since the last one. After a drag past a limit, moving back
    // therefore pans at once instead of first making up the overshoot.
    m_dragFrom = now;
    if (m_geometry.origin() != before)
        update();
}

void ZoomableImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragFrom && event->button() == Qt::LeftButton) {
        m_dragFrom.reset();
        updateCursor();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

#include "moc_ZoomableImageView.cpp"
