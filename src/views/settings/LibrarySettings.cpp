/*
 * Shows one of two pages, a hint when no library is open or the name form and conversion section
 * when one is, and keeps them in step with the store. Everything on display is refreshed by
 * redraw, which runs on each edit of the name, on the store's signals and after a rename. Saving
 * goes from the button through save to the rename coroutine, which waits for the store and then
 * sets the status text. The draft lives only in the line edit.
 */
#include "views/settings/LibrarySettings.h"

#include "store/LibraryStore.h"
#include "views/common/ElidedPathLabel.h"
#include "views/common/TextStyle.h"
#include "views/settings/SettingsControls.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QCoroTask>

LibrarySettings::LibrarySettings(LibraryStore *store, std::function<void(QWidget *)> convertLibrary, QWidget *parent)
    : QWidget(parent), m_store(store), m_convertLibrary(std::move(convertLibrary)), m_pages(new QStackedWidget(this)),
      m_name(new QLineEdit(this)), m_path(new ElidedPathLabel(this)), m_statusLabel(new QLabel(this)),
      m_save(new QPushButton(QStringLiteral("Save"), this)), m_librarySection(new QGroupBox(QStringLiteral("Library file"), this))
{
    setObjectName(QStringLiteral("LibrarySettings"));
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(m_pages);

    auto *closed = new QWidget(m_pages);
    auto *closedLayout = new QVBoxLayout(closed);
    auto *openNote = new QLabel(QStringLiteral("Open a library to name it."), closed);
    openNote->setObjectName(QStringLiteral("noLibrary"));
    SettingsControls::makeSecondary(openNote);
    closedLayout->addWidget(openNote);
    closedLayout->addStretch(1);
    // Added first, so it is page 0; the form below becomes page 1. redraw picks pages by these
    // numbers.
    m_pages->addWidget(closed);

    auto *open = new QWidget(m_pages);
    auto *openLayout = new QVBoxLayout(open);
    auto *nameSection = new QGroupBox(QStringLiteral("Library name"), open);
    nameSection->setObjectName(QStringLiteral("nameSection"));
    auto *nameLayout = new QVBoxLayout(nameSection);
    auto *nameForm = new QFormLayout;
    m_name->setObjectName(QStringLiteral("name"));
    nameForm->addRow(QStringLiteral("Name"), m_name);
    nameLayout->addLayout(nameForm);
    auto *pathRow = new QHBoxLayout;
    m_path->setObjectName(QStringLiteral("path"));
    TextStyle::apply(m_path, TextStyle::Font::caption);
    SettingsControls::makeSecondary(m_path);
    m_statusLabel->setObjectName(QStringLiteral("status"));
    TextStyle::apply(m_statusLabel, TextStyle::Font::caption);
    SettingsControls::makeSecondary(m_statusLabel);
    m_save->setObjectName(QStringLiteral("save"));
    // Push buttons in a dialog are auto-default, so without this Return in the name field could
    // press Save.
    m_save->setAutoDefault(false);
    pathRow->addWidget(m_path, 1, Qt::AlignVCenter);
    pathRow->addWidget(m_statusLabel, 0, Qt::AlignVCenter);
    pathRow->addWidget(m_save, 0, Qt::AlignVCenter);
    nameLayout->addLayout(pathRow);
    nameLayout->addWidget(SettingsControls::note(
        QStringLiteral("Shown in the window title and the Recent list. Empty uses the file name."), nameSection));
    openLayout->addWidget(nameSection);

    m_librarySection->setObjectName(QStringLiteral("librarySection"));
    auto *fileLayout = new QVBoxLayout(m_librarySection);
    fileLayout->addWidget(SettingsControls::note(
        QStringLiteral("This is an older folder-based library, with its catalog tucked in a hidden \u201c.korimbel\u201d "
                       "folder. Convert it to a single .korimbel file you can keep anywhere \u2014 your photos and "
                       "originals aren't touched."),
        m_librarySection));
    auto *convert = new QPushButton(QStringLiteral("Convert to a library file\u2026"), m_librarySection);
    convert->setObjectName(QStringLiteral("convert"));
    convert->setAutoDefault(false);
    auto *convertRow = new QHBoxLayout;
    convertRow->addWidget(convert);
    convertRow->addStretch(1);
    fileLayout->addLayout(convertRow);
    openLayout->addWidget(m_librarySection);
    openLayout->addStretch(1);
    m_pages->addWidget(open);

    connect(m_name, &QLineEdit::textChanged, this, &LibrarySettings::redraw);
    connect(m_save, &QPushButton::clicked, this, &LibrarySettings::save);
    connect(convert, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a view built without a converter ignores the
        // click.
        if (m_convertLibrary)
            m_convertLibrary(this);
    });
    connect(m_store, &LibraryStore::currentLibraryChanged, this, &LibrarySettings::redraw);
    connect(m_store, &LibraryStore::libraryNamesChanged, this, &LibrarySettings::redraw);
    // Runs last because it touches widgets set up throughout the constructor.
    redraw();
}

QString LibrarySettings::currentName() const
{
    const std::optional<QUrl> &library = m_store->currentLibrary();
    return library ? m_store->libraryDisplayName(*library) : QStringLiteral("Korimbel");
}

QString LibrarySettings::draft() const
{
    return m_name->text();
}

void LibrarySettings::setDraft(const QString &draft)
{
    m_name->setText(draft);
}

bool LibrarySettings::canSave(const QString &draft, const QString &currentName)
{
    // Only the draft is trimmed: " Trip " against "Trip" leaves nothing to save, while "trip" does
    // count as a change. Normalising both sides makes an accented letter equal to the same letter
    // typed with a combining accent.
    const QString trimmed = LibraryStore::trimmedOfBlanks(draft);
    return trimmed.normalized(QString::NormalizationForm_C) != currentName.normalized(QString::NormalizationForm_C);
}

bool LibrarySettings::canSave() const
{
    return canSave(draft(), currentName());
}

void LibrarySettings::save()
{
    // The returned task is dropped on purpose of the call's form: a QCoro task starts at once and
    // carries on without its handle.
    rename(draft());
}

// The name is taken by value because the coroutine can be suspended after the caller's string has
// gone.
QCoro::Task<> LibrarySettings::rename(QString name)
{
    // Either object may be destroyed while the rename is awaited. The pointer to this view is
    // checked again afterwards, before any member is touched.
    const QPointer<LibrarySettings> self(this);
    const QPointer<LibraryStore> store(m_store);
    if (store)
        co_await store->renameLibrary(name);
    if (!self)
        co_return;
    // The store keeps the name locally whatever the engine did.
    m_status = QStringLiteral("Saved.");
    redraw();
}

void LibrarySettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and leave a half-typed name alone. When the program shows the tab, the draft
    // starts again from the current name and unsaved typing is dropped.
    if (!event->spontaneous())
        setDraft(currentName());
}

void LibrarySettings::redraw()
{
    const std::optional<QUrl> &library = m_store->currentLibrary();
    m_pages->setCurrentIndex(library ? 1 : 0);
    // Everything below dereferences the library, so without one only the page changes and the
    // hidden form keeps its old contents.
    if (!library)
        return;
    m_name->setPlaceholderText(LibraryStore::libraryFileName(*library));
    m_path->setFullText(LibraryStore::libraryPath(*library));
    m_statusLabel->setText(m_status);
    m_statusLabel->setVisible(!m_status.isEmpty());
    // This is why textChanged is connected to redraw: the button follows the draft with each edit.
    m_save->setEnabled(canSave());
    m_librarySection->setVisible(!m_store->currentLibraryIsFile());
}

#include "moc_LibrarySettings.cpp"
