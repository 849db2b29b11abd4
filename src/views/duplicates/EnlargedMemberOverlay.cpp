/*
 * Covers its parent with a dark sheet and draws one picture above a name and a caption. showMember
 * fills the labels, takes what the loader already holds or asks it to fetch, and fades in; loaded
 * swaps in a result that still matches m_url; paintEvent scales it to the free area and keeps that
 * in m_scaled. m_closing tells a fade-out from a fade-in, so the end of the animation knows
 * whether to hide the widget. Clicks just emit closeRequested; the fade-out starts when dismiss is
 * called.
 */
#include "views/duplicates/EnlargedMemberOverlay.h"

#include "views/common/BusyIndicator.h"
#include "views/common/Formatters.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QToolButton>

namespace {

constexpr int pictureSpacing = 10;
constexpr int picturePadding = 20;
constexpr int closeInset = 16;

} // namespace

EnlargedMemberOverlay::EnlargedMemberOverlay(QWidget *parent)
    : QWidget(parent), m_name(new QLabel(this)), m_caption(new QLabel(this)), m_close(new QToolButton(this)),
      m_progress(new BusyIndicator(24, this)), m_opacity(new QGraphicsOpacityEffect(this)),
      m_fade(new QPropertyAnimation(m_opacity, "opacity", this))
{
    setObjectName(QStringLiteral("EnlargedMemberOverlay"));
    TextStyle::apply(m_name, TextStyle::Font::headline);
    TextStyle::setTextColor(m_name, Qt::white);
    m_name->setAlignment(Qt::AlignCenter);
    TextStyle::apply(m_caption, TextStyle::Font::caption);
    TextStyle::setTextColor(m_caption, QColor::fromRgbF(1, 1, 1, 0.7f));
    m_caption->setAlignment(Qt::AlignCenter);
    // Selectable text makes the label take left presses itself, so a drag over the caption selects
    // instead of closing.
    m_caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_caption->setCursor(Qt::IBeamCursor);

    const int side = 26;
    // Sized in device pixels and then given the ratio, so painting below works in logical units:
    // at ratio 2 the pixmap has 52 by 52 pixels and is drawn as 26 by 26.
    QPixmap close(QSize(side, side) * devicePixelRatioF());
    close.setDevicePixelRatio(devicePixelRatioF());
    close.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is handed to the icon.
        QPainter painter(&close);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The dark disc goes under the white symbol to keep it visible over a bright picture.
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.45f));
        painter.drawEllipse(QRectF(1, 1, side - 2, side - 2));
        painter.drawPixmap(QPointF(0, 0), SystemSymbol::pixmap(QStringLiteral("xmark.circle.fill"), side, Qt::white,
                                                               devicePixelRatioF()));
    }
    m_close->setIcon(QIcon(close));
    m_close->setIconSize(QSize(side, side));
    m_close->setAutoRaise(true);
    // Without focus the button cannot take Space as a click of its own.
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setToolTip(QStringLiteral("Close (Esc or Space)"));
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QToolButton::clicked, this, &EnlargedMemberOverlay::closeRequested);

    setGraphicsEffect(m_opacity);
    m_opacity->setOpacity(0);
    m_fade->setDuration(fadeMs);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        // The signal also comes at the end of a fade-in, when the overlay must stay.
        if (m_closing)
            hide();
    });
    connect(&m_loader, &PreviewLoader::loaded, this, &EnlargedMemberOverlay::loaded);
    hide();
}

QString EnlargedMemberOverlay::captionText(const DupMember &member)
{
    // "a/b/c.jpg" gives the folder "a/b"; a path without a slash gives an empty folder, and the
    // caption then begins with the gap.
    const qsizetype slash = member.path.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : member.path.left(slash);
    const QString gap = QStringLiteral("  \u00B7  ");
    return folder + gap + QStringLiteral("%1\u00D7%2").arg(member.width).arg(member.height) + gap
           + byteSizeText(member.size) + gap + member.dateText();
}

void EnlargedMemberOverlay::showMember(const DupMember &member, const QUrl &url)
{
    m_member = member;
    // Without a slash lastIndexOf returns -1, so mid starts at 0 and the whole path is the name.
    m_name->setText(member.path.mid(member.path.lastIndexOf(u'/') + 1));
    m_caption->setText(captionText(member));
    // The same address keeps its picture and scaled copy; the labels above are refreshed either
    // way.
    if (url != m_url) {
        m_url = url;
        m_picture = {};
        m_scaled = {};
        const PreviewLoader::Picture kept = m_loader.picture(url);
        if (!kept.isNull())
            m_picture = kept.isComplete() ? kept.full : kept.fitted;
        m_loader.setFitSize(pictureArea().size() * devicePixelRatioF());
        m_loader.keepOnly({url});
        // A fitted picture is shown at once, but the fetch still runs to get the full one.
        if (m_picture.isNull() || !kept.isComplete())
            m_loader.fetch(url, PreviewLoader::Priority::shown);
    }
    m_progress->setVisible(m_picture.isNull());
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    raise();
    // m_closing catches a call during the fade-out: the overlay is still visible then, yet must
    // turn back. One that is already open gets the new member without another fade.
    if (isHidden() || m_closing) {
        m_closing = false;
        show();
        fade(1);
    }
    update();
}

void EnlargedMemberOverlay::dismiss()
{
    if (isHidden() || m_closing)
        return;
    // The member goes at once, while m_url and m_picture stay: the fade-out still has something to
    // draw, and showing the same address again can reuse it.
    m_member.reset();
    m_closing = true;
    fade(0);
}

void EnlargedMemberOverlay::fade(qreal to)
{
    m_fade->stop();
    // Starts from the present opacity, so a fade turned round at 0.6 goes on from 0.6 without a
    // jump.
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(to);
    m_fade->start();
}

void EnlargedMemberOverlay::loaded(const QUrl &url, const PreviewLoader::Picture &picture)
{
    // An answer for a member shown earlier may arrive late; the address check drops it.
    if (url != m_url || picture.isNull())
        return; // a picture that cannot be had leaves the indicator
    m_picture = picture.isComplete() ? picture.full : picture.fitted;
    // Must be dropped by hand: a fitted and a full picture of the same proportions scale to the
    // same size, so the size check in paintEvent would keep the coarse one.
    m_scaled = {};
    m_progress->hide();
    update();
}

QRect EnlargedMemberOverlay::pictureArea() const
{
    const int textHeight = m_name->sizeHint().height() + pictureSpacing + m_caption->sizeHint().height();
    const QRect inner = rect().adjusted(picturePadding, picturePadding, -picturePadding, -picturePadding);
    // With 800 by 600, a name 20 high and a caption 14 high, the text takes 44, the inner
    // rectangle is 760 by 560, and 506 is left for the picture. The lower bound of 0 covers
    // windows too small for the text.
    return QRect(inner.left(), inner.top(), inner.width(), std::max(0, inner.height() - textHeight - pictureSpacing));
}

void EnlargedMemberOverlay::resizeEvent(QResizeEvent *)
{
    const QRect area = pictureArea();
    m_scaled = {};
    // QRect::bottom is the last row inside, hence the + 1. An area from 20 with height 506 ends at
    // 525, which puts the name at 546.
    const int nameTop = area.bottom() + 1 + pictureSpacing + picturePadding / 2;
    m_name->setGeometry(0, nameTop, width(), m_name->sizeHint().height());
    // An eighth of the width stays free on each side, so the caption is centred: 800 gives x 100
    // and width 600.
    m_caption->setGeometry(width() / 8, m_name->geometry().bottom() + 1 + pictureSpacing, width() * 3 / 4,
                           m_caption->sizeHint().height());
    const QSize spinner = m_progress->sizeHint();
    m_progress->setGeometry(QRect(area.center() - QPoint(spinner.width() / 2, spinner.height() / 2), spinner));
    const QSize button = m_close->sizeHint();
    m_close->setGeometry(QRect(QPoint(width() - closeInset - button.width(), closeInset), button));
}

void EnlargedMemberOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.92f));
    if (m_picture.isNull())
        return;
    const QRect area = pictureArea();
    const qreal dpr = devicePixelRatioF();
    // Scaling is repeated when the target size changes, not on each frame of a fade. A 4000 by
    // 3000 picture in 760 by 506 at ratio 2 is limited by height and becomes 1349 by 1012 pixels.
    // Small pictures are enlarged the same way.
    if (m_scaled.isNull() || m_scaled.size() != (QSizeF(m_picture.size()).scaled(QSizeF(area.size()) * dpr, Qt::KeepAspectRatio)).toSize()) {
        const QSize pixels = QSizeF(m_picture.size()).scaled(QSizeF(area.size()) * dpr, Qt::KeepAspectRatio).toSize();
        m_scaled = QPixmap::fromImage(m_picture.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(dpr);
    }
    // Back to logical units for centring, since QPixmap::size counts device pixels whatever its
    // ratio.
    const QSizeF shown = QSizeF(m_scaled.size()) / dpr;
    const QPointF at(area.left() + (area.width() - shown.width()) / 2, area.top() + (area.height() - shown.height()) / 2);
    painter.drawPixmap(at, m_scaled);
}

void EnlargedMemberOverlay::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit closeRequested();
    // Other buttons are swallowed too, so no press falls through to the parent below.
    event->accept();
}

#include "moc_EnlargedMemberOverlay.cpp"
