/*
 * Shows one photo of a list over a dark backdrop and keeps picture, detail strip and preloaded
 * neighbours in step with a cursor owned elsewhere. A new list or a cursor change runs refresh,
 * which loads the picture and refills the strip. Once the image view reports that picture as
 * shown, fetchNeighbours asks for the ones beside it. Keys go back out through the bindings and
 * the close callback, so a step returns here as a cursor change. The children overlap and are
 * placed by hand in layoutChildren.
 */
#include "views/browse/LoupeView.h"

#include "store/LibraryStore.h"
#include "views/browse/CullKeyMap.h"
#include "views/browse/CullTexts.h"
#include "views/browse/PreviewLoader.h"
#include "views/browse/RatingColor.h"
#include "views/browse/ZoomableImageView.h"
#include "views/common/EmptyStateView.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {

constexpr int loupeImagePadding = 8;

// A badge as a widget of the strip.
class BadgeLabel : public QWidget {
public:
    explicit BadgeLabel(QWidget *parent = nullptr) : QWidget(parent) {}

    void setBadge(const Badge &badge)
    {
        m_badge = badge;
        // toSize rounds to the nearest pixel, so a badge 40.4 wide would get 40 and lose its edge;
        // the extra pixel makes it 41.
        setMinimumSize(m_badge.size().toSize() + QSize(1, 1));
        updateGeometry();
        update();
    }
    const Badge &badge() const { return m_badge; }
    QSize sizeHint() const override { return m_badge.size().toSize() + QSize(1, 1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QSizeF size = m_badge.size();
        // The row may give this widget more height than the badge needs, so the badge is centred
        // in it.
        m_badge.paint(painter, QPointF(0, (height() - size.height()) / 2));
    }

private:
    Badge m_badge;
};

// The strip under the photo: black at 45 % behind its row.
class LoupeStrip : public QWidget {
public:
    explicit LoupeStrip(QWidget *parent) : QWidget(parent)
    {
        // Mouse events over the strip and its labels reach the image beneath, so a drag can start
        // there as well.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.45 * 255)));
    }
};

QColor whiteAt(qreal opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

void setTextColor(QLabel *label, const QColor &color)
{
    // Works on a copy of the label's palette, so its other colours stay as they are.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

const QString LoupeView::keyHint =
    QStringLiteral("Enter keep · 1–5 rate · ⌫ delete · scroll/pinch to zoom · drag to pan · Space/Esc close");

// Members are initialised in the order of their declaration: m_previews must stay before m_image,
// and m_strip before its layout and labels, because each is an argument to the later ones.
LoupeView::LoupeView(LibraryStore *store, CullBindings bindings, QWidget *parent)
    : QWidget(parent), m_store(store), m_bindings(std::move(bindings)), m_previews(new PreviewLoader(this)),
      m_image(new ZoomableImageView(m_previews, this)),
      m_empty(nullptr),
      m_close(new QToolButton(this)), m_strip(new LoupeStrip(this)), m_stripLayout(new QHBoxLayout(m_strip)),
      m_name(new QLabel(m_strip)), m_position(new QLabel(m_strip)), m_verdict(new QLabel(m_strip)),
      m_exif(new QLabel(m_strip)), m_decision(new BadgeLabel(m_strip)), m_chips(new QWidget(m_strip)),
      m_hint(new QLabel(keyHint, m_strip))
{
    setObjectName(QStringLiteral("LoupeView"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    CullKeyMap::guardShortcuts(this, true);
    // White on the black backdrop, for every child.
    QPalette dark = palette();
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    setPalette(dark);
    // Made after the palette: it tints its symbol with the text colour it is made with.
    m_empty = new EmptyStateView(QStringLiteral("photo"), QStringLiteral("No photo"), QString(), this);

    m_image->setMaxMagnification(8);
    m_empty->setObjectName(QStringLiteral("loupeEmptyState"));

    m_close->setObjectName(QStringLiteral("loupeCloseButton"));
    m_close->setAutoRaise(true);
    // A click on the button must not take the keyboard away from the loupe.
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setToolTip(QStringLiteral("Close"));
    const int closeSize = QFontInfo(TextStyle::font(TextStyle::Font::title2)).pixelSize() + 6;
    m_close->setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("xmark.circle.fill"), closeSize, whiteAt(0.7),
                                                devicePixelRatioF())));
    m_close->setIconSize(QSize(closeSize, closeSize));
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 6px; }"));
    connect(m_close, &QAbstractButton::clicked, this, &LoupeView::closeLoupe);

    m_strip->setObjectName(QStringLiteral("loupeStrip"));
    m_stripLayout->setContentsMargins(8, 8, 8, 8);
    m_stripLayout->setSpacing(14);
    QFont medium = m_name->font();
    medium.setWeight(QFont::Medium);
    m_name->setFont(medium);
    setTextColor(m_position, whiteAt(0.6));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(TextStyle::font(TextStyle::Font::callout).pointSizeF());
    m_exif->setFont(mono);
    setTextColor(m_exif, whiteAt(0.6));
    auto *chipsLayout = new QHBoxLayout(m_chips);
    chipsLayout->setContentsMargins(0, 0, 0, 0);
    chipsLayout->setSpacing(4);
    TextStyle::apply(m_hint, TextStyle::Font::caption);
    setTextColor(m_hint, whiteAt(0.4));
    // The order here is the order on screen and the order in which stripTexts reports the items.
    for (QWidget *item : {static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_position),
                          static_cast<QWidget *>(m_verdict), static_cast<QWidget *>(m_exif), m_decision, m_chips})
        m_stripLayout->addWidget(item, 0, Qt::AlignVCenter);
    // Takes up the spare width and so pushes the hint to the right edge. It has no widget, which
    // stripTexts has to allow for.
    m_stripLayout->addStretch(1);
    m_stripLayout->addWidget(m_hint, 0, Qt::AlignVCenter);

    if (m_bindings.observeCursor)
        m_bindings.observeCursor(this, [this] { refresh(); });
    connect(m_image, &ZoomableImageView::pictureShown, this, &LoupeView::fetchNeighbours);
    // The list is still empty here, so this shows the empty state.
    refresh();
}

LoupeView::~LoupeView() = default;

QAbstractButton *LoupeView::closeButton() const
{
    return m_close;
}

void LoupeView::setItems(const PhotoRowList &items)
{
    m_items = items;
    refresh();
}

std::optional<ImageItem> LoupeView::currentPhoto() const
{
    const int cursor = m_bindings.isBound() ? m_bindings.cursor() : 0;
    // setItems replaces the list without touching the cursor, so the cursor can lie past the end
    // for a while.
    if (cursor < 0 || cursor >= m_items.size())
        return std::nullopt;
    return m_items.at(cursor);
}

QUrl LoupeView::urlAt(int index) const
{
    // An invalid URL for a position outside the list lets callers ask for both neighbours without
    // checking for the ends.
    if (index < 0 || index >= m_items.size())
        return {};
    return CullTexts::previewURL(m_store->engineBaseURL(), m_items.at(index));
}

void LoupeView::refresh()
{
    const std::optional<ImageItem> photo = currentPhoto();
    m_image->setVisible(bool(photo));
    m_empty->setVisible(!photo);
    m_strip->setVisible(bool(photo));
    if (!photo) {
        // Lets go of all previews and of the picture, so nothing of the last photo is left when
        // the image view shows again.
        m_previews->keepOnly({});
        m_image->load(std::nullopt);
        return;
    }
    // Only the neighbours of the cursor stay at hand.
    const int cursor = m_bindings.cursor();
    // At cursor 0 of 5 photos, position -1 gives no valid URL and the set holds photos 0 and 1.
    QSet<QUrl> kept;
    for (const int index : {cursor - 1, cursor, cursor + 1}) {
        if (const QUrl url = urlAt(index); url.isValid())
            kept.insert(url);
    }
    // The set includes the cursor's own URL, so a preview fetched ahead survives until the load
    // below uses it.
    m_previews->keepOnly(kept);
    m_image->load(urlAt(cursor));
    refreshStrip(*photo);
    // The current picture may be on screen already (kept from before): fetch ahead now.
    if (m_image->shownURL() == m_image->currentURL() && m_image->shownURL())
        fetchNeighbours(*m_image->shownURL());
}

void LoupeView::refreshStrip(const ImageItem &item)
{
    m_name->setText(QFileInfo(item.path).fileName());
    // The cursor counts from 0: at cursor 0 of 12 photos this reads "1 / 12".
    m_position->setText(QString::number(m_bindings.cursor() + 1) + QStringLiteral(" / ")
                        + QString::number(m_items.size()));
    m_verdict->setText(CullTexts::aiVerdict(item));
    setTextColor(m_verdict, ratingColor(item));
    const QString exif = item.exifLine();
    m_exif->setText(exif);
    m_exif->setVisible(!exif.isEmpty());
    // Without a decision the label keeps its last badge and is only hidden, so its text must not
    // be read without checking for that.
    const std::optional<Badge> decision = CullTexts::decisionBadge(item);
    if (decision)
        static_cast<BadgeLabel *>(m_decision)->setBadge(*decision);
    m_decision->setVisible(bool(decision));

    // The chips are rebuilt for each photo. Only direct children are listed, since a deleted
    // widget deletes its own children and a nested one would be deleted twice. The layout is no
    // widget and stays.
    qDeleteAll(m_chips->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    m_chipBadges.clear();
    // All chips share one colour, so a severe issue turns the whole row orange.
    const QColor chipColor = item.hasSevereIssue() ? SystemColor::orange() : SystemColor::gray();
    const QStringList labels = item.qualityIssues().isEmpty() ? QStringList() : item.issueLabels();
    for (const QString &label : labels) {
        auto *chip = new BadgeLabel(m_chips);
        chip->setObjectName(label);
        m_chipBadges.append(Badge{label, chipColor, QStringLiteral("exclamationmark.triangle.fill")});
        chip->setBadge(m_chipBadges.last());
        m_chips->layout()->addWidget(chip);
    }
    m_chips->setVisible(!labels.isEmpty());
    // The strip is in no layout of its parent, and its height can change with the items shown, so
    // it is placed again here.
    layoutChildren();
}

QStringList LoupeView::stripTexts() const
{
    QStringList texts;
    // isHidden looks at the explicit hiding alone, so the texts can be read before the window is
    // on screen; isVisible would be false then.
    if (m_strip->isHidden())
        return texts;
    for (int i = 0; i < m_stripLayout->count(); ++i) {
        QWidget *item = m_stripLayout->itemAt(i)->widget();
        if (!item || item->isHidden())
            continue;
        // BadgeLabel does not declare Q_OBJECT, so qobject_cast cannot pick it out. The badge
        // items are recognised by pointer instead, and the static_cast holds because the
        // constructor makes m_decision a BadgeLabel.
        if (auto *label = qobject_cast<QLabel *>(item))
            texts.append(label->text());
        else if (item == m_decision)
            texts.append(static_cast<BadgeLabel *>(m_decision)->badge().text);
        else if (item == m_chips)
            for (const Badge &chip : chips())
                texts.append(chip.text);
    }
    return texts;
}

QList<Badge> LoupeView::chips() const
{
    return m_chips->isHidden() ? QList<Badge>() : m_chipBadges;
}

void LoupeView::fetchNeighbours(const QUrl &shown)
{
    // A report for a picture the cursor has already left is dropped, so no previews are requested
    // on its account.
    if (m_image->currentURL() != shown)
        return;
    const int cursor = m_bindings.cursor();
    // The next photo is requested before the previous one.
    for (const int index : {cursor + 1, cursor - 1}) {
        if (const QUrl url = urlAt(index); url.isValid())
            m_previews->fetch(url, PreviewLoader::Priority::ahead);
    }
}

void LoupeView::closeLoupe()
{
    // The loupe only asks to be closed: hiding or deleting it is up to the owner, and without a
    // callback nothing happens.
    if (m_onClose)
        m_onClose();
}

// ---- Layout and painting ----

void LoupeView::layoutChildren()
{
    const QRect all = rect();
    m_image->setGeometry(all.adjusted(loupeImagePadding, loupeImagePadding, -loupeImagePadding, -loupeImagePadding));
    m_empty->setGeometry(all);
    const QSize closeSize = m_close->sizeHint();
    // right() is the last pixel inside, not the width: in a view 1000 wide, a button of 40 starts
    // at 999 - 40 - 8 = 951.
    m_close->setGeometry(all.right() - closeSize.width() - 8, 8, closeSize.width(), closeSize.height());
    const int stripHeight = m_strip->sizeHint().height();
    m_strip->setGeometry(0, all.height() - stripHeight, all.width(), stripHeight);
    // The image and the empty state both cover this corner, so the button has to lie above them to
    // be seen and clicked.
    m_close->raise();
}

void LoupeView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void LoupeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.97 * 255)));
}

void LoupeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layoutChildren();
    // Takes the focus at every showing, so the keys work without a click first.
    setFocus(Qt::OtherFocusReason);
}

void LoupeView::keyPressEvent(QKeyEvent *event)
{
    const KeyPress press = KeyPress::from(*event);
    // Tested before the bindings, so Escape closes even when they are not bound.
    if (press.key == KeyPress::Key::escape) {
        closeLoupe();
        event->accept();
        return;
    }
    // m_onClose stands in for the preview action, and the bindings go in without their selection,
    // so a decision falls on the photo shown and not on photos selected elsewhere.
    const bool handled = m_bindings.isBound()
                         && CullKeyMap::handleCullKey(press, m_items, CullKeyMap::withoutSelection(m_bindings), m_store,
                                                      m_onClose, 1)
                                == CullKeyMap::Result::handled;
    // A key left unaccepted travels on to the parent widget.
    event->setAccepted(handled);
}

#include "moc_LoupeView.cpp"
