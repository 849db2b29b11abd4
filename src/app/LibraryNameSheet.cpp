/*
 * Runs the dialog that names a newly created library. Each show event fills the field with the
 * package's file name, every edit re-checks whether Save may be pressed, and Save passes the
 * trimmed text to the rename callback without waiting for it to finish. Save and Skip both clear
 * the store's naming state before the dialog closes, so neither leaves it set.
 */
#include "app/LibraryNameSheet.h"

#include "views/common/TextStyle.h"
#include "store/LibraryStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

bool isHorizontalBlank(QChar c)
{
    // Tab is a control character rather than a Separator_Space, so it needs its own test; a
    // no-break space passes by category, and a line feed fails both tests.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Both arguments are taken by value so that they live in the coroutine frame: the sheet and its
// m_rename may be gone before the rename ends.
QCoro::Task<> runRename(LibraryNameSheet::Rename rename, QString name)
{
    try {
        co_await rename(name);
    } catch (...) {
        // A failed write of the engine's copy of the name is not reported.
    }
}

} // namespace

LibraryNameSheet::LibraryNameSheet(LibraryStore *store, QUrl url, Rename rename, QWidget *parent)
    : QDialog(parent), m_store(store), m_url(std::move(url)), m_rename(std::move(rename)),
      m_field(new QLineEdit(this)), m_skip(new QPushButton(QStringLiteral("Skip"), this)),
      m_save(new QPushButton(QStringLiteral("Save"), this))
{
    setObjectName(QStringLiteral("LibraryNameSheet"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto *title = new QLabel(QStringLiteral("Name this library"), this);
    TextStyle::apply(title, TextStyle::Font::title2, true);
    layout->addWidget(title);

    auto *hint = new QLabel(QStringLiteral("Give it a name you'll recognise. You can change it later in Settings."), this);
    hint->setWordWrap(true);
    TextStyle::apply(hint, TextStyle::Font::callout);
    TextStyle::makeSecondary(hint);
    layout->addWidget(hint);

    m_field->setPlaceholderText(QStringLiteral("Library name"));
    layout->addWidget(m_field);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // Otherwise Skip would take over Enter from Save whenever it has the focus.
    m_skip->setAutoDefault(false);
    row->addWidget(m_skip);
    m_save->setDefault(true);
    row->addWidget(m_save);
    layout->addLayout(row);

    connect(m_skip, &QPushButton::clicked, this, &LibraryNameSheet::reject);
    connect(m_save, &QPushButton::clicked, this, &LibraryNameSheet::save);
    connect(m_field, &QLineEdit::textChanged, this, &LibraryNameSheet::updateSaveEnabled);
    updateSaveEnabled();
}

QString LibraryNameSheet::trimmedName(const QString &text)
{
    // For "\t My Lib " the loops stop at start 2 and end 8, which gives "My Lib"; all-blank text
    // moves start up to end and gives an empty string.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalBlank(text.at(start)))
        ++start;
    while (end > start && isHorizontalBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString LibraryNameSheet::draft() const
{
    return m_field->text();
}

void LibraryNameSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The package's file name as chosen, extension included.
    m_field->setText(m_url.fileName());
    m_field->selectAll();
    m_field->setFocus(Qt::OtherFocusReason);
}

void LibraryNameSheet::updateSaveEnabled()
{
    m_save->setEnabled(!trimmedName(m_field->text()).isEmpty());
}

void LibraryNameSheet::save()
{
    const QString name = trimmedName(m_field->text());
    if (name.isEmpty())
        return;
    if (m_rename)
        runRename(m_rename, name);
    if (m_store)
        m_store->setNamingNewLibrary(std::nullopt);
    QDialog::accept();
}

// Escape and closing the window also end up here, so they clear the naming state just as Skip
// does.
void LibraryNameSheet::reject()
{
    if (m_store)
        m_store->setNamingNewLibrary(std::nullopt);
    QDialog::reject();
}

#include "moc_LibraryNameSheet.cpp"
