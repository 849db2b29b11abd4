/*
 * Shows one copy of a duplicate group: its picture, name, folder, date and size, the Keep and
 * Delete buttons and the engine's reason. setMember compares the new values with the bound ones,
 * prepares the elided and wrapped texts, and fixes the tile's size; paintEvent then draws those
 * stored texts around the child widgets. heightFor, placeChildren and paintEvent each walk down
 * the same column of parts and spacings, so a change to one must be made in all three. The static
 * heightFor needs no tile, which lets a card be measured before it is built.
 */
#include "views/duplicates/DuplicateMemberTile.h"

#include "views/common/ElidedText.h"
#include "views/common/Formatters.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/duplicates/DuplicateMemberPreview.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace {

constexpr int stackSpacing = 6;
constexpr int infoSpacing = 1;
constexpr int buttonSpacing = 6;

QFont nameFont()
{
    QFont font = TextStyle::font(TextStyle::Font::caption);
    font.setWeight(QFont::Medium);
    return font;
}

QFont infoFont()
{
    return TextStyle::font(TextStyle::Font::caption2);
}

int lineHeight(const QFont &font)
{
    return QFontMetrics(font).height();
}

int previewHeight(double tileSize)
{
    // Must round as DuplicateMemberPreview::setSource does, or the texts would overlap the picture
    // or leave a gap.
    return int(std::round(tileSize * 0.75));
}

// Reasons repeat across thousands of copies: each text is measured once per width.
int reasonHeight(const QString &reason, int width)
{
    if (reason.isEmpty())
        return 0;
    // The cache holds heights for one width and one font. When either changes, as when the user
    // resizes the tiles, all entries are stale and are dropped together.
    static QHash<QString, int> measured;
    static int measuredWidth = -1;
    static QFont measuredFont;
    const QFont font = infoFont();
    if (measuredWidth != width || measuredFont != font) {
        measured.clear();
        measuredWidth = width;
        measuredFont = font;
    }
    if (const auto found = measured.constFind(reason); found != measured.cend())
        return *found;
    // The rectangle is practically unlimited in height, so the wrapped text alone decides the
    // result. paintEvent wraps with the same font, width and flag, so the text fills just the
    // height reserved here.
    const int height = QFontMetrics(font).boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, reason).height();
    measured.insert(reason, height);
    return height;
}

// Folders repeat too, and only whether they need a second line matters for the height.
int folderLineCount(const QString &folder, int width)
{
    static QHash<QString, bool> wide;
    static int measuredWidth = -1;
    static QFont measuredFont;
    const QFont font = infoFont();
    if (measuredWidth != width || measuredFont != font) {
        wide.clear();
        measuredWidth = width;
        measuredFont = font;
    }
    auto found = wide.constFind(folder);
    // This has to be the same test as in wrapFolder, which returns a single line when the text is
    // no wider than the tile. If they disagreed, the tile's height would not fit the lines drawn.
    if (found == wide.cend())
        found = wide.insert(folder, QFontMetricsF(font).horizontalAdvance(folder) > width);
    return *found ? 2 : 1;
}

QString folderOfPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

QString nameOfPath(const QString &path)
{
    // Without a slash lastIndexOf gives -1, so the text is taken from 0 and the whole path is the
    // name.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// A small bordered button in one colour (or the dimmed text colour). The icons are made once:
// a new icon per tile shown would leave a new scaled picture in the pixmap cache each time.
void tint(QPushButton *button, const QString &symbol, const std::optional<QColor> &colour)
{
    // Starts from the application's palette, not the button's own, so that a tile used again does
    // not mix a new tint into the last one.
    QPalette palette = QApplication::palette();
    QColor text = colour.value_or(palette.color(QPalette::ButtonText));
    if (!colour)
        text.setAlphaF(0.7f);
    palette.setColor(QPalette::ButtonText, text);
    if (colour) {
        const QColor base = palette.color(QPalette::Button);
        // Four fifths of the button's colour and one fifth of the tint: on a white button a tint
        // channel of 0 gives 0.8 and one of 1 stays 1.0, a pale wash of the colour.
        palette.setColor(QPalette::Button, QColor::fromRgbF(base.redF() * 0.8f + colour->redF() * 0.2f,
                                                            base.greenF() * 0.8f + colour->greenF() * 0.2f,
                                                            base.blueF() * 0.8f + colour->blueF() * 0.2f));
    }
    button->setPalette(palette);
    const int side = QFontMetrics(button->font()).height() - 2;
    static QHash<std::pair<QString, QRgb>, QIcon> icons;
    // The key includes the text's alpha, so the dimmed and the coloured form of a symbol are
    // separate icons. The size is not in the key, as the buttons made by smallButton share one
    // font.
    auto found = icons.find({symbol, text.rgba()});
    if (found == icons.end())
        found = icons.insert({symbol, text.rgba()},
                             QIcon(SystemSymbol::pixmap(symbol, side, text, button->devicePixelRatioF())));
    button->setIcon(*found);
    button->setIconSize(QSize(side, side));
}

QPushButton *smallButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFont(infoFont());
    button->setFocusPolicy(Qt::NoFocus);
    // In a dialog, an auto-default button could be pressed by the Enter key; here that would mark
    // a copy without a click.
    button->setAutoDefault(false);
    return button;
}

} // namespace

DuplicateMemberTile::DuplicateMemberTile(QWidget *parent)
    : QWidget(parent), m_preview(new DuplicateMemberPreview(this)),
      m_keep(smallButton(QStringLiteral("Keep"), this)), m_delete(smallButton(QStringLiteral("Delete"), this))
{
    // The signals are passed on without the member; the receiver reads member() when they arrive.
    connect(m_preview, &DuplicateMemberPreview::clicked, this, &DuplicateMemberTile::selectRequested);
    connect(m_preview, &DuplicateMemberPreview::doubleClicked, this, &DuplicateMemberTile::enlargeRequested);
    connect(m_keep, &QPushButton::clicked, this, &DuplicateMemberTile::keepRequested);
    connect(m_delete, &QPushButton::clicked, this, &DuplicateMemberTile::deleteRequested);
}

QString DuplicateMemberTile::sizeLine(const DupMember &member)
{
    // For example "4000×3000 · " followed by the size as text.
    return QStringLiteral("%1\u00D7%2 \u00B7 %3").arg(member.width).arg(member.height).arg(byteSizeText(member.size));
}

QStringList DuplicateMemberTile::wrapFolder(const QString &folder, qreal width)
{
    const QFontMetricsF metrics(infoFont());
    if (metrics.horizontalAdvance(folder) <= width)
        return {folder};
    // The first line takes as much as fits, broken after a "/" when there is one in reach.
    qsizetype cut = 1;
    while (cut < folder.size() && metrics.horizontalAdvance(folder.left(cut + 1)) <= width)
        ++cut;
    // Looks back for a slash within the first line, and uses it only when it lies past the middle,
    // so that the line does not get too short. In "/Photos/2023/Summer" with 15 characters
    // fitting, the slash at 12 is beyond 7, so the lines are "/Photos/2023/" and "Summer". With
    // the last slash at 7 the line would break after 15 characters.
    const qsizetype slash = folder.lastIndexOf(u'/', cut - 1);
    if (slash > cut / 2)
        cut = slash + 1;
    const QString rest = folder.mid(cut);
    // The second line is the last one, so what does not fit is elided in its middle and the end of
    // the path stays readable.
    return {folder.left(cut), ElidedText::line(rest, metrics, width, Qt::ElideMiddle)};
}

int DuplicateMemberTile::buttonHeight()
{
    // Measured once from a sample button with text and icon. placeChildren forces this height on
    // both buttons, so the computed and the real layout agree.
    static int height = [] {
        QPushButton probe(QStringLiteral("Delete"));
        probe.setFont(infoFont());
        const int side = QFontMetrics(probe.font()).height();
        probe.setIconSize(QSize(side, side));
        probe.setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("checkmark"), side)));
        return probe.sizeHint().height();
    }();
    return height;
}

int DuplicateMemberTile::heightFor(const DupMember &member, double tileSize)
{
    const int width = int(std::round(tileSize));
    const int info = lineHeight(infoFont());
    const int folders = folderLineCount(folderOfPath(member.path), width);
    const int reason = reasonHeight(member.reason, width);
    // With tile size 200, a name line of 14, info lines of 13, buttons of 22 and one folder line
    // this is 150 + 6 + 14 + 6 + 39 + 2 + 6 + 22 = 245. The 2 added to the folder lines stands for
    // the date and size lines. A reason of 26 adds 32 with its spacing; an empty one adds nothing,
    // not even the spacing.
    return previewHeight(tileSize) + stackSpacing + lineHeight(nameFont()) + stackSpacing + (folders + 2) * info
           + 2 * infoSpacing + stackSpacing + buttonHeight() + (reason > 0 ? stackSpacing + reason : 0);
}

void DuplicateMemberTile::setMember(const DupMember &member, const QUrl &preview, double tileSize,
                                    const Differences &differences, bool selected)
{
    // m_bound is false until the first call, so a member equal to the default one is still set up.
    const bool sameLook = m_bound && m_member == member && m_tileSize == tileSize && m_differences == differences;
    const bool keep = member.action == u"keep";
    // Selection is not part of sameLook, so outline and badge are set before the early return. A
    // selected copy gets the accent outline even when it is kept; the badge still tells that it
    // is.
    m_preview->setOutline(selected ? DuplicateMemberPreview::Outline::accent
                          : keep   ? DuplicateMemberPreview::Outline::green
                                   : DuplicateMemberPreview::Outline::none);
    m_preview->setKeepBadge(keep);
    if (sameLook)
        return;
    // Marking a copy changes neither its file nor the tile size, so the picture then stays as it
    // is and is not requested again.
    if (!m_bound || m_member.fileId != member.fileId || m_tileSize != tileSize)
        m_preview->setSource(preview, tileSize);
    // This and the test above need the old member, so both come before m_member is replaced.
    const bool actionChanged = !m_bound || m_member.action != member.action || m_member.fileId != member.fileId;
    m_bound = true;
    m_member = member;
    m_tileSize = tileSize;
    m_differences = differences;

    const int width = int(std::round(tileSize));
    // The texts are cut to the width here, once per change, so that painting only has to draw
    // them.
    m_name = ElidedText::line(nameOfPath(member.path), QFontMetricsF(nameFont()), width, Qt::ElideMiddle);
    m_folderLines = wrapFolder(folderOfPath(member.path), width);
    const QFontMetricsF info(infoFont());
    m_date = ElidedText::line(member.dateText(), info, width, Qt::ElideMiddle);
    m_sizeLine = ElidedText::line(sizeLine(member), info, width, Qt::ElideMiddle);
    m_reasonHeight = reasonHeight(member.reason, width);
    if (actionChanged) {
        tint(m_keep, QStringLiteral("checkmark"), keep ? std::optional<QColor>(SystemColor::green()) : std::nullopt);
        tint(m_delete, QStringLiteral("trash"),
             member.action == u"delete" ? std::optional<QColor>(SystemColor::red()) : std::nullopt);
    }
    // The card reads this height back to size its row, and it equals what heightFor promised it
    // beforehand.
    setFixedSize(width, heightFor(member, tileSize));
    placeChildren();
    update();
}

void DuplicateMemberTile::placeChildren()
{
    const int info = lineHeight(infoFont());
    // The same sum as in heightFor up to the buttons, with the real number of folder lines.
    const int buttonsTop = previewHeight(m_tileSize) + stackSpacing + lineHeight(nameFont()) + stackSpacing
                           + int(m_folderLines.size() + 2) * info + 2 * infoSpacing + stackSpacing;
    m_preview->move(0, 0);
    const int height = buttonHeight();
    m_keep->setFixedHeight(height);
    m_delete->setFixedHeight(height);
    // Takes the width from the button's text and icon while the fixed height holds. Keep must be
    // sized before Delete is placed, as Delete starts 6 points after its right edge.
    m_keep->adjustSize();
    m_delete->adjustSize();
    m_keep->move(0, buttonsTop);
    m_delete->move(m_keep->width() + buttonSpacing, buttonsTop);
}

QColor DuplicateMemberTile::secondary() const
{
    QColor colour = palette().color(QPalette::WindowText);
    colour.setAlphaF(0.62f);
    return colour;
}

QColor DuplicateMemberTile::folderColor() const
{
    // Orange points out what differs within the group; a value shared by all copies stays dimmed.
    return m_differences.folder ? SystemColor::orange() : secondary();
}

QColor DuplicateMemberTile::dateColor() const
{
    return m_differences.date ? SystemColor::orange() : secondary();
}

QColor DuplicateMemberTile::sizeColor() const
{
    return m_differences.resolutionOrSize ? SystemColor::orange() : secondary();
}

QColor DuplicateMemberTile::reasonColor() const
{
    return m_member.action == u"keep" ? SystemColor::green() : secondary();
}

void DuplicateMemberTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int width = int(std::round(m_tileSize));
    // The picture is a child widget that paints itself, so drawing starts below it.
    int y = previewHeight(m_tileSize) + stackSpacing;
    const QFont name = nameFont();
    const int nameHeight = lineHeight(name);
    painter.setFont(name);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(0, y, width, nameHeight), Qt::AlignLeft | Qt::AlignVCenter, m_name);
    y += nameHeight + stackSpacing;

    const QFont info = infoFont();
    const int infoHeight = lineHeight(info);
    painter.setFont(info);
    painter.setPen(folderColor());
    for (const QString &line : m_folderLines) {
        painter.drawText(QRect(0, y, width, infoHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += infoHeight;
    }
    y += infoSpacing;
    painter.setPen(dateColor());
    painter.drawText(QRect(0, y, width, infoHeight), Qt::AlignLeft | Qt::AlignVCenter, m_date);
    y += infoHeight + infoSpacing;
    painter.setPen(sizeColor());
    painter.drawText(QRect(0, y, width, infoHeight), Qt::AlignLeft | Qt::AlignVCenter, m_sizeLine);
    // Steps over the two buttons, which are child widgets as well, to where the reason begins.
    y += infoHeight + stackSpacing + buttonHeight();

    // The same condition as in heightFor: without a reason there is no room reserved below the
    // buttons.
    if (m_reasonHeight > 0) {
        y += stackSpacing;
        painter.setPen(reasonColor());
        painter.drawText(QRect(0, y, width, m_reasonHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         m_member.reason);
    }
}

#include "moc_DuplicateMemberTile.cpp"
