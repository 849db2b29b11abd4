/*
 * Asks yes-or-no questions in message boxes and returns the answers as coroutine results. Both
 * questions build a box on the heap with a button for yes and an escape button for no, then hand
 * it to ask(), which shows it, suspends until it finishes and disposes of it.
 */
#include "views/common/PhotoLibraryPrompts.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QCoroSignal>

namespace PhotoLibraryPrompts {

namespace {

// Message boxes size themselves to their shortest line; a long explanation reads better wider.
void widen(QMessageBox *box, int width)
{
    // The spacer takes a new last row across all columns, so its width becomes the least width of
    // the whole grid. A box with another layout keeps its size.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

// Shows the box and waits for its answer: true when `yes` was pressed.
QCoro::Task<bool> ask(QMessageBox *box, QPushButton *yes)
{
    // The box is a child of the active window and may be destroyed with it while the coroutine
    // waits; the pointer then turns null and the answer is no.
    const QPointer<QMessageBox> guard(box);
    // Window modality needs a window to block; without an active one the box blocks the whole
    // application.
    box->setWindowModality(QApplication::activeWindow() ? Qt::WindowModal : Qt::ApplicationModal);
    widen(box, 400);
    box->open();
    co_await qCoro(box, &QMessageBox::finished);
    if (!guard)
        co_return false;
    const bool answer = box->clickedButton() == yes;
    box->deleteLater();
    co_return answer;
}

} // namespace

QCoro::Task<bool> askConsent(QString root)
{
    auto *box = new QMessageBox(QApplication::activeWindow());
    box->setObjectName(QStringLiteral("PhotoLibraryConsent"));
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(QStringLiteral("Photo Library"));
    box->setText(QStringLiteral("Allow access to your photo library?"));
    box->setInformativeText(QStringLiteral("Korimbel would like to read the photos in \u201C") + root
                            + QStringLiteral("\u201D to import and back them up."));
    QPushButton *allow = box->addButton(QStringLiteral("Allow"), QMessageBox::AcceptRole);
    QPushButton *deny = box->addButton(QStringLiteral("Don't Allow"), QMessageBox::RejectRole);
    box->setDefaultButton(allow);
    box->setEscapeButton(deny);
    co_return co_await ask(box, allow);
}

QCoro::Task<bool> confirmDeletion(int count)
{
    auto *box = new QMessageBox(QApplication::activeWindow());
    box->setObjectName(QStringLiteral("PhotoLibraryDeletion"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Photo Library"));
    box->setText(count == 1 ? QStringLiteral("Move 1 photo of your photo library to the Trash?")
                            : QStringLiteral("Move %1 photos of your photo library to the Trash?").arg(count));
    box->setInformativeText(QStringLiteral("You can put them back from the Trash."));
    QPushButton *remove = box->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    // Return and Escape both cancel, so a deletion takes a deliberate click.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    co_return co_await ask(box, remove);
}

} // namespace PhotoLibraryPrompts
