// korimbel-app: the Korimbel desktop application.
//
//   korimbel-app [LIBRARY]
//
// With a library package (a ".korimbel" folder) the application opens that library; otherwise it
// reopens the library of the last run. While it runs, a second start hands its library to it (the
// running application opens it and comes forward) and ends.

#include "app/AppInstance.h"
#include "app/KorimbelApp.h"
#include "app/MainWindow.h"
#include "core/AppVersion.h"
#include "core/Defaults.h"
#include "engine/EngineClient.h"
#include "platform/FolderPhotoLibrary.h"
#include "views/common/PhotoLibraryPrompts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Korimbel"));
    QApplication::setApplicationName(QStringLiteral("Korimbel"));
    QApplication::setApplicationVersion(AppVersion::shortVersion());
    QApplication::setDesktopFileName(QStringLiteral("app.korimbel.Korimbel"));
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == u"hicolor")
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Culls and organises photo libraries."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("library"), QStringLiteral("A Korimbel library to open."),
                                 QStringLiteral("[library]"));
    parser.process(application);

    const QStringList arguments = parser.positionalArguments();
    if (!arguments.isEmpty() && !QFileInfo(arguments.first()).isDir()) {
        qCritical("korimbel-app: %s is not a library folder", qPrintable(arguments.first()));
        return 2;
    }
    // One application per session: a later start hands the library to the running one, which
    // opens it and comes forward, and ends here, before it touches the settings or the engine.
    AppInstance instance(QDBusConnection::sessionBus(), AppInstance::busName());
    if (!instance.becomeTheApplication(arguments.mid(0, 1)))
        return 0;

    // A library named on the command line becomes the one the launch opens.
    if (!arguments.isEmpty()) {
        const QFileInfo library(arguments.first());
        Defaults::shared().setValue(QStringLiteral("currentLibrary"), QDir::cleanPath(library.absoluteFilePath()));
    }

    LibraryStore::Services services = LibraryStore::systemServices();
    // The photo-library duplicates report asks where to go through the desktop's save dialog.
    services.askSaveFile = [](const QString &proposedName, const QString &message) {
        return QFileDialog::getSaveFileName(QApplication::activeWindow(), message, QDir::home().filePath(proposedName),
                                            QStringLiteral("Plain text (*.txt)"));
    };
    // The desktop's photo library: a folder, read once the user agreed.
    services.photoLibrary = std::make_shared<FolderPhotoLibrary>(
        FolderPhotoLibrary::defaultRoot(), FolderPhotoLibrary::defaultAlbumsFile(), Defaults::shared(),
        &PhotoLibraryPrompts::askConsent, &PhotoLibraryPrompts::confirmDeletion, nullptr);
    int status = 0;
    {
        KorimbelApp app(services);
        app.takeStartsFrom(&instance);
        app.openMainWindow();
        status = application.exec();
    }
    EngineClient::releaseNetwork();
    return status;
}
