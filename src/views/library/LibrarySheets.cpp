#include "views/library/LibrarySheets.h"

#include "views/common/TextStyle.h"
#include "views/library/BackupSheet.h"
#include "views/library/ExportSheet.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace LibrarySheets {

namespace {

// A sheet whose work this build does not do yet: it names what it was opened for and closes.
QDialog *placeholder(const QString &title, const QString &scopeName, std::function<void()> onDone, QWidget *parent)
{
    auto *sheet = new QDialog(parent);
    sheet->setObjectName(QStringLiteral("PlaceholderSheet"));
    sheet->setWindowTitle(title);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedWidth(420);
    auto *stack = new QVBoxLayout(sheet);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(10);
    auto *heading = new QLabel(title, sheet);
    TextStyle::apply(heading, TextStyle::Font::headline);
    auto *scope = new QLabel(QStringLiteral("\u201C") + scopeName + QStringLiteral("\u201D"), sheet);
    auto *note = new QLabel(QStringLiteral("Not available in this build yet."), sheet);
    TextStyle::apply(note, TextStyle::Font::callout);
    TextStyle::makeSecondary(note);
    auto *buttons = new QDialogButtonBox(sheet);
    QPushButton *close = buttons->addButton(QDialogButtonBox::Close);
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, sheet, [onDone = std::move(onDone)] {
        if (onDone)
            onDone();
    });
    stack->addWidget(heading);
    stack->addWidget(scope);
    stack->addWidget(note);
    stack->addSpacing(6);
    stack->addWidget(buttons);
    return sheet;
}

} // namespace

QDialog *publishSheet(LibraryStore *, const QString &scopeName, ResolveFileIDs, std::function<void()> onDone, QWidget *parent)
{
    return placeholder(QStringLiteral("Publish to Web"), scopeName, std::move(onDone), parent);
}

QDialog *exportSheet(LibraryStore *store, const QString &scopeName, ResolveFileIDs resolveFileIDs,
                     std::function<void()> onDone, QWidget *parent)
{
    return new ExportSheet(*store, scopeName, std::move(resolveFileIDs), std::move(onDone), parent);
}

QDialog *backupSheet(LibraryStore *store, const QString &scopeName, std::optional<qint64> collection,
                     QList<qint64> files, std::function<void()> onDone, QWidget *parent)
{
    const LibraryStore::BackupScope scope = collection ? LibraryStore::BackupScope::collection(*collection)
                                                       : LibraryStore::BackupScope::files(std::move(files));
    return new BackupSheet(*store, scopeName, scope, std::move(onDone), LibraryStore::BackupMode::originals, parent);
}

QDialog *collectionLockSheet(LibraryStore *, const PhotoCollection &collection, LockMode mode, std::function<void()> onDone,
                             QWidget *parent)
{
    const QString title = mode == LockMode::lock     ? QStringLiteral("Lock Collection")
                          : mode == LockMode::unlock ? QStringLiteral("Unlock Collection")
                                                     : QStringLiteral("Remove Protection");
    return placeholder(title, collection.name, std::move(onDone), parent);
}

} // namespace LibrarySheets
