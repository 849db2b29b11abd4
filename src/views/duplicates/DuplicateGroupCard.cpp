/*
 * Shows one duplicate group as a card: a header line above a sideways row of tiles, one tile per
 * copy. setGroup fills the header and then calls bindTiles, which setTileSize and setSelectedID
 * also call when their value changes. bindTiles lends the same tiles to one group after another,
 * so a card can be reused without building widgets again. Clicks in a tile go out through the
 * callbacks, and the changed state comes back by way of setGroup. heightFor computes the card's
 * height from the group alone, so it has to follow every change to the layout.
 */
#include "views/duplicates/DuplicateGroupCard.h"

#include "store/LibraryStore.h"
#include "views/browse/CullTexts.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/duplicates/DuplicateMemberTile.h"
#include "views/duplicates/StoreTask.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString notDuplicatesHelp =
    QStringLiteral("These are different photos. Remove this group and never flag these as duplicates again.");
const QString previewMatchHelp = QStringLiteral(
    "The originals weren't available to compare byte-for-byte (for example iCloud photos whose originals are pruned, "
    "or moved or offline files), so Korimbel matched their cached previews. Byte-identical previews come from "
    "identical originals, so this is still an exact match.");

// True when the value is not the same for every member.
template <class Value>
bool differ(const DupGroup &group, Value value)
{
    // An empty group has no first member to compare with; a group of one has nothing that could
    // differ.
    if (group.members.isEmpty())
        return false;
    const auto first = value(group.members.first());
    for (const DupMember &member : group.members) {
        if (value(member) != first)
            return true;
    }
    return false;
}

QString folderOf(const DupMember &member)
{
    // Cuts at the last slash: "/a/b/c.jpg" gives "/a/b". A path without a slash counts as an empty
    // folder, and so does a file directly under the root.
    const qsizetype slash = member.path.lastIndexOf(u'/');
    return slash < 0 ? QString() : member.path.left(slash);
}

QToolButton *makeNotDuplicatesButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(QStringLiteral("Not duplicates"));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    // Without a focus policy the button leaves the keyboard with whichever widget has it when it
    // is clicked.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(TextStyle::font(TextStyle::Font::caption));
    const int side = QFontMetrics(button->font()).height();
    button->setIconSize(QSize(side, side));
    button->setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("xmark.circle"), side)));
    button->setToolTip(notDuplicatesHelp);
    return button;
}

} // namespace

// m_rowContent starts without a parent because setWidget below hands it to the scroll area, which
// owns it from then on.
DuplicateGroupCard::DuplicateGroupCard(LibraryStore *store, QWidget *parent)
    : QFrame(parent), m_store(store), m_icon(new QLabel(this)), m_count(new QLabel(this)), m_differ(new QLabel(this)),
      m_viaCache(new QLabel(QStringLiteral("matched by preview"), this)),
      m_notDuplicates(makeNotDuplicatesButton(this)), m_row(new QScrollArea(this)), m_rowContent(new QWidget)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(m_icon);
    QFont count = TextStyle::font(TextStyle::Font::subheadline);
    count.setWeight(QFont::Medium);
    m_count->setFont(count);
    header->addWidget(m_count);
    TextStyle::apply(m_differ, TextStyle::Font::caption);
    TextStyle::makeTertiary(m_differ);
    header->addWidget(m_differ);
    TextStyle::apply(m_viaCache, TextStyle::Font::caption2);
    m_viaCache->setToolTip(previewMatchHelp);
    QColor capsule = palette().color(QPalette::WindowText);
    capsule.setAlphaF(0.1f);
    // The colour is written with its alpha, which the plain name() would drop and so give a solid
    // capsule. The 1px padding above and below makes the badge two pixels taller than its text, so
    // half of that is the radius for round ends: a 14px font gives a 16px badge and a radius of 8.
    m_viaCache->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: %2px; padding: 1px 6px; }")
                                  .arg(capsule.name(QColor::HexArgb))
                                  .arg(QFontMetrics(m_viaCache->font()).height() / 2 + 1));
    header->addWidget(m_viaCache);
    header->addStretch(1);
    header->addWidget(m_notDuplicates);
    auto *headerRow = new QWidget(this);
    headerRow->setLayout(header);
    // The style's default margins would otherwise take space from the fixed header height set
    // next, which heightFor counts on.
    header->setContentsMargins(0, 0, 0, 0);
    headerRow->setFixedHeight(headerHeight());
    column->addWidget(headerRow);

    m_row->setFrameShape(QFrame::NoFrame);
    m_row->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_row->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps the size that bindTiles gives it. A resizable content would be fitted to
    // the viewport, having no layout to hold it open, and there would be nothing left to scroll.
    m_row->setWidgetResizable(false);
    m_row->setFocusPolicy(Qt::NoFocus);
    m_row->setWidget(m_rowContent);
    // The card's own fill shows through the row (setWidget turns the fill on).
    m_row->viewport()->setAutoFillBackground(false);
    m_rowContent->setAutoFillBackground(false);
    m_row->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_row, 1);

    connect(m_notDuplicates, &QToolButton::clicked, this, &DuplicateGroupCard::dismiss);
}

int DuplicateGroupCard::headerHeight()
{
    // Measured on the first call and kept, since heightFor asks for it again for each group. The
    // probe comes from the same function as the real button, so both have the same size hint; it
    // has no parent and must be deleted here. The header is as tall as the taller of the button
    // and the count's text.
    static const int height = [] {
        QToolButton *probe = makeNotDuplicatesButton(nullptr);
        const int button = probe->sizeHint().height();
        delete probe;
        QFont count = TextStyle::font(TextStyle::Font::subheadline);
        count.setWeight(QFont::Medium);
        return std::max(button, QFontMetrics(count).height());
    }();
    return height;
}

int DuplicateGroupCard::heightFor(const DupGroup &group, double tileSize)
{
    int tallest = 0;
    for (const DupMember &member : group.members)
        tallest = std::max(tallest, DuplicateMemberTile::heightFor(member, tileSize));
    // The parts match the constructor's layout: with a header of 22 and a tallest tile of 245 the
    // card is 24 + 22 + 8 + 245 = 299 high. A group without members still gets its padding, header
    // and spacing.
    return 2 * padding + headerHeight() + spacing + tallest;
}

bool DuplicateGroupCard::resolutionsDiffer(const DupGroup &group)
{
    // Both sides are compared, not the pixel count: 3000 by 2000 and 2000 by 3000 differ.
    return differ(group, [](const DupMember &m) { return std::pair(m.width, m.height); });
}

bool DuplicateGroupCard::sizesDiffer(const DupGroup &group)
{
    return differ(group, [](const DupMember &m) { return m.size; });
}

bool DuplicateGroupCard::foldersDiffer(const DupGroup &group)
{
    return differ(group, folderOf);
}

bool DuplicateGroupCard::datesDiffer(const DupGroup &group)
{
    // Compares the text that the tile displays, so two dates that read the same count as equal.
    return differ(group, [](const DupMember &m) { return m.dateText(); });
}

QString DuplicateGroupCard::differingAttributes(const DupGroup &group)
{
    QStringList words;
    if (resolutionsDiffer(group))
        words.append(QStringLiteral("resolution"));
    if (sizesDiffer(group))
        words.append(QStringLiteral("size"));
    if (foldersDiffer(group))
        words.append(QStringLiteral("folder"));
    if (datesDiffer(group))
        words.append(QStringLiteral("date"));
    return words.join(QStringLiteral(", "));
}

QString DuplicateGroupCard::kindSymbol() const
{
    // Any kind other than "optical", an empty one included, gets the documents symbol.
    return m_group.kind == u"optical" ? QStringLiteral("photo.on.rectangle") : QStringLiteral("doc.on.doc.fill");
}

void DuplicateGroupCard::setGroup(const DupGroup &group)
{
    // Taken before m_group is overwritten. The same id and kind mean an update of the group
    // already on show, for example after a copy was marked, and then the icon and the scroll
    // position stay. The test for a null pixmap covers the first call, when the new group could
    // equal the default one.
    const bool sameShape = group.id == m_group.id && group.kind == m_group.kind;
    m_group = group;
    if (!sameShape || m_icon->pixmap().isNull()) {
        // Two pictures for every card: a themed icon would make a new one at each call.
        static QHash<QString, QPixmap> kinds;
        const QString symbol = kindSymbol();
        auto found = kinds.find(symbol);
        if (found == kinds.end()) {
            QColor secondary = palette().color(QPalette::WindowText);
            secondary.setAlphaF(0.62f);
            const int side = QFontMetrics(m_count->font()).height();
            found = kinds.insert(symbol, SystemSymbol::pixmap(symbol, side, secondary, devicePixelRatioF()));
        }
        m_icon->setPixmap(*found);
    }
    m_count->setText(QStringLiteral("%1 copies").arg(group.members.size()));
    const QString differing = differingAttributes(group);
    m_differ->setText(differing.isEmpty() ? QString() : QStringLiteral("\u00B7 differ in ") + differing);
    m_differ->setVisible(!differing.isEmpty());
    m_viaCache->setVisible(group.viaCache);
    // Another group starts at its first copy, while an update leaves the row where the user
    // scrolled it. The bar is hidden but still holds the row's position.
    if (!sameShape)
        m_row->horizontalScrollBar()->setValue(0);
    bindTiles();
}

void DuplicateGroupCard::setTileSize(double points)
{
    // Binding measures texts and touches every tile, so a repeated value ends here.
    if (m_tileSize == points)
        return;
    m_tileSize = points;
    bindTiles();
}

void DuplicateGroupCard::setSelectedID(std::optional<qint64> fileID)
{
    if (m_selectedID == fileID)
        return;
    m_selectedID = fileID;
    bindTiles();
}

QList<DuplicateMemberTile *> DuplicateGroupCard::tiles() const
{
    // Leaves out the hidden spares at the end of m_tiles; tile i belongs to member i.
    return m_tiles.mid(0, m_group.members.size());
}

void DuplicateGroupCard::bindTiles()
{
    // Worked out once for the whole group, as every tile marks the same differences. Resolution
    // and size share one flag because the tile writes them on one line.
    const DuplicateMemberTile::Differences differences{foldersDiffer(m_group), datesDiffer(m_group),
                                                       resolutionsDiffer(m_group) || sizesDiffer(m_group)};
    const QUrl base = m_store ? m_store->engineBaseURL() : QUrl();
    const qsizetype count = m_group.members.size();
    // Tiles are added when a group needs more than the card has, and are not removed: after a
    // group of five, a group of two hides the last three. Their signals are connected once, here,
    // so reuse does not connect them again.
    while (m_tiles.size() < count) {
        auto *tile = new DuplicateMemberTile(m_rowContent);
        // The tile finds its member at the time of the click: it may show another group by then.
        connect(tile, &DuplicateMemberTile::selectRequested, this, [this, tile] {
            if (m_onSelect)
                m_onSelect(tile->member().fileId);
        });
        connect(tile, &DuplicateMemberTile::enlargeRequested, this, [this, tile] {
            if (m_onEnlarge)
                m_onEnlarge(tile->member());
        });
        connect(tile, &DuplicateMemberTile::keepRequested, this, [this, tile] {
            if (m_onKeepOnly)
                m_onKeepOnly(tile->member());
        });
        connect(tile, &DuplicateMemberTile::deleteRequested, this, [this, tile] {
            if (m_onToggle)
                m_onToggle(tile->member().fileId, QStringLiteral("delete"));
        });
        m_tiles.append(tile);
    }
    int x = 0;
    int tallest = 0;
    // The tiles are placed by hand. At tile size 200 a step is 212, so three tiles start at 0, 212
    // and 424; x ends at 636, and taking off the last gap makes the content 624 wide. For an empty
    // group x stays 0 and the width is held at 0 instead of going to -12.
    const int step = int(std::round(m_tileSize)) + tileSpacing;
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        DuplicateMemberTile *tile = m_tiles.at(i);
        if (i >= count) {
            tile->hide();
            continue;
        }
        const DupMember &member = m_group.members.at(i);
        const QUrl url = m_store ? CullTexts::previewURL(base, member.fileId, 0, member.path, member.cachePath) : QUrl();
        // An empty selection equals no file id, so then no tile is drawn as selected.
        tile->setMember(member, url, m_tileSize, differences, m_selectedID == member.fileId);
        tile->move(x, 0);
        tile->show();
        tallest = std::max(tallest, tile->height());
        x += step;
    }
    m_rowContent->resize(std::max(0, x - tileSpacing), tallest);
    m_row->setFixedHeight(tallest);
}

void DuplicateGroupCard::dismiss()
{
    // The card does not change or hide itself here; it only starts the store's work on the group
    // it shows now. m_store is a QPointer, so a click after the store is gone does nothing.
    if (m_store)
        startStoreTask(m_store->dismissDuplicateGroup(m_group));
}

void DuplicateGroupCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05f); // the faint fill of a group, lighter than the summary's
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
}

#include "moc_DuplicateGroupCard.cpp"
