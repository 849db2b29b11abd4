/*
 * Shows the focused photo, a batch page for two or more selected photos, or an empty page.
 * setInputs() picks the page and draws a photo at once from its record; afterRest() waits for the
 * focus to settle before the disk and the engine are asked. The sections are built in the
 * constructor and refreshed in place, apart from the Lightroom rows, which are rebuilt, and the
 * EXIF editor, made on demand. Late answers are checked against what is on screen before they are
 * shown.
 */
#include "views/inspector/InspectorView.h"

#include "engine/EngineClient.h"
#include "engine/models/Job.h"
#include "engine/models/LightroomInfo.h"
#include "engine/models/Person.h"
#include "store/LibraryStore.h"
#include "views/browse/AsyncImage.h"
#include "views/browse/BadgeView.h"
#include "views/browse/CullTexts.h"
#include "views/common/ElidedText.h"
#include "views/common/EmptyStateView.h"
#include "views/common/LayoutFence.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/faces/FaceImageLoader.h"
#include "views/faces/FaceThumbnail.h"
#include "views/inspector/FileNameLabel.h"
#include "views/inspector/EXIFEditor.h"
#include "views/inspector/FileReveal.h"
#include "views/inspector/InspectorGrid.h"
#include "views/inspector/InspectorTexts.h"
#include "views/inspector/InfoRowsView.h"
#include "views/inspector/PathLinesLabel.h"
#include "views/inspector/WrappingLabel.h"

#include <QCheckBox>
#include <QCoroFuture>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

// Sizes in device-independent pixels; requestSiblingPreviews() multiplies by the screen's pixel
// ratio.
constexpr int siblingSize = 72;
constexpr int personFace = 52;
// Leaves (56 - 52) / 2 = 2 on each side of the face, and is also the width a person's name is cut
// to.
constexpr int personCellWidth = 56;

QLabel *secondaryLabel(const QString &text, TextStyle::Font font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    TextStyle::apply(label, font);
    TextStyle::makeSecondary(label);
    return label;
}

// The width policy is Ignored, so a long text wraps to the column and cannot push it wider.
QLabel *wrappingLabel(const QString &text, TextStyle::Font font, QWidget *parent)
{
    auto *label = new WrappingLabel(text, parent);
    TextStyle::apply(label, font);
    // Its height follows the column's width: a text set once (a placeholder) would otherwise keep
    // the height it had before the policy was set and be cut when the column narrows.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

// An empty symbol gives a button without an icon. The fixed size policy keeps the button from
// being stretched across the column.
QPushButton *smallButton(const QString &text, const QString &symbol, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    if (!symbol.isEmpty())
        button->setIcon(SystemSymbol::icon(symbol));
    TextStyle::apply(button, TextStyle::Font::caption);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// Takes out what the last refresh put into the box; kept widgets are handed back by the caller.
void clearBox(QLayout *box)
{
    // takeAt() hands over the item, so it must be deleted here. A nested layout is emptied first,
    // because deleting a layout does not delete the widgets it arranges.
    while (QLayoutItem *item = box->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Not deleted at once: toggling the edits switch rebuilds the Lightroom section, which
            // clears the very switch whose signal is still running. Until the deletion comes,
            // hide() keeps the old widget off the screen and out of sectionTitles().
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clearBox(inner);
        }
        delete item;
    }
}

// Walks the layouts depth first, so the texts come in the order in which they were laid out. Only
// what a layout holds is found, not a child widget placed by hand.
void collectTexts(const QLayout *layout, QStringList &texts)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QLayout *inner = item->layout()) {
            collectTexts(inner, texts);
            continue;
        }
        QWidget *widget = item->widget();
        // A fence stands in for the section inside it, so the walk goes on with its content. A
        // hidden fence is left as it is and skipped by the next test.
        if (auto *fence = qobject_cast<LayoutFence *>(widget); fence && !fence->isHidden())
            widget = fence->content();
        // isHidden() is the widget's own state; isVisible() would also depend on the parents, and
        // so on whether the window is open.
        if (!widget || widget->isHidden())
            continue;
        // The special widgets are tried before QLabel and QAbstractButton, so that a file name is
        // given whole and not as it is elided on screen.
        if (auto *elided = qobject_cast<FileNameLabel *>(widget))
            texts << elided->fullText();
        else if (auto *rows = qobject_cast<InfoRowsView *>(widget))
            texts << rows->texts();
        else if (auto *badge = qobject_cast<BadgeView *>(widget))
            texts << badge->text();
        else if (auto *label = qobject_cast<QLabel *>(widget); label && !label->text().isEmpty())
            texts << label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget); button && !button->text().isEmpty())
            texts << button->text();
        // A section has no text of its own but a layout, and its content is collected through this
        // step.
        if (widget->layout())
            collectTexts(widget->layout(), texts);
    }
}

} // namespace

// Builds all pages and sections up front and ends on the empty page. The order matters in places:
// m_exifBody and m_siblingsGrid must exist before buildExif() and buildSiblings() put them into
// their layouts. A null store is allowed; the view then connects to nothing and loads nothing.
InspectorView::InspectorView(LibraryStore *store, Actions actions, QWidget *parent)
    : QWidget(parent), m_store(store), m_actions(std::move(actions)), m_pages(new QStackedLayout(this)),
      m_emptyPage(new EmptyStateView(QStringLiteral("photo"), QStringLiteral("No selection"), QString(), this)),
      m_photoPage(new QScrollArea(this)), m_batch(new BatchInspector(store, [this] {
          if (m_actions.onClearSelection)
              m_actions.onClearSelection();
      }, this)),
      m_column(new QWidget), m_previews(new AsyncImage(this))
{
    setObjectName(QStringLiteral("InspectorView"));
    m_pages->addWidget(m_emptyPage);
    m_pages->addWidget(m_photoPage);
    m_pages->addWidget(m_batch);
    m_photoPage->setObjectName(QStringLiteral("photoInspector"));
    m_photoPage->setWidgetResizable(true);
    m_photoPage->setFrameShape(QFrame::NoFrame);
    m_photoPage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_photoPage->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The column was made without a parent; the scroll area takes ownership of it here.
    m_photoPage->setWidget(m_column);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(16);
    // section() only creates the parts. Their order on screen comes from the loop below that adds
    // them to the column.
    m_header = section(QStringLiteral("header"));
    m_banner = section(QStringLiteral("aiRejectedBanner"));
    m_descriptionSection = section(QStringLiteral("description"));
    m_peopleSection = section(QStringLiteral("people"));
    m_sourceSection = section(QStringLiteral("sourceFile"));
    m_exifSection = section(QStringLiteral("exif"));
    m_lightroomSection = section(QStringLiteral("lightroom"));
    m_assessmentSection = section(QStringLiteral("assessment"));
    m_siblingsSection = section(QStringLiteral("siblings"));
    // A new file name or path relays out its own section only: the column moves when one of
    // their heights changes. Neither holds a text that wraps to the width it is given.
    for (QWidget *part : {m_header, m_banner, m_descriptionSection, m_peopleSection, m_sourceSection, m_exifSection,
                          m_lightroomSection, m_assessmentSection, m_siblingsSection})
        column->addWidget(part == m_header || part == m_sourceSection
                              ? new LayoutFence(part, m_column, LayoutFence::Width::current)
                              : part);
    column->addStretch(1);

    buildHeader();
    buildBanner();
    buildDescription();
    sectionTitle(m_peopleSection, QStringLiteral("People"));
    buildSource();
    m_exifBody = new QWidget(m_exifSection);
    buildExif();
    buildAssessment();
    m_siblingsGrid = new InspectorGrid(QSize(siblingSize, siblingSize), 8,
                                       [this](QPainter &p, const QRect &cell, int row) { paintSibling(p, cell, row); },
                                       m_siblingsSection);
    m_siblingsGrid->setObjectName(QStringLiteral("siblingsGrid"));
    connect(m_siblingsGrid, &InspectorGrid::cellDoubleClicked, this, [this](int row) {
        // The row comes from the grid and is checked against the list as it is now. Each action is
        // a callback that may be unset, so it is tested before the call.
        if (row >= 0 && row < m_siblings.size() && m_actions.onOpen)
            m_actions.onOpen(m_siblings.at(row));
    });
    // The cell is the face, a gap of 3 and 16 for the name: 52 + 3 + 16 = 71 high. paintPerson()
    // counts on these numbers.
    m_peopleGrid = new InspectorGrid(QSize(personCellWidth, personFace + 3 + 16), 8,
                                     [this](QPainter &p, const QRect &cell, int row) { paintPerson(p, cell, row); },
                                     m_peopleSection);
    m_peopleGrid->setObjectName(QStringLiteral("peopleGrid"));
    // The faces of the people shown; a new photo's people replace them.
    m_faces = new FaceImageLoader(store, personFace * 2, this);
    connect(m_faces, &FaceImageLoader::loaded, m_peopleGrid, qOverload<>(&QWidget::update));
    connect(m_peopleGrid, &InspectorGrid::cellDoubleClicked, this, [this](int row) {
        if (row >= 0 && row < m_people.size() && m_actions.onOpenPerson)
            m_actions.onOpenPerson(m_people.at(row).id);
    });
    // A preview that arrives repaints its own cell.
    connect(m_previews, &AsyncImage::loaded, this, [this](const QUrl &url) {
        // The loop does not stop at the first match, since two rows may share one URL.
        for (qsizetype row = 0; row < m_siblingURLs.size(); ++row) {
            if (m_siblingURLs.at(row) == url)
                m_siblingsGrid->updateCell(int(row));
        }
    });
    m_peopleSection->layout()->addWidget(m_peopleGrid);
    m_peopleSection->hide();
    buildSiblings();
    m_lightroomSection->hide();
    // A section whose content changes height lays itself out first, in the height it still has,
    // and only then gets its new one from the column: room it does not need meanwhile stays below
    // its content rather than stretching and moving what it shows.
    for (QWidget *part : {m_banner, m_descriptionSection, m_peopleSection, m_assessmentSection, m_siblingsSection})
        static_cast<QVBoxLayout *>(part->layout())->addStretch(1);

    if (store) {
        // A job already running when the view is made is noted, so that activeJobDidChange() can
        // tell when it ends.
        if (store->activeJob())
            m_activeJobID = store->activeJob()->id;
        connect(store, &LibraryStore::activeJobChanged, this, &InspectorView::activeJobDidChange);
        connect(store, &LibraryStore::engineAnswered, this, &InspectorView::engineDidAnswer);
        connect(store, &LibraryStore::personsChanged, this, &InspectorView::personsDidChange);
    }
    showPage(Page::empty);
}

InspectorView::~InspectorView() = default;

// Makes a part with a vertical box and does not place it. Other methods cast part->layout() to
// QVBoxLayout without a check, so the box must stay of that type.
QWidget *InspectorView::section(const QString &name)
{
    auto *part = new QWidget(m_column);
    part->setObjectName(name);
    auto *box = new QVBoxLayout(part);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    return part;
}

// Adds the title at the end of the part's layout, so it has to be called before the content is
// added. sectionTitles() finds the label by its object name and by its being a direct child of the
// part.
QLabel *InspectorView::sectionTitle(QWidget *part, const QString &title)
{
    auto *label = secondaryLabel(title.toUpper(), TextStyle::Font::caption2, part);
    label->setObjectName(QStringLiteral("sectionTitle"));
    TextStyle::apply(label, TextStyle::Font::caption2, true);
    part->layout()->addWidget(label);
    return label;
}

// Empties the part and puts a fresh title on top. Pointers to widgets made by the previous fill
// are stale from here on, and a stretch at the end of the box would go too, so the constructor
// gives the Lightroom section none.
QVBoxLayout *InspectorView::sectionBody(QWidget *part, const QString &title)
{
    auto *box = static_cast<QVBoxLayout *>(part->layout());
    clearBox(box);
    if (!title.isEmpty())
        sectionTitle(part, title);
    return box;
}

// Both texts are bounded before they are compared, so an unchanged but overlong text does not set
// the label again either.
void InspectorView::InfoRow::set(const QString &name, const QString &text) const
{
    const QString shownName = ElidedText::bounded(name, 200);
    if (label->text() != shownName)
        label->setText(shownName);
    const QString shown = ElidedText::bounded(text);
    if (value->text() != shown)
        value->setText(shown);
}

// Appends the row to the parent's layout, which must exist already. The value takes the remaining
// width and wraps there, right-aligned, while the name stays at the top beside its first line.
InspectorView::InfoRow InspectorView::infoRow(QWidget *parent)
{
    InfoRow row;
    row.widget = new QWidget(parent);
    row.widget->setObjectName(QStringLiteral("infoRow"));
    auto *box = new QHBoxLayout(row.widget);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    row.label = secondaryLabel(QString(), TextStyle::Font::callout, row.widget);
    row.label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    box->addWidget(row.label, 0, Qt::AlignTop);
    row.value = wrappingLabel(QString(), TextStyle::Font::callout, row.widget);
    row.value->setAlignment(Qt::AlignRight | Qt::AlignTop);
    box->addWidget(row.value, 1);
    parent->layout()->addWidget(row.widget);
    return row;
}

// ---- The sections, built once ----

void InspectorView::buildHeader()
{
    auto *box = static_cast<QVBoxLayout *>(m_header->layout());
    box->setSpacing(2);
    m_name = new FileNameLabel(Qt::ElideMiddle, m_header);
    m_name->setObjectName(QStringLiteral("fileName"));
    TextStyle::apply(m_name, TextStyle::Font::headline);
    box->addWidget(m_name);
    m_badge = new BadgeView(m_header);
    m_badge->setObjectName(QStringLiteral("badge"));
    // Its line stays when there is no decision, so that stepping between decided and undecided
    // photos moves nothing below the header.
    QSizePolicy line = m_badge->sizePolicy();
    line.setRetainSizeWhenHidden(true);
    m_badge->setSizePolicy(line);
    box->addWidget(m_badge, 0, Qt::AlignLeft);
}

void InspectorView::buildBanner()
{
    // The selector is the object name given by section(), so the background applies to the banner
    // and not to the labels in it. HexArgb keeps the 12% opacity, which the default colour name
    // would drop.
    m_banner->setStyleSheet(QStringLiteral("#aiRejectedBanner { background: %1; border-radius: 8px; }")
                                .arg(SystemColor::withOpacity(SystemColor::red(), 0.12).name(QColor::HexArgb)));
    // Has a plain QWidget draw the background of its style sheet.
    m_banner->setAttribute(Qt::WA_StyledBackground);
    auto *box = static_cast<QVBoxLayout *>(m_banner->layout());
    box->setContentsMargins(10, 10, 10, 10);
    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    auto *symbol = new QLabel(m_banner);
    symbol->setPixmap(SystemSymbol::pixmap(QStringLiteral("wand.and.stars.inverse"), 14, SystemColor::red(), devicePixelRatioF()));
    top->addWidget(symbol);
    auto *title = new QLabel(QStringLiteral("AI rejected"), m_banner);
    TextStyle::apply(title, TextStyle::Font::callout, true);
    top->addWidget(title);
    top->addStretch(1);
    m_keepButton = smallButton(QStringLiteral("Keep"), QString(), m_banner);
    m_keepButton->setObjectName(QStringLiteral("bannerKeep"));
    connect(m_keepButton, &QPushButton::clicked, this, [this] {
        // The id is read at the click, not when the button is built, because the one banner serves
        // every photo.
        if (m_item)
            keep(m_item->id);
    });
    top->addWidget(m_keepButton);
    box->addLayout(top);
    m_bannerReasons = wrappingLabel(QString(), TextStyle::Font::callout, m_banner);
    TextStyle::makeSecondary(m_bannerReasons);
    box->addWidget(m_bannerReasons);
    m_bannerComment = wrappingLabel(QString(), TextStyle::Font::callout, m_banner);
    QFont italic = m_bannerComment->font();
    italic.setItalic(true);
    m_bannerComment->setFont(italic);
    TextStyle::makeSecondary(m_bannerComment);
    box->addWidget(m_bannerComment);
    m_banner->hide();
}

void InspectorView::buildDescription()
{
    sectionTitle(m_descriptionSection, QStringLiteral("Description"));
    m_descriptionText = wrappingLabel(QString(), TextStyle::Font::callout, m_descriptionSection);
    m_descriptionText->setObjectName(QStringLiteral("descriptionText"));
    // eventFilter() makes the text selectable when the pointer enters.
    m_descriptionText->installEventFilter(this);
    m_descriptionSection->layout()->addWidget(m_descriptionText);
    // Text and placeholder are two labels under one object name; refreshDescription() shows
    // exactly one of them.
    m_descriptionPlaceholder =
        wrappingLabel(QStringLiteral("No AI description yet. Run the AI analysis (or right-click a collection → Run AI) to "
                                     "caption this photo."),
                      TextStyle::Font::callout, m_descriptionSection);
    m_descriptionPlaceholder->setObjectName(QStringLiteral("descriptionText"));
    TextStyle::makeSecondary(m_descriptionPlaceholder);
    m_descriptionSection->layout()->addWidget(m_descriptionPlaceholder);
    m_descriptionText->hide();
}

void InspectorView::buildSource()
{
    auto *box = static_cast<QVBoxLayout *>(m_sourceSection->layout());
    sectionTitle(m_sourceSection, QStringLiteral("Source file"));
    m_path = new PathLinesLabel(4, m_sourceSection);
    TextStyle::apply(m_path, TextStyle::Font::caption);
    m_path->setObjectName(QStringLiteral("sourcePath"));
    m_path->installEventFilter(this);
    TextStyle::makeSecondary(m_path);
    box->addWidget(m_path);
    m_missing = new QWidget(m_sourceSection);
    // Icon and words share one widget, so refreshSource() shows or hides them in a single call.
    auto *row = new QHBoxLayout(m_missing);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto *symbol = new QLabel(m_missing);
    symbol->setPixmap(SystemSymbol::pixmap(QStringLiteral("exclamationmark.triangle"), 11, SystemColor::orange(),
                                           devicePixelRatioF()));
    row->addWidget(symbol);
    auto *label = new QLabel(QStringLiteral("Not on disk"), m_missing);
    label->setObjectName(QStringLiteral("notOnDisk"));
    TextStyle::apply(label, TextStyle::Font::caption2);
    QPalette orange = label->palette();
    orange.setColor(QPalette::WindowText, SystemColor::orange());
    label->setPalette(orange);
    row->addWidget(label);
    row->addStretch(1);
    box->addWidget(m_missing);
    m_missing->hide();
    m_revealButton = smallButton(QStringLiteral("Show in File Manager"), QStringLiteral("folder"), m_sourceSection);
    m_revealButton->setObjectName(QStringLiteral("revealFile"));
    // refreshSource() enables this button only after the disk has confirmed the file.
    connect(m_revealButton, &QPushButton::clicked, this, [this] {
        if (m_item)
            FileReveal::show(m_item->path);
    });
    box->addWidget(m_revealButton, 0, Qt::AlignLeft);
}

void InspectorView::buildExif()
{
    auto *box = static_cast<QVBoxLayout *>(m_exifSection->layout());
    // Laid out by hand rather than by sectionTitle(), because the Edit button shares the line. The
    // label still has the section as its parent and the same object name, so sectionTitles() finds
    // it.
    auto *titleRow = new QHBoxLayout;
    auto *title = secondaryLabel(QStringLiteral("EXIF"), TextStyle::Font::caption2, m_exifSection);
    title->setObjectName(QStringLiteral("sectionTitle"));
    TextStyle::apply(title, TextStyle::Font::caption2, true);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    m_editButton = new QPushButton(QStringLiteral("Edit"), m_exifSection);
    m_editButton->setObjectName(QStringLiteral("editEXIF"));
    m_editButton->setFlat(true);
    m_editButton->setCursor(Qt::PointingHandCursor);
    TextStyle::apply(m_editButton, TextStyle::Font::caption);
    QPalette tint = m_editButton->palette();
    tint.setColor(QPalette::ButtonText, SystemColor::accent(this));
    m_editButton->setPalette(tint);
    connect(m_editButton, &QPushButton::clicked, this, [this] { setEditingEXIF(true); });
    titleRow->addWidget(m_editButton);
    box->addLayout(titleRow);
    box->addWidget(m_exifBody);
    // This inner box holds the note, the rows and, while editing, the editor. refreshExif() swaps
    // them without touching the title line.
    auto *body = new QVBoxLayout(m_exifBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(6);
    m_noExif = wrappingLabel(QStringLiteral("No EXIF recorded. Click Edit to add it."), TextStyle::Font::callout, m_exifBody);
    TextStyle::makeSecondary(m_noExif);
    body->addWidget(m_noExif);
    m_exifRows = new InfoRowsView(m_exifBody);
    m_exifRows->setObjectName(QStringLiteral("exifRows"));
    body->addWidget(m_exifRows);
}

void InspectorView::buildAssessment()
{
    sectionTitle(m_assessmentSection, QStringLiteral("AI assessment"));
    m_assessmentRows = new InfoRowsView(m_assessmentSection);
    m_assessmentRows->setObjectName(QStringLiteral("assessmentRows"));
    m_assessmentSection->layout()->addWidget(m_assessmentRows);
}

void InspectorView::buildSiblings()
{
    auto *box = static_cast<QVBoxLayout *>(m_siblingsSection->layout());
    // Left blank here, since the wording depends on the group kind; refreshSiblings() fills it in.
    m_siblingsTitle = sectionTitle(m_siblingsSection, QString());
    m_openGroupButton = smallButton(QStringLiteral("Open as group"), QStringLiteral("square.stack.3d.up"), m_siblingsSection);
    m_openGroupButton->setObjectName(QStringLiteral("openAsGroup"));
    m_openGroupButton->setToolTip(QStringLiteral("Open this burst as a group to compare and cull every frame"));
    connect(m_openGroupButton, &QPushButton::clicked, this, [this] {
        if (m_item && m_actions.onOpenGroup)
            m_actions.onOpenGroup(m_item->clusterId);
    });
    box->addWidget(m_openGroupButton, 0, Qt::AlignLeft);
    box->addWidget(m_siblingsGrid);
    box->addWidget(secondaryLabel(QStringLiteral("Double-click to open."), TextStyle::Font::caption2, m_siblingsSection));
    m_siblingsSection->hide();
}

// The only place that changes m_page, together with the stack. Handlers and late answers test
// m_page, so a page switched past this method would leave them wrong about what is shown.
void InspectorView::showPage(Page page)
{
    m_page = page;
    m_pages->setCurrentWidget(page == Page::photo ? static_cast<QWidget *>(m_photoPage)
                              : page == Page::batch ? static_cast<QWidget *>(m_batch)
                                                    : m_emptyPage);
}

// Two or more selected photos win over the focused one. A single selected photo is not looked at
// here: the page then follows `item` alone.
void InspectorView::setInputs(const std::optional<ImageItem> &item, const QList<ImageItem> &selectedItems)
{
    if (selectedItems.size() >= 2) {
        m_batch->setItems(selectedItems);
        if (m_page != Page::batch) {
            // Only on entering the batch page; a selection that changes while the page is up
            // leaves the confirmation as it is.
            m_batch->setConfirmTrash(false);
            showPage(Page::batch);
        }
        // The focused photo is remembered but not drawn. Going back to it counts as an appearance,
        // because the page was another one.
        m_item = item;
        return;
    }
    if (!item) {
        m_item.reset();
        showPage(Page::empty);
        // With nothing shown, no preview is wanted any longer.
        m_previews->keepOnly({});
        return;
    }
    // A new record of the same photo is no appearance: it refreshes the sections, but an open EXIF
    // editor, the rest state and the readings stay.
    const bool appeared = m_page != Page::photo || !m_item || m_item->id != item->id;
    // The window hands the inputs over after every change of its list; the same photo with the
    // same frames around it needs no new sections.
    if (!appeared && *m_item == *item && m_store && m_store->siblings(*item) == m_siblings)
        return;
    m_item = item;
    showPage(Page::photo);
    // Must come before refreshPhoto(), which draws from the state reset here, such as the edit
    // mode and the file check.
    if (appeared)
        photoDidAppear();
    refreshPhoto();
}

bool InspectorView::eventFilter(QObject *watched, QEvent *event)
{
    // The filter is installed on these two labels only, which makes the cast valid. The event is
    // passed on, so the label still handles it.
    if (event->type() == QEvent::Enter && (watched == m_path || watched == m_descriptionText))
        static_cast<QLabel *>(watched)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return QWidget::eventFilter(watched, event);
}

void InspectorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The path is cut into lines that fit the column.
    if (m_page == Page::photo && m_item && event->size().width() != event->oldSize().width())
        refreshSource();
}

// Resets what belongs to the photo before and starts a new generation, which makes running waits
// and loads for the old one stale. The description, people and Lightroom readings are not cleared:
// they stay until load() replaces them, so the column does not collapse and grow at every step.
void InspectorView::photoDidAppear()
{
    ++m_generation;
    m_rested = false;
    m_readingsUnreached = false;
    // A selectable label lays its text out as a document, which would cost every photo the focus
    // passes over: the path and the caption become selectable when the pointer comes over them.
    for (QLabel *selectable : {static_cast<QLabel *>(m_path), m_descriptionText}) {
        // A label under the pointer stays selectable: the pointer is already inside, so no Enter
        // event would come to switch it on again.
        if (selectable->textInteractionFlags() != Qt::NoTextInteraction && !selectable->underMouse())
            selectable->setTextInteractionFlags(Qt::NoTextInteraction);
    }
    // The refreshExif() that follows puts an open editor away.
    m_editingEXIF = false;
    m_editsOn = m_item->editsApplied.value_or(false);
    // Coming back to the same file from the batch or the empty page keeps the known answer, and
    // afterRest() then does not ask the disk again.
    if (m_checkedPath != m_item->path) {
        m_checkedPath.clear();
        m_fileExists.reset();
    }
    // Nothing is asked for a photo the focus only passes over.
    afterRest(m_generation);
}

// Every appearance starts one of these and none is cancelled. When the focus runs over ten photos,
// ten waits end, but only the last finds its generation current and goes on to the disk and the
// engine.
QCoro::Task<> InspectorView::afterRest(quint64 generation)
{
    const QPointer<InspectorView> self(this);
    const QPointer<LibraryStore> store = m_store;
    if (store)
        co_await store->clock().sleep(restDelay);
    // The view may be gone or show something else after the wait, so from here on members are
    // reached through `self`, and only after this test.
    if (!self || self->m_generation != generation || self->m_page != Page::photo || !self->m_item)
        co_return;
    // Set before requestSiblingPreviews(), which does nothing until the photo has rested.
    self->m_rested = true;
    // A copy, so that the calls below do not depend on m_item staying the same.
    const ImageItem shown = *self->m_item;
    if (self->m_checkedPath != shown.path) {
        // Asked once per photo, off the UI thread: a slow or gone network mount must not stall it.
        self->m_checkedPath = shown.path;
        self->checkFile(shown.path, generation);
    }
    self->requestSiblingPreviews();
    self->load(shown.id);
}

// Path and generation are taken by value: the coroutine outlives the call that started it, and a
// reference could dangle after the first co_await.
QCoro::Task<> InspectorView::checkFile(QString path, quint64 generation)
{
    const QPointer<InspectorView> self(this);
    // Captures only the path, because it runs on a worker thread and must not touch the view.
    auto test = [path] { return QFileInfo(path).isFile(); };
    QFuture<bool> checking = QtConcurrent::run(test);
    const bool exists = co_await checking;
    // Judged by path and not by generation: if the same photo was left for the batch page and
    // shown again, afterRest() does not ask twice, so the answer under way has to count.
    if (!self || !self->m_item || self->m_item->path != path || self->m_checkedPath != path)
        co_return;
    Q_UNUSED(generation);
    self->m_fileExists = exists;
    self->refreshSource();
}

// Reads what the photo's record does not hold, either everything or the people alone, and shows it
// if the photo is still up. Without a store it returns at once and loadFinished() is not emitted.
QCoro::Task<> InspectorView::load(qint64 id, Readings readings)
{
    const QPointer<InspectorView> self(this);
    // Taken before the first co_await; it is compared with the current one when the answers are
    // in.
    const quint64 generation = m_generation;
    if (!m_store)
        co_return;
    // Readings from the engine of a library left meanwhile are of another photo.
    const LibraryStore::LibraryTicket ticket = m_store->libraryTicket();
    const EngineClient client(m_store->engineBaseURL());
    const bool all = readings == Readings::all;
    // The reads run at once; their results are shown together.
    std::optional<QCoro::Task<QString>> descriptionRead;
    std::optional<QCoro::Task<LightroomInfo>> lightroomRead;
    if (all) {
        descriptionRead.emplace(client.imageDescription(id));
        lightroomRead.emplace(client.lightroomInfo(id));
    }
    QCoro::Task<QList<Person>> peopleRead = readPeople(client, id);
    QString description;
    LightroomInfo lightroom;
    bool unreached = false;
    if (all) {
        // A TransferError means the engine was not reached and is noted, so that engineDidAnswer()
        // can ask again. Any other failure is final for this load and leaves the text empty.
        try {
            description = co_await std::move(*descriptionRead);
        } catch (const TransferError &) {
            unreached = true;
            description.clear();
        } catch (const std::exception &) {
            description.clear();
        }
        try {
            lightroom = co_await std::move(*lightroomRead);
        } catch (const TransferError &) {
            unreached = true;
            lightroom = LightroomInfo{};
        } catch (const std::exception &) {
            lightroom = LightroomInfo{};
        }
    }
    QList<Person> people;
    // No second catch is needed: readPeople() turns every other std::exception into an empty list.
    try {
        people = co_await std::move(peopleRead);
    } catch (const TransferError &) {
        unreached = true;
    }
    // The first touch of the view after the waits. When the library was changed meanwhile,
    // loadFinished() is not emitted either.
    if (!self || ticket.superseded())
        co_return;
    // Readings for a photo that is no longer shown are dropped.
    if (self->stillShows(id, generation)) {
        // A reading of people alone answers for none of the others.
        self->m_readingsUnreached = unreached || (!all && self->m_readingsUnreached);
        self->m_people = people;
        self->refreshPeople();
        if (all) {
            self->m_description = description;
            self->m_lightroom = lightroom;
            self->refreshDescription();
            self->refreshLightroom();
        }
    }
    // Emitted for a full load even when the photo has changed meanwhile and its readings were
    // dropped.
    if (all)
        emit self->loadFinished(id);
}

void InspectorView::activeJobDidChange()
{
    const std::optional<qint64> now = m_store && m_store->activeJob() ? std::optional<qint64>(m_store->activeJob()->id)
                                                                       : std::nullopt;
    // Only a step from some job to none counts. When job 7 gives way directly to job 8, nothing is
    // read again until 8 has ended too.
    const bool ended = m_activeJobID && !now;
    m_activeJobID = now;
    // A followed job ended (a caption or face pass, say): what the engine knows may have changed.
    if (ended && m_page == Page::photo && m_item)
        load(m_item->id);
}

void InspectorView::engineDidAnswer()
{
    // Asked once per answer that finds them missing; a reading the engine refused is not asked
    // again for that (its next change of photo or job asks).
    if (m_readingsUnreached && m_page == Page::photo && m_item && m_rested) {
        // Cleared before the load starts, so that further answers arriving meanwhile do not each
        // start another one. The load sets it again if the engine is still out of reach.
        m_readingsUnreached = false;
        load(m_item->id);
    }
}

void InspectorView::personsDidChange()
{
    // A person named, merged or removed: the photo's people are read again, once the focus has
    // rested on it (before that, the load to come reads them anyway).
    if (m_page == Page::photo && m_item && m_rested)
        load(m_item->id, Readings::people);
}

// The client is taken by value and so lives in the coroutine for as long as the request does.
QCoro::Task<QList<Person>> InspectorView::readPeople(EngineClient client, qint64 id)
{
    // An engine out of reach is told to the caller (it asks again when the engine answers); any
    // other failure reads as nobody.
    try {
        const QList<Person> people = co_await client.imagePeople(id);
        co_return people;
    } catch (const TransferError &) {
        // Has to stand before the std::exception handler and pass the error on; otherwise an
        // engine out of reach would look like a photo without people.
        throw;
    } catch (const std::exception &) {
        co_return QList<Person>();
    }
}

// The id alone is not enough: a photo left and entered again has the same id but a new generation,
// and its own load will follow.
bool InspectorView::stillShows(qint64 id, quint64 generation) const
{
    return m_generation == generation && m_page == Page::photo && m_item && m_item->id == id;
}

// Called by the Edit button and by the editor's done signal. Off the photo page only the flag
// changes.
void InspectorView::setEditingEXIF(bool value)
{
    if (m_editingEXIF == value)
        return;
    m_editingEXIF = value;
    if (m_page == Page::photo)
        refreshExif();
}

// Draws every section from m_item, m_siblings and the last readings, without waiting for anything.
// The refresh methods use m_item without a check, so their callers have to make sure that it is
// set.
void InspectorView::refreshPhoto()
{
    if (!m_item)
        return;
    // Fetched first: refreshSiblings() draws from this list, and setInputs() compares with it to
    // tell whether anything changed.
    m_siblings = m_store ? m_store->siblings(*m_item) : QList<ImageItem>();
    refreshHeader();
    refreshBanner();
    refreshDescription();
    refreshPeople();
    refreshSource();
    refreshExif();
    refreshLightroom();
    refreshAssessment();
    refreshSiblings();
}

namespace {

// Sets a label's text and shows it, or hides it when the text is empty; an unchanged text is left
// alone, so that nothing is laid out again.
void showText(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
    label->setVisible(!text.isEmpty());
}

} // namespace

void InspectorView::refreshHeader()
{
    m_name->setFullText(QFileInfo(m_item->path).fileName());
    const auto decision = InspectorTexts::headerBadge(*m_item);
    m_badge->setBadge(decision ? std::optional<Badge>(Badge{decision->text, decision->color, {}}) : std::nullopt);
}

void InspectorView::refreshBanner()
{
    const bool shown = InspectorTexts::showsRejectedBanner(*m_item);
    m_banner->setVisible(shown);
    // The texts are left as they were under the hidden banner and are set again before it next
    // shows.
    if (!shown)
        return;
    showText(m_bannerReasons, ElidedText::bounded(m_item->readableRejectReasons()));
    // Without a reason the text is empty, and showText() hides the label together with its gap.
    showText(m_bannerComment, ElidedText::bounded(m_item->vlmReason.value_or(QString())));
}

QCoro::Task<> InspectorView::keep(qint64 id)
{
    // Not tied to the view: the decision is the store's and runs to its end.
    const QPointer<LibraryStore> store = m_store;
    if (!store)
        co_return;
    const QString decision = QStringLiteral("keep");
    // No stars are given with this keep; headerBadge() writes such a decision as "kept" without a
    // number.
    const int stars = 0;
    co_await store->setDecision(id, decision, stars);
}

void InspectorView::refreshDescription()
{
    // A caption is cut to a few dozen lines: the column shows no more, and a damaged one may be
    // megabytes long.
    const QString text = ElidedText::bounded(m_description);
    if (m_descriptionText->text() != text)
        m_descriptionText->setText(text);
    m_descriptionText->setVisible(!text.isEmpty());
    m_descriptionPlaceholder->setVisible(text.isEmpty());
}

// Runs for each refresh of the photo and after each load of people; an empty list hides the whole
// section.
void InspectorView::refreshPeople()
{
    m_peopleSection->setVisible(!m_people.isEmpty());
    QStringList tips;
    QSet<qint64> shown;
    for (const Person &person : std::as_const(m_people)) {
        tips << ElidedText::bounded(InspectorTexts::personTooltip(person), 200);
        shown.insert(person.id);
    }
    // The loader is told which people are still wanted, so faces of the photo before can go.
    m_faces->keepOnly(shown);
    // The grid gets new cells only when the list of tooltips differs, so a repeated reading of the
    // same people does not lay it out again.
    if (tips != m_peopleTips) {
        m_peopleTips = tips;
        m_peopleGrid->setCells(tips);
    }
}

void InspectorView::paintPerson(QPainter &painter, const QRect &cell, int row)
{
    // A repaint may ask for a row the list no longer has, since m_people is replaced before the
    // grid gets its new cells.
    if (row < 0 || row >= m_people.size())
        return;
    const Person &person = m_people.at(row);
    const QRect face(cell.left() + (cell.width() - personFace) / 2, cell.top(), personFace, personFace);
    // Faces are asked for as they are painted. The loader's loaded signal repaints the grid, and
    // image() then has the picture.
    m_faces->request(person.id, person);
    FaceThumbnail::paint(painter, QRectF(face), person, m_faces->image(person.id));
    QFont font = TextStyle::font(TextStyle::Font::caption2);
    painter.setFont(font);
    const QColor text = palette().color(person.name.isEmpty() ? QPalette::PlaceholderText : QPalette::WindowText);
    painter.setPen(text);
    // QRect::bottom() is top + height - 1. With the cell at 0, the face ends at 51, so the line
    // starts at 55, leaving a gap of 3, and is 70 - 51 - 3 = 16 high.
    const QRect line(cell.left(), face.bottom() + 4, cell.width(), cell.bottom() - face.bottom() - 3);
    const QString name = ElidedText::line(InspectorTexts::personName(person), QFontMetrics(font), personCellWidth);
    painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop, name);
}

void InspectorView::refreshSource()
{
    // The 24 are the column's margins of 12 on each side: a viewport of 280 leaves 256 for the
    // path. The lower limit of 120 holds while the view is very narrow or not laid out yet.
    m_path->setPath(m_item->path, std::max(120, m_photoPage->viewport()->width() - 24));
    if (const QString tip = ElidedText::bounded(m_item->path); m_path->toolTip() != tip)
        m_path->setToolTip(tip);
    // Until the disk answers for this photo, the answer for the one before stays on screen: the
    // column keeps its shape while the focus moves over photos of one folder.
    if (m_fileExists)
        m_missing->setVisible(!*m_fileExists);
    // Unlike the warning, the button does not wait with the old answer: while the check is open
    // the optional is empty, which is not equal to true, and the button is disabled.
    m_revealButton->setEnabled(m_fileExists == true);
}

// Switches the section between the rows and the editor. The editor is made when editing begins and
// thrown away when it ends, so it starts from the record of that moment.
void InspectorView::refreshExif()
{
    m_editButton->setVisible(!m_editingEXIF);
    if (m_editingEXIF) {
        if (m_exifEditor && m_exifEditor->item().id == m_item->id)
            return; // typing goes on; the photo's new record shows when editing ends
        if (m_exifEditor)
            m_exifEditor->deleteLater();
        m_noExif->hide();
        m_exifRows->hide();
        m_exifEditor = new EXIFEditor(*m_item, m_store, m_exifBody);
        connect(m_exifEditor, &EXIFEditor::done, this, [this] { setEditingEXIF(false); });
        m_exifBody->layout()->addWidget(m_exifEditor);
        return;
    }
    if (m_exifEditor) {
        m_exifEditor->hide();
        // Deferred, since this may run inside the editor's own done signal.
        m_exifEditor->deleteLater();
        // Cleared along with it, so that the next edit creates a new editor instead of taking up
        // one that is about to go.
        m_exifEditor = nullptr;
    }
    QList<InfoRowsView::Row> rows;
    for (const auto &[label, value] : m_item->exifRows())
        rows.append(InfoRowsView::pair(label, ElidedText::bounded(value, 500)));
    m_noExif->setVisible(rows.isEmpty());
    m_exifRows->setVisible(!rows.isEmpty());
    m_exifRows->setRows(rows);
}

void InspectorView::refreshLightroom()
{
    // Shown only for a photo with a sidecar: built then, and never while it stays hidden.
    if (!m_lightroom.present && m_lightroomSection->isHidden())
        return;
    QVBoxLayout *box = sectionBody(m_lightroomSection, QStringLiteral("Lightroom edits"));
    m_lightroomSection->setVisible(m_lightroom.present);
    // sectionBody() has just sent the old switch to its deletion.
    m_editsSwitch = nullptr;
    if (!m_lightroom.present)
        return;
    // The edited preview is rendered from the RAW file, so other formats get no switch.
    if (InspectorTexts::isRawPath(m_item->path)) {
        m_editsSwitch = new QCheckBox(QStringLiteral("Show edited preview"), m_lightroomSection);
        m_editsSwitch->setObjectName(QStringLiteral("showEditedPreview"));
        m_editsSwitch->setLayoutDirection(Qt::RightToLeft);
        TextStyle::apply(m_editsSwitch, TextStyle::Font::callout);
        {
            const QSignalBlocker quiet(m_editsSwitch);
            // Taken from m_editsOn, not from the record: during a rendering the record may still
            // hold the old state, and the rebuilt switch has to show what the user chose.
            m_editsSwitch->setChecked(m_editsOn);
        }
        m_editsSwitch->setEnabled(!m_developing);
        connect(m_editsSwitch, &QCheckBox::toggled, this, &InspectorView::editsSwitchDidToggle);
        box->addWidget(m_editsSwitch);
        auto *caption = wrappingLabel(m_developing ? QStringLiteral("Rendering…")
                                                   : QStringLiteral("Korimbel's approximation of your Lightroom edits, "
                                                                    "rendered from the RAW."),
                                      TextStyle::Font::caption2, m_lightroomSection);
        caption->setObjectName(QStringLiteral("editedPreviewCaption"));
        TextStyle::makeSecondary(caption);
        box->addWidget(caption);
    }
    if (const auto stars = InspectorTexts::lightroomStars(m_lightroom.rating))
        infoRow(m_lightroomSection).set(QStringLiteral("Rating"), *stars);
    if (m_lightroom.label && !m_lightroom.label->isEmpty()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(secondaryLabel(QStringLiteral("Label"), TextStyle::Font::callout, m_lightroomSection));
        row->addStretch(1);
        // The dot appears only for the five known colour names; a label with any other text is
        // shown as words alone.
        if (const auto color = InspectorTexts::lightroomLabelColor(*m_lightroom.label)) {
            auto *dot = new QLabel(m_lightroomSection);
            dot->setObjectName(QStringLiteral("labelDot"));
            dot->setFixedSize(11, 11);
            QColor edge = palette().color(QPalette::WindowText);
            edge.setAlphaF(0.25f);
            dot->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 0.5px solid %2; border-radius: 5px; }")
                                   .arg(color->name(), edge.name(QColor::HexArgb)));
            row->addWidget(dot);
        }
        auto *text = new QLabel(ElidedText::bounded(*m_lightroom.label, 200), m_lightroomSection);
        TextStyle::apply(text, TextStyle::Font::callout);
        row->addWidget(text);
        box->addLayout(row);
    }
    for (const LightroomAdjustment &adjustment : m_lightroom.adjustments.value_or(QList<LightroomAdjustment>()))
        infoRow(m_lightroomSection).set(adjustment.label, adjustment.value);
    if (InspectorTexts::showsSidecarNote(m_lightroom)) {
        auto *note = wrappingLabel(QStringLiteral("Has a Lightroom sidecar (no develop changes recorded)."),
                                   TextStyle::Font::caption, m_lightroomSection);
        TextStyle::makeSecondary(note);
        box->addWidget(note);
    }
}

// Stores the choice before anything else, because refreshLightroom() replaces the switch and sets
// the new one from m_editsOn.
void InspectorView::editsSwitchDidToggle(bool on)
{
    m_editsOn = on;
    // Switching to the state the photo already has needs no rendering.
    if (!m_item || on == m_item->editsApplied.value_or(false))
        return;
    // Set before the rebuild, which then shows a disabled switch and "Rendering…", so no second
    // rendering can be started from it.
    m_developing = true;
    refreshLightroom();
    develop(*m_item, on);
}

// The photo is passed by value, since m_item may be another one by the time the store is done. The
// store's work does not depend on the view; only the lines after the wait do.
QCoro::Task<> InspectorView::develop(ImageItem photo, bool apply)
{
    const QPointer<InspectorView> self(this);
    const QPointer<LibraryStore> store = m_store;
    if (store)
        co_await store->setEditRender(photo, apply);
    if (!self)
        co_return;
    self->m_developing = false;
    // When another page is up, nothing is redrawn: returning to a photo refreshes the section
    // anyway.
    if (self->m_page == Page::photo && self->m_item)
        self->refreshLightroom();
}

void InspectorView::refreshAssessment()
{
    const ImageItem &item = *m_item;
    QList<InfoRowsView::Row> rows;
    rows.append(InfoRowsView::pair(QStringLiteral("Rating"), InspectorTexts::ratingText(item)));
    // A negative value means the photo has no relevance rating; 0 is a rating and is shown.
    if (item.vlmRating >= 0) {
        rows.append(InfoRowsView::pair(QStringLiteral("Subject relevance"), item.aiStarsText()));
        if (const auto note = InspectorTexts::conflictNote(item))
            rows.append(InfoRowsView::note(*note, true, false, true));
    }
    if (item.vlmReason && !item.vlmReason->isEmpty())
        rows.append(InfoRowsView::note(ElidedText::bounded(*item.vlmReason), false, true, false, QStringLiteral("quote.bubble")));
    if (const QStringList labels = item.issueLabels(); !labels.isEmpty())
        rows.append(InfoRowsView::pair(QStringLiteral("Flags"), ElidedText::bounded(labels.join(QStringLiteral(", ")))));
    if (!item.reasons.isEmpty())
        rows.append(InfoRowsView::pair(QStringLiteral("Reasons"), ElidedText::bounded(InspectorTexts::reasonsText(item))));
    const std::pair<QString, double> scores[] = {{QStringLiteral("Sharpness"), item.sharpness},
                                                 {QStringLiteral("Exposure"), item.exposure},
                                                 {QStringLiteral("Noise"), item.noise},
                                                 {QStringLiteral("Motion"), item.motionBlur},
                                                 {QStringLiteral("Aesthetic"), item.aesthetic}};
    // The bar and its number may differ on purpose: a value of 1.234 fills the bar to 1 but is
    // written as "1.23".
    for (const auto &[label, value] : scores)
        rows.append(InfoRowsView::score(label, InspectorTexts::clampedScore(value), InspectorTexts::scoreText(value)));
    if (const auto burst = InspectorTexts::burstText(item))
        rows.append(InfoRowsView::pair(QStringLiteral("Burst"), *burst));
    m_assessmentRows->setRows(rows);
}

// Prepares three lists in the same order, tooltips, looks and URLs, so that one row number fits
// them and m_siblings alike. paintSibling() and the loaded signal rely on this.
void InspectorView::refreshSiblings()
{
    const std::optional<GroupKind> kind = m_store && !m_siblings.isEmpty() ? m_store->siblingKind(*m_item) : std::nullopt;
    m_siblingsSection->setVisible(!m_siblings.isEmpty());
    const QUrl base = m_store ? m_store->engineBaseURL() : QUrl();
    m_siblingURLs.clear();
    // The shown photo's own preview is kept too: the next frame of its burst shows it as a sibling.
    QSet<QUrl> wanted{previewOf(base, *m_item).url};
    if (m_siblings.isEmpty()) {
        if (!m_siblingTips.isEmpty()) {
            m_siblingTips.clear();
            // Only when cells were there before, so stepping through photos without siblings
            // leaves the grid alone.
            m_siblingsGrid->setCells({});
        }
        m_previews->keepOnly({});
        return;
    }
    const QString title = InspectorTexts::siblingsTitle(kind).toUpper();
    if (m_siblingsTitle->text() != title)
        m_siblingsTitle->setText(title);
    // Siblings may also be identical or similar photos outside a burst; the button is for photos
    // in a cluster of two or more, and works only when the cluster has an id.
    m_openGroupButton->setVisible(m_item->clusterSize >= 2);
    m_openGroupButton->setEnabled(!m_item->clusterId.isEmpty());
    QStringList tips;
    QStringList looks;
    m_siblingURLs.reserve(m_siblings.size());
    for (const ImageItem &sibling : std::as_const(m_siblings)) {
        tips << ElidedText::bounded(QFileInfo(sibling.path).fileName(), 200)
                    + (sibling.representative ? QStringLiteral(" · keeper") : QString());
        // Refers into the cache, which the next call of previewOf() may empty, so it is read
        // within this pass only.
        const Preview &preview = previewOf(base, sibling);
        m_siblingURLs.append(preview.url);
        wanted.insert(preview.url);
        // What the cell paints: the preview and whether it is the keeper.
        looks << preview.text + (sibling.representative ? u'+' : u'-');
    }
    m_previews->keepOnly(wanted);
    requestSiblingPreviews();
    // Finished cells go with the previews they were drawn from. The two placeholder pictures
    // belong to no photo and are kept for the next one.
    for (auto it = m_siblingPictures.begin(); it != m_siblingPictures.end();)
        it = wanted.contains(it.key()) || it.key().scheme() == u"placeholder" ? std::next(it) : m_siblingPictures.erase(it);
    m_siblingTips = tips;
    // The looks matter when names stay the same: a sibling that becomes the keeper or gets a new
    // preview URL has its cell painted again.
    m_siblingsGrid->setCells(tips, looks);
}

// Remembers the URL and its text per photo, so that refreshing a burst does not build them again
// for every frame. An entry is renewed when the version, path or cache path differs from the
// record.
const InspectorView::Preview &InspectorView::previewOf(const QUrl &base, const ImageItem &photo)
{
    // Another engine address makes every stored URL wrong. The size limit simply starts over: with
    // 512 entries held, the next call empties the cache, so references from earlier calls must not
    // be kept.
    if (base != m_previewBase || m_previewsByPhoto.size() >= 512) {
        m_previewBase = base;
        m_previewsByPhoto.clear();
    }
    // Without a cache version the user's rotation takes its place, so turning the photo from 0 to
    // 90 still renews the entry.
    const qint64 version = photo.cacheVersion.value_or(photo.userRotation);
    Preview &known = m_previewsByPhoto[photo.id];
    if (known.url.isEmpty() || known.version != version || known.path != photo.path || known.cachePath != photo.cachePath) {
        known.version = version;
        known.path = photo.path;
        known.cachePath = photo.cachePath;
        known.url = CullTexts::previewURL(base, photo);
        known.text = known.url.toString();
    }
    return known;
}

// Called when the photo comes to rest and again by each later refresh, as the siblings may have
// changed since.
void InspectorView::requestSiblingPreviews()
{
    // Asked for once the focus rests on the photo; until then the cells show their placeholder.
    if (!m_rested || !m_store)
        return;
    const qreal dpr = devicePixelRatioF();
    // Rounded up, so the picture is never smaller than its cell: at a ratio of 1.3, 72 * 1.3 =
    // 93.6 becomes 94.
    const QSize pixels(int(std::ceil(siblingSize * dpr)), int(std::ceil(siblingSize * dpr)));
    for (const QUrl &url : std::as_const(m_siblingURLs))
        m_previews->request(url, pixels);
}

void InspectorView::paintSibling(QPainter &painter, const QRect &cell, int row)
{
    // Both lists are checked, because m_siblings is replaced before the URLs are rebuilt and a row
    // must exist in each.
    if (row < 0 || row >= m_siblings.size() || row >= m_siblingURLs.size())
        return;
    const ImageItem &sibling = m_siblings.at(row);
    const QUrl &url = m_siblingURLs.at(row);
    const qreal dpr = devicePixelRatioF();
    // The cell (picture or placeholder, and its outline) is drawn once per look and then copied:
    // the column repaints it whenever a section above it changes height.
    const QImage image = m_previews->image(url);
    const QColor placeholder = palette().color(QPalette::PlaceholderText);
    // One number for all that affects the drawing apart from its size: the image's cache key, the
    // keeper mark in bit 62 and the placeholder colour. A change of palette therefore redraws the
    // cell too.
    const qint64 look = (image.isNull() ? 0 : image.cacheKey()) ^ (qint64(sibling.representative) << 62)
                        ^ qint64(placeholder.rgba());
    // Cells without their preview look alike: one picture each for a keeper and for the others.
    const QUrl keptFor = image.isNull() ? QUrl(sibling.representative ? QStringLiteral("placeholder:keeper")
                                                                      : QStringLiteral("placeholder:other"))
                                        : url;
    SiblingPicture &kept = m_siblingPictures[keptFor];
    const QSize pixels = (QSizeF(cell.size()) * dpr).toSize();
    // The size is compared as well: on a move from a ratio of 1 to 2 a cell of 72 needs 144
    // pixels, and the stored picture is drawn anew.
    if (kept.source != look || kept.picture.size() != pixels)
        kept = {look, m_siblingCells.picture(image, sibling.representative, pixels, dpr, placeholder)};
    painter.drawImage(QRectF(cell), kept.picture);
}

// Gives the texts of the photo page in column order, without those of hidden widgets; on the other
// pages the list is empty.
QStringList InspectorView::shownTexts() const
{
    QStringList texts;
    if (m_page == Page::photo)
        collectTexts(m_column->layout(), texts);
    return texts;
}

// Gives the titles in capitals, as sectionTitle() sets them. The header and the banner have none
// and are left out of the loop.
QStringList InspectorView::sectionTitles() const
{
    QStringList titles;
    if (m_page != Page::photo)
        return titles;
    for (QWidget *part : {m_descriptionSection, m_peopleSection, m_sourceSection, m_exifSection, m_lightroomSection,
                          m_assessmentSection, m_siblingsSection}) {
        if (part->isHidden())
            continue;
        for (QLabel *label : part->findChildren<QLabel *>(QStringLiteral("sectionTitle"), Qt::FindDirectChildrenOnly)) {
            // A rebuilt section may still own its former title, hidden and waiting for deletion,
            // so the first title that is not hidden is the current one.
            if (!label->isHidden()) {
                titles << label->text();
                break;
            }
        }
    }
    return titles;
}

#include "moc_InspectorView.cpp"
