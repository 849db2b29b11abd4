// The application's folder dialog: where it opens (the folder chosen last, else Pictures, else
// home; never the working directory), that it remembers the choice, and that its instructions
// are shown inside it rather than in its title.

#include "core/Defaults.h"
#include "support/TestMain.h"
#include "views/common/FolderDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Checks which folder the dialog opens in and what happens when the user picks one.
// picturesOrHome() works out the expected fallback on its own, so the tests hold on machines with
// or without a Pictures folder. Each test keeps its settings in a temporary directory, away from
// the user's real ones. The second test drives the real modal dialog from a timer and compares the
// collected values after it closes.
QString picturesOrHome()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

} // namespace

class FolderDialogTest : public QObject {
    Q_OBJECT
private slots:
    void startFolder_data()
    {
        QTest::addColumn<QString>("stored"); // "<temp>" for a folder that exists
        QTest::addColumn<bool>("lastOne");
        QTest::newRow("nothing chosen yet") << QString() << false;
        // The real path is unknown until the test creates its directory, so the row carries a
        // marker that the test replaces.
        QTest::newRow("the last folder") << QStringLiteral("<temp>") << true;
        QTest::newRow("a last folder that went away") << QStringLiteral("/nonexistent/korimbel-test") << false;
    }
    void startFolder()
    {
        QFETCH(QString, stored);
        QFETCH(bool, lastOne);
        QTemporaryDir settings;
        QTemporaryDir last;
        Defaults defaults(settings.filePath(QStringLiteral("settings.ini")));
        // The added "/./" must be gone from the result, which is compared with the cleaned path.
        if (stored == u"<temp>")
            FolderDialog::remember(defaults, last.path() + QStringLiteral("/./"));
        else if (!stored.isEmpty())
            defaults.setValue(FolderDialog::lastFolderKey, stored);
        const QString start = FolderDialog::startFolder(defaults);
        QCOMPARE(start, lastOne ? QDir::cleanPath(last.path()) : picturesOrHome());
        // The working directory is allowed only when it happens to be the fallback itself, as when
        // the tests run from the home folder.
        QVERIFY(start != QDir::currentPath() || start == picturesOrHome());
    }

    void opensThereShowsItsInstructionsAndRemembersTheChoice()
    {
        QTemporaryDir settings;
        QTemporaryDir last;
        QDir(last.path()).mkdir(QStringLiteral("Shoot"));
        Defaults defaults(settings.filePath(QStringLiteral("settings.ini")));
        FolderDialog::remember(defaults, last.path());
        const QString message = QStringLiteral("Choose an Apple Photos library. Its original photos are indexed; albums are "
                                               "not imported.");
        QString openedIn;
        QString title;
        QString shownMessage;
        // chooseFolder() blocks until the dialog closes, so this work is queued beforehand and
        // runs in the dialog's own event loop.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // A failure here returns from the lambda only, not from the test.
            QVERIFY(dialog);
            openedIn = dialog->directory().absolutePath();
            title = dialog->windowTitle();
            // Without such a label the text stays empty, and the comparison after the dialog
            // reports it.
            if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("panelMessage")))
                shownMessage = label->text();
            dialog->selectFile(QDir(last.path()).filePath(QStringLiteral("Shoot")));
            // QFileDialog makes accept() protected; called through QDialog it is public, and the
            // virtual call still reaches the override.
            static_cast<QDialog *>(dialog)->accept(); // through the file dialog's own check
        });
        const std::optional<QString> chosen =
            FolderDialog::chooseFolder(nullptr, defaults, QStringLiteral("Add Library"), message);
        QCOMPARE(openedIn, QDir(last.path()).absolutePath());
        QCOMPARE(title, QStringLiteral("Add Library"));
        QCOMPARE(shownMessage, message);
        QVERIFY(chosen);
        QCOMPARE(QDir::cleanPath(*chosen), QDir(last.path()).filePath(QStringLiteral("Shoot")));
        // The test itself remembered only the parent folder, so finding Shoot here shows that
        // chooseFolder() stored the choice.
        QCOMPARE(FolderDialog::startFolder(defaults), QDir(last.path()).filePath(QStringLiteral("Shoot")));
    }
};

KORIMBEL_TEST_MAIN(FolderDialogTest)
#include "tst_folderdialog.moc"
