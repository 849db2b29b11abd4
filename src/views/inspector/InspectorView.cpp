#include "views/inspector/InspectorView.h"

#include "engine/EngineClient.h"
#include "engine/models/Job.h"
#include "engine/models/LightroomInfo.h"
#include "engine/models/Person.h"
#include "store/LibraryStore.h"
#include "views/browse/AsyncImage.h"
#include "views/browse/CullTexts.h"
#include "views/common/EmptyStateView.h"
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

constexpr int siblingSize = 72;
constexpr int personFace = 52;
constexpr int personCellWidth = 56;

QLabel *secondaryLabel(const QString &text, TextStyle::Font font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    TextStyle::apply(label, font);
    TextStyle::makeSecondary(label);
    return label;
}

QLabel *wrappingLabel(const QString &text, TextStyle::Font font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    TextStyle::apply(label, font);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QLabel *badgeLabel(const QString &text, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("badge"));
    TextStyle::apply(label, TextStyle::Font::caption, true);
    label->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: 4px; padding: 1px 6px; }")
                             .arg(SystemColor::withOpacity(color, 0.9).name(QColor::HexArgb)));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

QPushButton *smallButton(const QString &text, const QString &symbol, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    if (!symbol.isEmpty())
        button->setIcon(SystemSymbol::icon(symbol));
    TextStyle::apply(button, TextStyle::Font::caption);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// A label on the left, its value on the right (wrapping, right-aligned).
QWidget *infoRow(const QString &label, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("infoRow"));
    auto *box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    auto *name = secondaryLabel(label, TextStyle::Font::callout, row);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    box->addWidget(name, 0, Qt::AlignTop);
    auto *text = wrappingLabel(value, TextStyle::Font::callout, row);
    text->setAlignment(Qt::AlignRight | Qt::AlignTop);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->addWidget(text, 1);
    return row;
}

// Takes out what the last refresh put into the box; kept widgets are handed back by the caller.
void clearBox(QLayout *box)
{
    while (QLayoutItem *item = box->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clearBox(inner);
        }
        delete item;
    }
}

void collectTexts(const QLayout *layout, QStringList &texts)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QLayout *inner = item->layout()) {
            collectTexts(inner, texts);
            continue;
        }
        QWidget *widget = item->widget();
        if (!widget || widget->isHidden())
            continue;
        if (auto *elided = qobject_cast<FileNameLabel *>(widget))
            texts << elided->fullText();
        else if (auto *label = qobject_cast<QLabel *>(widget); label && !label->text().isEmpty())
            texts << label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget); button && !button->text().isEmpty())
            texts << button->text();
        if (widget->layout())
            collectTexts(widget->layout(), texts);
    }
}

} // namespace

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
    m_photoPage->setWidget(m_column);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(16);
    m_header = section(QStringLiteral("header"));
    m_banner = section(QStringLiteral("aiRejectedBanner"));
    m_descriptionSection = section(QStringLiteral("description"));
    m_peopleSection = section(QStringLiteral("people"));
    m_sourceSection = section(QStringLiteral("sourceFile"));
    m_exifSection = section(QStringLiteral("exif"));
    m_lightroomSection = section(QStringLiteral("lightroom"));
    m_assessmentSection = section(QStringLiteral("assessment"));
    m_siblingsSection = section(QStringLiteral("siblings"));
    for (QWidget *part : {m_header, m_banner, m_descriptionSection, m_peopleSection, m_sourceSection, m_exifSection,
                          m_lightroomSection, m_assessmentSection, m_siblingsSection})
        column->addWidget(part);
    column->addStretch(1);

    m_banner->setStyleSheet(QStringLiteral("#aiRejectedBanner { background: %1; border-radius: 8px; }")
                                .arg(SystemColor::withOpacity(SystemColor::red(), 0.12).name(QColor::HexArgb)));
    m_banner->setAttribute(Qt::WA_StyledBackground);
    m_banner->layout()->setContentsMargins(10, 10, 10, 10);

    m_exifBody = new QWidget(m_exifSection);
    m_siblingsGrid = new InspectorGrid(QSize(siblingSize, siblingSize), 8,
                                       [this](QPainter &p, const QRect &cell, int row) { paintSibling(p, cell, row); },
                                       m_siblingsSection);
    m_siblingsGrid->setObjectName(QStringLiteral("siblingsGrid"));
    connect(m_siblingsGrid, &InspectorGrid::cellDoubleClicked, this, [this](int row) {
        if (row >= 0 && row < m_siblings.size() && m_actions.onOpen)
            m_actions.onOpen(m_siblings.at(row));
    });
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
    connect(m_previews, &AsyncImage::loaded, m_siblingsGrid->viewport(), qOverload<>(&QWidget::update));

    if (store) {
        if (store->activeJob())
            m_activeJobID = store->activeJob()->id;
        connect(store, &LibraryStore::activeJobChanged, this, &InspectorView::activeJobDidChange);
    }
    showPage(Page::empty);
}

InspectorView::~InspectorView() = default;

QWidget *InspectorView::section(const QString &name)
{
    auto *part = new QWidget(m_column);
    part->setObjectName(name);
    auto *box = new QVBoxLayout(part);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    return part;
}

QVBoxLayout *InspectorView::sectionBody(QWidget *part, const QString &title)
{
    auto *box = static_cast<QVBoxLayout *>(part->layout());
    clearBox(box);
    if (!title.isEmpty()) {
        auto *label = secondaryLabel(title.toUpper(), TextStyle::Font::caption2, part);
        label->setObjectName(QStringLiteral("sectionTitle"));
        TextStyle::apply(label, TextStyle::Font::caption2, true);
        box->addWidget(label);
    }
    return box;
}

void InspectorView::showPage(Page page)
{
    m_page = page;
    m_pages->setCurrentWidget(page == Page::photo ? static_cast<QWidget *>(m_photoPage)
                              : page == Page::batch ? static_cast<QWidget *>(m_batch)
                                                    : m_emptyPage);
}

void InspectorView::setInputs(const std::optional<ImageItem> &item, const QList<ImageItem> &selectedItems)
{
    if (selectedItems.size() >= 2) {
        m_batch->setItems(selectedItems);
        if (m_page != Page::batch) {
            m_batch->setConfirmTrash(false);
            showPage(Page::batch);
        }
        m_item = item;
        return;
    }
    if (!item) {
        m_item.reset();
        showPage(Page::empty);
        m_previews->keepOnly({});
        return;
    }
    const bool appeared = m_page != Page::photo || !m_item || m_item->id != item->id;
    // The window hands the inputs over after every change of its list; the same photo with the
    // same frames around it needs no new sections.
    if (!appeared && *m_item == *item && m_store && m_store->siblings(*item) == m_siblings)
        return;
    m_item = item;
    showPage(Page::photo);
    if (appeared)
        photoDidAppear();
    refreshPhoto();
}

void InspectorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The path is cut into lines that fit the column.
    if (m_page == Page::photo && m_item && event->size().width() != event->oldSize().width())
        refreshSource();
}

void InspectorView::photoDidAppear()
{
    ++m_generation;
    m_editingEXIF = false;
    m_editsOn = m_item->editsApplied.value_or(false);
    if (m_checkedPath != m_item->path) {
        // Asked once per photo, off the UI thread: a slow or gone network mount must not stall it.
        m_checkedPath = m_item->path;
        m_fileExists.reset();
        checkFile(m_item->path, m_generation);
    }
    load(m_item->id);
}

QCoro::Task<> InspectorView::checkFile(QString path, quint64 generation)
{
    const QPointer<InspectorView> self(this);
    auto test = [path] { return QFileInfo(path).isFile(); };
    QFuture<bool> checking = QtConcurrent::run(test);
    const bool exists = co_await checking;
    if (!self || !self->m_item || self->m_item->path != path || self->m_checkedPath != path)
        co_return;
    Q_UNUSED(generation);
    self->m_fileExists = exists;
    self->refreshSource();
}

QCoro::Task<> InspectorView::load(qint64 id)
{
    const QPointer<InspectorView> self(this);
    const quint64 generation = m_generation;
    if (!m_store)
        co_return;
    // Readings from the engine of a library left meanwhile are of another photo.
    const LibraryStore::LibraryTicket ticket = m_store->libraryTicket();
    const EngineClient client(m_store->engineBaseURL());
    // The three reads run at once; their results are shown together.
    QCoro::Task<QString> descriptionRead = client.imageDescription(id);
    QCoro::Task<LightroomInfo> lightroomRead = client.lightroomInfo(id);
    QCoro::Task<QList<Person>> peopleRead = client.imagePeople(id);
    QString description;
    LightroomInfo lightroom;
    QList<Person> people;
    try {
        description = co_await std::move(descriptionRead);
    } catch (const std::exception &) {
        description.clear();
    }
    try {
        lightroom = co_await std::move(lightroomRead);
    } catch (const std::exception &) {
        lightroom = LightroomInfo{};
    }
    try {
        people = co_await std::move(peopleRead);
    } catch (const std::exception &) {
        people.clear();
    }
    if (!self || ticket.superseded())
        co_return;
    // Readings for a photo that is no longer shown are dropped.
    if (self->m_generation == generation && self->m_page == Page::photo && self->m_item && self->m_item->id == id) {
        self->m_description = description;
        self->m_lightroom = lightroom;
        self->m_people = people;
        self->refreshDescription();
        self->refreshPeople();
        self->refreshLightroom();
    }
    emit self->loadFinished(id);
}

void InspectorView::activeJobDidChange()
{
    const std::optional<qint64> now = m_store && m_store->activeJob() ? std::optional<qint64>(m_store->activeJob()->id)
                                                                       : std::nullopt;
    const bool ended = m_activeJobID && !now;
    m_activeJobID = now;
    // A followed job ended (a caption or face pass, say): what the engine knows may have changed.
    if (ended && m_page == Page::photo && m_item)
        load(m_item->id);
}

void InspectorView::setEditingEXIF(bool value)
{
    if (m_editingEXIF == value)
        return;
    m_editingEXIF = value;
    if (m_page == Page::photo)
        refreshExif();
}

void InspectorView::refreshPhoto()
{
    if (!m_item)
        return;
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

void InspectorView::refreshHeader()
{
    QVBoxLayout *box = sectionBody(m_header, QString());
    box->setSpacing(2);
    auto *name = new FileNameLabel(Qt::ElideMiddle, m_header);
    name->setObjectName(QStringLiteral("fileName"));
    TextStyle::apply(name, TextStyle::Font::headline);
    name->setFullText(QFileInfo(m_item->path).fileName());
    box->addWidget(name);
    if (const auto badge = InspectorTexts::headerBadge(*m_item))
        box->addWidget(badgeLabel(badge->text, badge->color, m_header), 0, Qt::AlignLeft);
}

void InspectorView::refreshBanner()
{
    QVBoxLayout *box = sectionBody(m_banner, QString());
    m_keepButton = nullptr;
    const bool shown = InspectorTexts::showsRejectedBanner(*m_item);
    m_banner->setVisible(shown);
    if (!shown)
        return;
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
    const qint64 id = m_item->id;
    connect(m_keepButton, &QPushButton::clicked, this, [this, id] { keep(id); });
    top->addWidget(m_keepButton);
    box->addLayout(top);
    if (const QString reasons = m_item->readableRejectReasons(); !reasons.isEmpty()) {
        auto *label = wrappingLabel(reasons, TextStyle::Font::callout, m_banner);
        TextStyle::makeSecondary(label);
        box->addWidget(label);
    }
    if (m_item->vlmReason && !m_item->vlmReason->isEmpty()) {
        auto *label = wrappingLabel(*m_item->vlmReason, TextStyle::Font::callout, m_banner);
        QFont italic = label->font();
        italic.setItalic(true);
        label->setFont(italic);
        TextStyle::makeSecondary(label);
        box->addWidget(label);
    }
}

QCoro::Task<> InspectorView::keep(qint64 id)
{
    // Not tied to the view: the decision is the store's and runs to its end.
    const QPointer<LibraryStore> store = m_store;
    if (!store)
        co_return;
    const QString decision = QStringLiteral("keep");
    const int stars = 0;
    co_await store->setDecision(id, decision, stars);
}

void InspectorView::refreshDescription()
{
    QVBoxLayout *box = sectionBody(m_descriptionSection, QStringLiteral("Description"));
    QLabel *text;
    if (!m_description.isEmpty()) {
        text = wrappingLabel(m_description, TextStyle::Font::callout, m_descriptionSection);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    } else {
        text = wrappingLabel(QStringLiteral("No AI description yet. Run the AI analysis (or right-click a collection → Run "
                                            "AI) to caption this photo."),
                             TextStyle::Font::callout, m_descriptionSection);
        TextStyle::makeSecondary(text);
    }
    text->setObjectName(QStringLiteral("descriptionText"));
    box->addWidget(text);
}

void InspectorView::refreshPeople()
{
    auto *box = static_cast<QVBoxLayout *>(m_peopleSection->layout());
    box->removeWidget(m_peopleGrid);
    sectionBody(m_peopleSection, QStringLiteral("People"));
    m_peopleSection->setVisible(!m_people.isEmpty());
    QStringList tips;
    QSet<qint64> shown;
    for (const Person &person : std::as_const(m_people)) {
        tips << InspectorTexts::personTooltip(person);
        shown.insert(person.id);
    }
    m_faces->keepOnly(shown);
    m_peopleGrid->setCells(tips);
    box->addWidget(m_peopleGrid);
}

void InspectorView::paintPerson(QPainter &painter, const QRect &cell, int row)
{
    if (row < 0 || row >= m_people.size())
        return;
    const Person &person = m_people.at(row);
    const QRect face(cell.left() + (cell.width() - personFace) / 2, cell.top(), personFace, personFace);
    m_faces->request(person.id, person);
    FaceThumbnail::paint(painter, QRectF(face), person, m_faces->image(person.id));
    QFont font = TextStyle::font(TextStyle::Font::caption2);
    painter.setFont(font);
    const QColor text = palette().color(person.name.isEmpty() ? QPalette::PlaceholderText : QPalette::WindowText);
    painter.setPen(text);
    const QRect line(cell.left(), face.bottom() + 4, cell.width(), cell.bottom() - face.bottom() - 3);
    const QString name = QFontMetrics(font).elidedText(InspectorTexts::personName(person), Qt::ElideRight, personCellWidth);
    painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop, name);
}

void InspectorView::refreshSource()
{
    QVBoxLayout *box = sectionBody(m_sourceSection, QStringLiteral("Source file"));
    auto *path = wrappingLabel(QString(), TextStyle::Font::caption, m_sourceSection);
    path->setObjectName(QStringLiteral("sourcePath"));
    TextStyle::makeSecondary(path);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A path has no blanks to wrap at: it is cut into lines that fit, at most four, the middle
    // left out when it is longer.
    const QFontMetrics metrics(path->font());
    const int width = std::max(120, m_photoPage->viewport()->width() - 24);
    QString text = m_item->path;
    if (metrics.horizontalAdvance(text) > width * 4)
        text = metrics.elidedText(text, Qt::ElideMiddle, width * 4 - metrics.averageCharWidth() * 6);
    QStringList lines;
    QString line;
    for (const QChar c : std::as_const(text)) {
        if (!line.isEmpty() && metrics.horizontalAdvance(line + c) > width) {
            lines << line;
            line.clear();
        }
        line += c;
    }
    if (!line.isEmpty())
        lines << line;
    path->setText(lines.join(u'\n'));
    path->setToolTip(m_item->path);
    box->addWidget(path);
    const bool missing = m_fileExists == false;
    if (missing) {
        auto *row = new QHBoxLayout;
        row->setSpacing(4);
        auto *symbol = new QLabel(m_sourceSection);
        symbol->setPixmap(SystemSymbol::pixmap(QStringLiteral("exclamationmark.triangle"), 11, SystemColor::orange(),
                                               devicePixelRatioF()));
        row->addWidget(symbol);
        auto *label = new QLabel(QStringLiteral("Not on disk"), m_sourceSection);
        label->setObjectName(QStringLiteral("notOnDisk"));
        TextStyle::apply(label, TextStyle::Font::caption2);
        QPalette orange = label->palette();
        orange.setColor(QPalette::WindowText, SystemColor::orange());
        label->setPalette(orange);
        row->addWidget(label);
        row->addStretch(1);
        box->addLayout(row);
    }
    m_revealButton = smallButton(QStringLiteral("Show in File Manager"), QStringLiteral("folder"), m_sourceSection);
    m_revealButton->setObjectName(QStringLiteral("revealFile"));
    m_revealButton->setEnabled(m_fileExists == true);
    const QString file = m_item->path;
    connect(m_revealButton, &QPushButton::clicked, this, [file] { FileReveal::show(file); });
    box->addWidget(m_revealButton, 0, Qt::AlignLeft);
}

void InspectorView::refreshExif()
{
    auto *box = static_cast<QVBoxLayout *>(m_exifSection->layout());
    box->removeWidget(m_exifBody);
    clearBox(box);
    auto *titleRow = new QHBoxLayout;
    auto *title = secondaryLabel(QStringLiteral("EXIF"), TextStyle::Font::caption2, m_exifSection);
    title->setObjectName(QStringLiteral("sectionTitle"));
    TextStyle::apply(title, TextStyle::Font::caption2, true);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    m_editButton = nullptr;
    if (!m_editingEXIF) {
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
    }
    box->addLayout(titleRow);
    box->addWidget(m_exifBody);

    QLayout *body = m_exifBody->layout();
    if (!body) {
        body = new QVBoxLayout(m_exifBody);
        body->setContentsMargins(0, 0, 0, 0);
        body->setSpacing(6);
    }
    if (m_editingEXIF) {
        if (m_exifEditor && m_exifEditor->item().id == m_item->id)
            return; // typing goes on; the photo's new record shows when editing ends
        if (m_exifEditor)
            body->removeWidget(m_exifEditor);
        clearBox(body);
        if (m_exifEditor)
            m_exifEditor->deleteLater();
        m_exifEditor = new EXIFEditor(*m_item, m_store, m_exifBody);
        connect(m_exifEditor, &EXIFEditor::done, this, [this] { setEditingEXIF(false); });
        body->addWidget(m_exifEditor);
        return;
    }
    clearBox(body); // the editor goes with it
    const QList<std::pair<QString, QString>> rows = m_item->exifRows();
    if (rows.isEmpty()) {
        auto *none = wrappingLabel(QStringLiteral("No EXIF recorded. Click Edit to add it."), TextStyle::Font::callout, m_exifBody);
        TextStyle::makeSecondary(none);
        body->addWidget(none);
    }
    for (const auto &[label, value] : rows)
        body->addWidget(infoRow(label, value, m_exifBody));
}

void InspectorView::refreshLightroom()
{
    QVBoxLayout *box = sectionBody(m_lightroomSection, QStringLiteral("Lightroom edits"));
    m_lightroomSection->setVisible(m_lightroom.present);
    m_editsSwitch = nullptr;
    if (!m_lightroom.present)
        return;
    if (InspectorTexts::isRawPath(m_item->path)) {
        m_editsSwitch = new QCheckBox(QStringLiteral("Show edited preview"), m_lightroomSection);
        m_editsSwitch->setObjectName(QStringLiteral("showEditedPreview"));
        m_editsSwitch->setLayoutDirection(Qt::RightToLeft);
        TextStyle::apply(m_editsSwitch, TextStyle::Font::callout);
        {
            const QSignalBlocker quiet(m_editsSwitch);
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
        box->addWidget(infoRow(QStringLiteral("Rating"), *stars, m_lightroomSection));
    if (m_lightroom.label && !m_lightroom.label->isEmpty()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(secondaryLabel(QStringLiteral("Label"), TextStyle::Font::callout, m_lightroomSection));
        row->addStretch(1);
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
        auto *text = new QLabel(*m_lightroom.label, m_lightroomSection);
        TextStyle::apply(text, TextStyle::Font::callout);
        row->addWidget(text);
        box->addLayout(row);
    }
    for (const LightroomAdjustment &adjustment : m_lightroom.adjustments.value_or(QList<LightroomAdjustment>()))
        box->addWidget(infoRow(adjustment.label, adjustment.value, m_lightroomSection));
    if (InspectorTexts::showsSidecarNote(m_lightroom)) {
        auto *note = wrappingLabel(QStringLiteral("Has a Lightroom sidecar (no develop changes recorded)."),
                                   TextStyle::Font::caption, m_lightroomSection);
        TextStyle::makeSecondary(note);
        box->addWidget(note);
    }
}

void InspectorView::editsSwitchDidToggle(bool on)
{
    m_editsOn = on;
    if (!m_item || on == m_item->editsApplied.value_or(false))
        return;
    m_developing = true;
    refreshLightroom();
    develop(*m_item, on);
}

QCoro::Task<> InspectorView::develop(ImageItem photo, bool apply)
{
    const QPointer<InspectorView> self(this);
    const QPointer<LibraryStore> store = m_store;
    if (store)
        co_await store->setEditRender(photo, apply);
    if (!self)
        co_return;
    self->m_developing = false;
    if (self->m_page == Page::photo && self->m_item)
        self->refreshLightroom();
}

void InspectorView::refreshAssessment()
{
    QVBoxLayout *box = sectionBody(m_assessmentSection, QStringLiteral("AI assessment"));
    const ImageItem &item = *m_item;
    box->addWidget(infoRow(QStringLiteral("Rating"), InspectorTexts::ratingText(item), m_assessmentSection));
    if (item.vlmRating >= 0) {
        box->addWidget(infoRow(QStringLiteral("Subject relevance"), item.aiStarsText(), m_assessmentSection));
        if (const auto note = InspectorTexts::conflictNote(item)) {
            auto *label = wrappingLabel(*note, TextStyle::Font::caption, m_assessmentSection);
            label->setObjectName(QStringLiteral("conflictNote"));
            TextStyle::makeSecondary(label);
            box->addWidget(label);
        }
    }
    if (item.vlmReason && !item.vlmReason->isEmpty()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *symbol = new QLabel(m_assessmentSection);
        symbol->setPixmap(SystemSymbol::pixmap(QStringLiteral("quote.bubble"), 11,
                                               palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
        row->addWidget(symbol, 0, Qt::AlignTop);
        auto *reason = wrappingLabel(*item.vlmReason, TextStyle::Font::callout, m_assessmentSection);
        QFont italic = reason->font();
        italic.setItalic(true);
        reason->setFont(italic);
        row->addWidget(reason, 1);
        box->addLayout(row);
    }
    if (const QStringList labels = item.issueLabels(); !labels.isEmpty())
        box->addWidget(infoRow(QStringLiteral("Flags"), labels.join(QStringLiteral(", ")), m_assessmentSection));
    if (!item.reasons.isEmpty())
        box->addWidget(infoRow(QStringLiteral("Reasons"), InspectorTexts::reasonsText(item), m_assessmentSection));
    const std::pair<QString, double> scores[] = {{QStringLiteral("Sharpness"), item.sharpness},
                                                 {QStringLiteral("Exposure"), item.exposure},
                                                 {QStringLiteral("Noise"), item.noise},
                                                 {QStringLiteral("Motion"), item.motionBlur},
                                                 {QStringLiteral("Aesthetic"), item.aesthetic}};
    for (const auto &[label, value] : scores) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *name = secondaryLabel(label, TextStyle::Font::callout, m_assessmentSection);
        name->setMinimumWidth(70);
        row->addWidget(name);
        auto *bar = new QProgressBar(m_assessmentSection);
        bar->setObjectName(QStringLiteral("score") + label);
        bar->setRange(0, 1000);
        bar->setValue(int(std::lround(InspectorTexts::clampedScore(value) * 1000)));
        bar->setTextVisible(false);
        bar->setMaximumHeight(8);
        row->addWidget(bar, 1);
        auto *number = secondaryLabel(InspectorTexts::scoreText(value), TextStyle::Font::caption, m_assessmentSection);
        QFont digits = number->font();
        digits.setStyleHint(QFont::Monospace);
        digits.setFamily(QStringLiteral("monospace"));
        number->setFont(digits);
        row->addWidget(number);
        box->addLayout(row);
    }
    if (const auto burst = InspectorTexts::burstText(item))
        box->addWidget(infoRow(QStringLiteral("Burst"), *burst, m_assessmentSection));
}

void InspectorView::refreshSiblings()
{
    auto *box = static_cast<QVBoxLayout *>(m_siblingsSection->layout());
    box->removeWidget(m_siblingsGrid);
    const std::optional<GroupKind> kind = m_store && !m_siblings.isEmpty() ? m_store->siblingKind(*m_item) : std::nullopt;
    sectionBody(m_siblingsSection, InspectorTexts::siblingsTitle(kind));
    m_siblingsSection->setVisible(!m_siblings.isEmpty());
    m_openGroupButton = nullptr;
    if (m_siblings.isEmpty()) {
        m_siblingsGrid->setCells({});
        box->addWidget(m_siblingsGrid);
        m_previews->keepOnly({});
        return;
    }
    if (m_item->clusterSize >= 2) {
        m_openGroupButton = smallButton(QStringLiteral("Open as group"), QStringLiteral("square.stack.3d.up"), m_siblingsSection);
        m_openGroupButton->setObjectName(QStringLiteral("openAsGroup"));
        m_openGroupButton->setEnabled(!m_item->clusterId.isEmpty());
        m_openGroupButton->setToolTip(QStringLiteral("Open this burst as a group to compare and cull every frame"));
        const QString group = m_item->clusterId;
        connect(m_openGroupButton, &QPushButton::clicked, this, [this, group] {
            if (m_actions.onOpenGroup)
                m_actions.onOpenGroup(group);
        });
        box->addWidget(m_openGroupButton, 0, Qt::AlignLeft);
    }
    QStringList tips;
    QSet<QUrl> wanted;
    const QUrl base = m_store ? m_store->engineBaseURL() : QUrl();
    for (const ImageItem &sibling : std::as_const(m_siblings)) {
        tips << QFileInfo(sibling.path).fileName() + (sibling.representative ? QStringLiteral(" · keeper") : QString());
        wanted.insert(CullTexts::previewURL(base, sibling));
    }
    m_previews->keepOnly(wanted);
    m_siblingsGrid->setCells(tips);
    box->addWidget(m_siblingsGrid);
    auto *hint = secondaryLabel(QStringLiteral("Double-click to open."), TextStyle::Font::caption2, m_siblingsSection);
    box->addWidget(hint);
}

void InspectorView::paintSibling(QPainter &painter, const QRect &cell, int row)
{
    if (row < 0 || row >= m_siblings.size() || !m_store)
        return;
    const ImageItem &sibling = m_siblings.at(row);
    const QUrl url = CullTexts::previewURL(m_store->engineBaseURL(), sibling);
    const qreal dpr = devicePixelRatioF();
    m_previews->request(url, QSize(int(std::ceil(cell.width() * dpr)), int(std::ceil(cell.height() * dpr))));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(cell).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const QImage image = m_previews->image(url);
    if (image.isNull()) {
        painter.fillPath(shape, QColor(128, 128, 128, 38));
    } else {
        painter.save();
        painter.setClipPath(shape);
        const QSizeF size = QSizeF(image.size()).scaled(QSizeF(cell.size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target(QRectF(cell).center() - QPointF(size.width() / 2, size.height() / 2), size);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
        painter.restore();
    }
    QColor edge = sibling.representative ? SystemColor::green() : palette().color(QPalette::PlaceholderText);
    if (!sibling.representative)
        edge.setAlphaF(0.3f);
    painter.setPen(QPen(edge, sibling.representative ? 2 : 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

QStringList InspectorView::shownTexts() const
{
    QStringList texts;
    if (m_page == Page::photo)
        collectTexts(m_column->layout(), texts);
    return texts;
}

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
            if (!label->isHidden()) {
                titles << label->text();
                break;
            }
        }
    }
    return titles;
}

#include "moc_InspectorView.cpp"
