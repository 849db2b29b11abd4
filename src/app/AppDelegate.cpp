/*
 * Lets a quit through or holds it back, and records that the session ended properly.
 * applicationShouldTerminate looks at a stored opt-out first, then at the shouldWarnOnQuit
 * condition, and shows a modal box only when neither settles the matter. applicationWillTerminate
 * writes its flag to the same Defaults object, which is held by reference and so must outlive this
 * one.
 */
#include "app/AppDelegate.h"

#include "core/Defaults.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace {
const QString suppressKey = QStringLiteral("suppressEngineQuitWarning");
const QString cleanShutdownKey = QStringLiteral("diag.cleanShutdown");
} // namespace

AppDelegate::AppDelegate(Defaults &defaults, QObject *parent)
    : QObject(parent), shouldWarnOnQuit([] { return false; }), m_defaults(defaults)
{
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate(QWidget *parent)
{
    if (m_defaults.boolValue(suppressKey))
        return TerminateReply::terminateNow;
    // Calling an empty std::function throws, so emptiness is tested first and counts as nothing to
    // warn about.
    if (!shouldWarnOnQuit || !shouldWarnOnQuit())
        return TerminateReply::terminateNow;

    QMessageBox alert(parent);
    alert.setObjectName(QStringLiteral("quitWarning"));
    alert.setIcon(QMessageBox::Information);
    alert.setWindowTitle(QStringLiteral("Korimbel"));
    alert.setText(QStringLiteral("Korimbel will keep working in the background"));
    alert.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 360px; }"));
    alert.setInformativeText(QStringLiteral(
        "Background jobs are still running. The engine stays running after you quit so they finish, and "
        "Korimbel picks them back up the next time you open it. You can stop the engine anytime from the "
        "Engine menu in the toolbar."));
    QPushButton *quit = alert.addButton(QStringLiteral("Quit"), QMessageBox::AcceptRole);
    QPushButton *cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(quit);
    // Escape and closing the box count as Cancel, so only a press of Quit gives terminateNow.
    alert.setEscapeButton(cancel);
    auto *dontWarn = new QCheckBox(QStringLiteral("Don't warn me again"));
    alert.setCheckBox(dontWarn);
    alert.exec();

    // The box counts whichever button was pressed: ticking it and cancelling silences later quits too.
    if (dontWarn->isChecked())
        m_defaults.setValue(suppressKey, true);
    return alert.clickedButton() == quit ? TerminateReply::terminateNow : TerminateReply::terminateCancel;
}

void AppDelegate::applicationWillTerminate()
{
    m_defaults.setValue(cleanShutdownKey, true);
    // The process is about to end, so the flag is not left to a later write.
    m_defaults.sync();
}

#include "moc_AppDelegate.cpp"
