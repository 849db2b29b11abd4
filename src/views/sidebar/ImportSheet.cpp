/*
 * Builds a fixed-width dialog whose switches and theme field edit values in the store's defaults,
 * which hold the choices. A widget's change is written to the defaults, and Defaults::changed
 * leads to settingChanged(), which updates the widgets; comparisons on both paths keep the two
 * from triggering each other endlessly. refresh() then derives the visible rows, the texts and the
 * height. Showing the sheet starts a request for the folder's sidecar count, and a count of at
 * least one reveals the Lightroom row. confirmImport() reads the choices from the defaults and
 * passes them to the callback.
 */
#include "views/sidebar/ImportSheet.h"

#include "core/Defaults.h"
#include "engine/EngineClient.h"
#include "store/LibraryStore.h"
#include "views/common/ElidedText.h"
#include "views/common/ImportOptions.h"
#include "views/common/SystemColor.h"
#include "views/common/SystemSymbol.h"
#include "views/common/TextStyle.h"
#include "views/sidebar/SymbolTile.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int sheetWidth = 480;

// An option row: a click anywhere on it toggles its switch (rows without one ignore clicks).
class OptionRow : public QWidget {
public:
    explicit OptionRow(QWidget *parent) : QWidget(parent) {}
    // Set by optionsList() after the row is built. The layout makes the check box a child of the
    // row, so the pointer lasts as long as the row.
    QCheckBox *toggle = nullptr;

protected:
    // Accepting the press makes Qt send the matching release here; an ignored press goes on to the
    // parent. A click the check box handles itself does not reach the row, so it is not toggled
    // twice.
    void mousePressEvent(QMouseEvent *event) override { event->setAccepted(toggle != nullptr); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Releasing outside the row calls the click off, as with a button.
        if (toggle && rect().contains(event->position().toPoint()))
            toggle->toggle();
    }
};

QFrame *divider(QWidget *parent, int inset)
{
    auto *holder = new QFrame(parent);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(inset, 0, 0, 0);
    auto *line = new QFrame(holder);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    row->addWidget(line);
    return holder;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    TextStyle::apply(label, TextStyle::Font::caption);
    TextStyle::makeSecondary(label);
    // Wrapping makes the label's height depend on its width, which is why refresh() asks the
    // layout for a height at a given width.
    label->setWordWrap(true);
    return label;
}

QLabel *rowTitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

// The row frame: tile, the text column, at least 8 points of space, the trailing control.
OptionRow *optionRow(QWidget *parent, const QString &symbol, const QColor &colour, QWidget *textColumn, QWidget *trailing)
{
    auto *row = new OptionRow(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 14, 20, 14);
    layout->setSpacing(14);
    layout->addWidget(new SymbolTile(symbol, colour, 38, 17, 9, row), 0, Qt::AlignVCenter);
    layout->addWidget(textColumn, 1);
    layout->addSpacing(8);
    if (trailing)
        layout->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

QWidget *optionText(QWidget *parent, const QString &title, QLabel *subtitle)
{
    auto *column = new QWidget(parent);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    stack->addWidget(rowTitle(title, column));
    stack->addWidget(subtitle);
    return column;
}

// cleanPath() drops a trailing slash, without which fileName() would be empty: "/photos/trip/"
// gives "trip". The root "/" has no last component and is returned whole.
QString lastComponent(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    const QString name = QFileInfo(clean).fileName();
    return name.isEmpty() ? clean : name;
}

} // namespace

ImportSheet::ImportSheet(LibraryStore *store, QString folder, std::function<void(const ImportChoices &)> onImport,
                         std::function<void()> onCancel, QWidget *parent)
    : QDialog(parent), m_store(store), m_folder(std::move(folder)), m_onImport(std::move(onImport)), m_onCancel(std::move(onCancel))
{
    setObjectName(QStringLiteral("ImportSheet"));
    setWindowTitle(QStringLiteral("Analyse & Tag"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    // Has to run before the rows are built, because boundSwitch() and the theme field read the
    // defaults while they are being made.
    ImportOptions::registerDefaults(store->defaults());

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(header());
    stack->addWidget(divider(this, 0));
    stack->addWidget(optionsList());
    stack->addWidget(externalAIWarning());
    stack->addWidget(divider(this, 0));
    stack->addWidget(buttons());

    // Connected after the rows exist, since both slots use the widgets created above. The
    // refresh() that follows sets the first visibility, texts and height.
    connect(&store->defaults(), &Defaults::changed, this, &ImportSheet::settingChanged);
    connect(store, &LibraryStore::engineSettingsChanged, this, &ImportSheet::refresh);
    refresh();
}

QString ImportSheet::sidecarSubtitle(qint64 count)
{
    return QStringLiteral("Found ") + QString::number(count) + QStringLiteral(" XMP sidecar") + (count == 1 ? QString() : QStringLiteral("s"))
           + QStringLiteral(". Render previews from the raw with the develop settings applied (crop & straighten exact; "
                            "colour/tone approximate, not Lightroom-accurate). Slower.");
}

QString ImportSheet::describeSubtitle(const QString &modelName)
{
    return QStringLiteral("A local vision model captions each photo, rates it, and makes it searchable. Needs Ollama with \u201C")
           + modelName + QStringLiteral("\u201D.");
}

QWidget *ImportSheet::header()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(14);
    row->addWidget(new SymbolTile(QStringLiteral("wand.and.stars"), TextStyle::tintColor(this), 46, 24, 11, header));
    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    auto *title = new QLabel(QStringLiteral("Analyse & Tag"), header);
    TextStyle::apply(title, TextStyle::Font::title2, true);
    column->addWidget(title);
    auto *folderRow = new QHBoxLayout;
    folderRow->setSpacing(4);
    auto *folderIcon = new QLabel(header);
    folderIcon->setPixmap(SystemSymbol::icon(QStringLiteral("folder")).pixmap(QSize(12, 12), devicePixelRatioF()));
    m_folderLabel = new QLabel(header);
    m_folderLabel->setObjectName(QStringLiteral("folderName"));
    TextStyle::makeSecondary(m_folderLabel);
    const QString name = lastComponent(m_folder);
    // 480 less 40 for the margins, 46 for the tile, 14 for the spacing and 20 for the folder icon
    // with its gap leaves 360 for the name. A longer name loses its middle; the tooltip keeps the
    // full path.
    m_folderLabel->setText(ElidedText::line(name, m_folderLabel->fontMetrics(), sheetWidth - 40 - 46 - 14 - 20, Qt::ElideMiddle));
    m_folderLabel->setToolTip(m_folder);
    folderRow->addWidget(folderIcon);
    folderRow->addWidget(m_folderLabel, 1);
    column->addLayout(folderRow);
    row->addLayout(column, 1);
    return header;
}

QCheckBox *ImportSheet::boundSwitch(const QString &key)
{
    auto *toggle = new QCheckBox(this);
    // The key doubles as the object name, by which settingChanged() finds the switch that belongs
    // to a changed default.
    toggle->setObjectName(key);
    // Set before the connection is made, so taking over the stored value writes nothing back.
    toggle->setChecked(m_store->defaults().boolValue(key));
    connect(toggle, &QCheckBox::toggled, this, [this, key](bool on) {
        // The comparison stops the loop: when settingChanged() sets the switch, the default
        // already has that value and is not written again.
        if (m_store && m_store->defaults().boolValue(key) != on)
            m_store->defaults().setValue(key, on);
        refresh();
    });
    return toggle;
}

QWidget *ImportSheet::optionsList()
{
    auto *list = new QWidget(this);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // This row gets a lock in place of a switch, and its toggle stays null, so clicks on it change
    // nothing.
    auto *lock = new QLabel(list);
    lock->setPixmap(SystemSymbol::pixmap(QStringLiteral("lock.fill"), 11, SystemColor::gray(), devicePixelRatioF()));
    rows->addWidget(optionRow(list, QStringLiteral("checkmark.seal.fill"), SystemColor::green(),
                              optionText(list, QStringLiteral("Quality & bursts"),
                                         caption(QStringLiteral("Indexes photos, builds previews, scores sharpness & exposure, and "
                                                                "groups burst sequences (rapid near-identical frames) so each "
                                                                "collapses to its best shot. Always included."),
                                                 list)),
                              lock));

    // 72 is the row's left margin of 20, the tile's 38 and the spacing of 14, so the line starts
    // where the text column does.
    rows->addWidget(divider(list, 72));
    m_faces = boundSwitch(ImportOptions::detectFacesKey);
    OptionRow *faces = optionRow(list, QStringLiteral("person.2.fill"), SystemColor::blue(),
                                 optionText(list, QStringLiteral("Detect faces & people"),
                                            caption(QStringLiteral("Find and group faces (and pets) so you can name people and "
                                                                   "search by who's in a photo."),
                                                    list)),
                                 m_faces);
    // Makes the whole row clickable; without this, only the check box itself would react.
    faces->toggle = m_faces;
    faces->setObjectName(QStringLiteral("facesRow"));
    rows->addWidget(faces);

    rows->addWidget(divider(list, 72));
    m_describe = boundSwitch(ImportOptions::describeKey);
    // Left empty here; refresh() fills it with the name of the model in use.
    m_describeSubtitle = caption(QString(), list);
    OptionRow *describe = optionRow(list, QStringLiteral("sparkles"), SystemColor::purple(),
                                    optionText(list, QStringLiteral("AI description, rating & search"), m_describeSubtitle), m_describe);
    describe->toggle = m_describe;
    rows->addWidget(describe);

    // The theme row and its divider show while descriptions are on.
    m_themeDivider = divider(list, 72);
    rows->addWidget(m_themeDivider);
    auto *themeColumn = new QWidget(list);
    auto *themeStack = new QVBoxLayout(themeColumn);
    themeStack->setContentsMargins(0, 0, 0, 0);
    themeStack->setSpacing(3);
    themeStack->addWidget(rowTitle(QStringLiteral("What are these photos of?"), themeColumn));
    m_themeField = new QLineEdit(themeColumn);
    m_themeField->setObjectName(QStringLiteral("importTheme"));
    m_themeField->setPlaceholderText(QStringLiteral("e.g. youth baseball game (optional)"));
    m_themeField->setText(m_store->defaults().stringValue(ImportOptions::themeKey));
    // Connected after the stored text is set, so opening the sheet writes nothing. From then on an
    // edit is stored as it is typed, spaces included, and not just when the import is confirmed.
    connect(m_themeField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_store && m_store->defaults().stringValue(ImportOptions::themeKey) != text)
            m_store->defaults().setValue(ImportOptions::themeKey, text);
    });
    themeStack->addWidget(m_themeField);
    themeStack->addWidget(caption(QStringLiteral("Sharpens the AI rating by telling the model what to look for."), themeColumn));
    // No trailing control and no toggle: the field sits in the text column, and a click beside it
    // does nothing.
    m_themeRow = optionRow(list, QStringLiteral("tag"), SystemColor::purple(), themeColumn, nullptr);
    rows->addWidget(m_themeRow);

    // The Lightroom row and its divider show once the engine found sidecars.
    m_lightroomDivider = divider(list, 72);
    rows->addWidget(m_lightroomDivider);
    m_applyEdits = boundSwitch(ImportOptions::applyEditsKey);
    // Empty until refresh() writes the sidecar count into it.
    m_lightroomSubtitle = caption(QString(), list);
    OptionRow *lightroom = optionRow(list, QStringLiteral("slider.horizontal.below.rectangle"), SystemColor::orange(),
                                     optionText(list, QStringLiteral("Apply Lightroom edits to RAW previews"), m_lightroomSubtitle),
                                     m_applyEdits);
    lightroom->toggle = m_applyEdits;
    m_lightroomRow = lightroom;
    rows->addWidget(m_lightroomRow);

    rows->addWidget(divider(list, 72));
    m_dedup = boundSwitch(ImportOptions::runDedupKey);
    OptionRow *dedup = optionRow(list, QStringLiteral("doc.on.doc"), SystemColor::teal(),
                                 optionText(list, QStringLiteral("Find duplicates after importing"),
                                            caption(QStringLiteral("Scan the whole library for exact and optical duplicates once the "
                                                                   "import finishes, so copies these photos share with existing ones "
                                                                   "show up in Duplicate Management."),
                                                    list)),
                                 m_dedup);
    dedup->toggle = m_dedup;
    rows->addWidget(dedup);
    return list;
}

QWidget *ImportSheet::externalAIWarning()
{
    m_warning = new QWidget(this);
    m_warning->setObjectName(QStringLiteral("externalAIWarning"));
    // A plain child widget does not paint its palette's window colour by itself, so without this
    // the orange tint would not show.
    m_warning->setAutoFillBackground(true);
    QPalette palette = m_warning->palette();
    palette.setColor(QPalette::Window, SystemColor::withOpacity(SystemColor::orange(), 0.10));
    m_warning->setPalette(palette);
    auto *row = new QHBoxLayout(m_warning);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(6);
    auto *icon = new QLabel(m_warning);
    icon->setPixmap(SystemSymbol::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 12, SystemColor::orange(), devicePixelRatioF()));
    auto *text = new QLabel(QStringLiteral("External AI is enabled \u2014 analysis uploads reduced-size photos to a paid cloud API."),
                            m_warning);
    TextStyle::apply(text, TextStyle::Font::caption);
    QPalette textPalette = text->palette();
    textPalette.setColor(QPalette::WindowText, SystemColor::orange());
    text->setPalette(textPalette);
    text->setWordWrap(true);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    return m_warning;
}

QWidget *ImportSheet::buttons()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 20, 20, 20);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), bar);
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one takes
    // over the Enter key. Turning this off keeps Enter from cancelling by way of focus.
    m_cancel->setAutoDefault(false);
    // The doubled ampersand shows as a single one; a lone "&" would mark a shortcut letter.
    m_import = new QPushButton(QStringLiteral("Import && Analyse"), bar);
    m_import->setDefault(true);
    m_import->setAutoDefault(true);
    row->addWidget(m_cancel);
    row->addStretch(1);
    row->addWidget(m_import);
    // Neither button closes the sheet; each just calls back. Escape takes another way: it goes
    // through QDialog::reject() and does not call m_onCancel.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_import, &QPushButton::clicked, this, &ImportSheet::confirmImport);
    return bar;
}

void ImportSheet::settingChanged(const QString &key)
{
    if (!m_store)
        return;
    const Defaults &defaults = m_store->defaults();
    if (key == ImportOptions::themeKey) {
        // When the change came from typing, the texts already match and the field is left alone;
        // setText() would move the cursor to the end in the middle of the user's typing.
        if (m_themeField->text() != defaults.stringValue(key))
            m_themeField->setText(defaults.stringValue(key));
    } else {
        for (QCheckBox *toggle : {m_faces, m_describe, m_dedup, m_applyEdits})
            if (toggle->objectName() == key && toggle->isChecked() != defaults.boolValue(key))
                toggle->setChecked(defaults.boolValue(key));
    }
    // Runs for any key, because some defaults have no widget here: a change of the vision model
    // alters the description row's subtitle.
    refresh();
}

// Safe to repeat: it derives everything from the defaults, the store and m_sidecarCount and writes
// no setting.
void ImportSheet::refresh()
{
    if (!m_store)
        return;
    const Defaults &defaults = m_store->defaults();
    const bool describe = defaults.boolValue(ImportOptions::describeKey);
    m_describeSubtitle->setText(describeSubtitle(ImportOptions::importModelName(defaults.stringValue(ImportOptions::visionModelKey))));
    m_themeDivider->setVisible(describe);
    m_themeRow->setVisible(describe);
    m_lightroomDivider->setVisible(m_sidecarCount >= 1);
    m_lightroomRow->setVisible(m_sidecarCount >= 1);
    m_lightroomSubtitle->setText(sidecarSubtitle(m_sidecarCount));
    // Both conditions are needed: with descriptions off the warning stays hidden even while
    // external AI is active.
    m_warning->setVisible(describe && m_store->externalAIActive());
    // The width is fixed; the height follows the rows shown.
    layout()->activate();
    // The wrapped captions need more lines in a narrow sheet, so the height is asked for at the
    // current width. Hidden rows take no space: turning descriptions off removes the theme row and
    // shortens the sheet.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : layout()->totalSizeHint().height();
    setFixedHeight(height);
}

void ImportSheet::setSidecarCount(qint64 count)
{
    m_sidecarCount = count;
    refresh();
}

void ImportSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Runs on each show, so a reopened sheet asks again. The returned task is not kept: a QCoro
    // task starts at once and goes on without its handle.
    loadSidecarCount(this);
}

// Static, with the sheet held by a QPointer in the coroutine's own frame: the sheet may be deleted
// while the request runs, and the pointer is then null where a plain "this" would dangle.
QCoro::Task<> ImportSheet::loadSidecarCount(QPointer<ImportSheet> self)
{
    if (!self->m_store)
        co_return;
    // The client and the folder are locals of the coroutine, so the request does not depend on the
    // sheet while it waits.
    const EngineClient engine(self->m_store->engineBaseURL());
    const QString folder = self->m_folder;
    const qint64 count = co_await engine.sidecarCount(folder);
    if (!self)
        co_return; // the sheet is gone: its answer is dropped
    // Stored before the signal goes out, so whoever waits for it finds the Lightroom row already
    // updated.
    self->setSidecarCount(count);
    emit self->sidecarCountLoaded();
}

ImportChoices ImportSheet::currentChoices() const
{
    // Without a store the choices stay at their initial values: every pass off, no model and no
    // theme.
    ImportChoices choices;
    if (!m_store)
        return choices;
    const Defaults &defaults = m_store->defaults();
    choices.detectFaces = defaults.boolValue(ImportOptions::detectFacesKey);
    // The model alone says whether the AI pass runs, so it stays unset when descriptions are off,
    // even if a vision model is stored.
    if (defaults.boolValue(ImportOptions::describeKey))
        choices.model = ImportOptions::importModelName(defaults.stringValue(ImportOptions::visionModelKey));
    // Passed on even when descriptions are off and the field is hidden, so a theme does not imply
    // an AI pass.
    choices.theme = defaults.stringValue(ImportOptions::themeKey);
    // The stored switch may still be on from another folder, so the count decides as well. The
    // count is 0 until the engine answers; an import confirmed before that leaves the edits out.
    choices.applyEdits = m_sidecarCount >= 1 && defaults.boolValue(ImportOptions::applyEditsKey);
    choices.runDedup = defaults.boolValue(ImportOptions::runDedupKey);
    return choices;
}

void ImportSheet::confirmImport()
{
    if (m_onImport)
        m_onImport(currentChoices());
}

#include "moc_ImportSheet.cpp"
