// The welcome screen and the create, open and save-a-copy panels.

#include "ShellFixture.h"
#include "support/TestMain.h"

#include "app/ContentView.h"
#include "app/LibraryPanels.h"
#include "app/WelcomeView.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace testing;
using Status = LibraryStore::Status;

// Drives the welcome screen and the library file panels, and checks which libraries the connection
// was asked to open or save. A panel test first hands whenDialogShows a function that answers the
// panel, then clicks the button or calls LibraryPanels, because the function must be waiting when
// the dialog comes up. The answer reaches m_connection.opened or m_connection.saved through the
// event loop, so the tests wait with eventually before they compare. Paths on disk lie in a
// temporary folder that is new for each test.
class WelcomeViewTest : public QObject, private ShellFixture {
    Q_OBJECT
private:
    // Held by pointer so that init can make a new folder for every test and data row; resetting it
    // deletes the folder with its contents.
    std::unique_ptr<QTemporaryDir> m_folder;

    // Paths are cleaned here so that they compare equal, as text and as file URLs, with what the
    // panels report.
    QString folderPath(const QString &name) const { return QDir::cleanPath(m_folder->filePath(name)); }

    // Finds the buttons by object name, in the order they were added to their parent, and the
    // checks on first and second button rest on that order.
    QList<QToolButton *> recentButtons(QWidget *view) const
    {
        return view->findChildren<QToolButton *>(QStringLiteral("recentLibrary"));
    }

private slots:
    void init()
    {
        openShell();
        m_folder = std::make_unique<QTemporaryDir>();
    }

    void cleanup()
    {
        m_folder.reset();
        closeShell();
    }

    // With nothing to list, the whole section must be absent and not just hidden, since findChild
    // would still find a hidden widget.
    void noRecentLibrariesNoHeading()
    {
        WelcomeView view(m_store.get(), m_connection.make());
        QVERIFY(!view.findChild<QWidget *>(QStringLiteral("recentLibraries")));
        QVERIFY(recentButtons(&view).isEmpty());
        QVERIFY(view.findChild<QPushButton *>(QStringLiteral("openLibraryButton")));
        QVERIFY(view.findChild<QPushButton *>(QStringLiteral("newLibraryButton")));
    }

    void recentLibrariesAreListedAndOpen()
    {
        const QUrl gone = QUrl::fromLocalFile(QStringLiteral("/nowhere/Old Trip.korimbel"));
        const QUrl summer = QUrl::fromLocalFile(QStringLiteral("/photos/Summer.korimbel"));
        // Summer is remembered after the other one, so it has to come first in the list. Only
        // Summer gets a stored name; the other button falls back to the file name without its
        // extension.
        m_store->rememberOpenedLibrary(gone);
        m_store->rememberOpenedLibrary(summer);
        m_store->setLibraryName(QStringLiteral("Beach days"), summer);

        // Built after the libraries are remembered, so the list is there from the start.
        WelcomeView view(m_store.get(), m_connection.make());
        auto *list = view.findChild<QWidget *>(QStringLiteral("recentLibraries"));
        QVERIFY(list);
        QVERIFY(list->findChild<QLabel *>());
        QCOMPARE(list->findChild<QLabel *>()->text(), QStringLiteral("Recent"));
        const auto buttons = recentButtons(&view);
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons[0]->text(), QStringLiteral("Beach days")); // most recent first
        QCOMPARE(buttons[0]->toolTip(), QStringLiteral("/photos/Summer.korimbel"));
        QCOMPARE(buttons[1]->text(), QStringLiteral("Old Trip"));

        // A library that no longer exists is still offered; the store's open handles it.
        buttons[1]->click();
        // Compared without waiting: the click must ask the connection to open the library before
        // it returns.
        QCOMPARE(m_connection.opened, QList<QUrl>{gone});
    }

    void openLibraryChoosesAPackage()
    {
        const QString package = folderPath(QStringLiteral("Trip.korimbel"));
        // The package is a folder and has to exist on disk to be chosen for opening.
        QVERIFY(QDir().mkpath(package));
        WelcomeView view(m_store.get(), m_connection.make());
        // Must be set up before the click below, which brings up the panel.
        whenDialogShows<QFileDialog>([&](QFileDialog *panel) {
            QCOMPARE(panel->labelText(QFileDialog::Accept), QStringLiteral("Open"));
            auto *message = panel->findChild<QLabel *>(QStringLiteral("panelMessage"));
            QVERIFY(message);
            QCOMPARE(message->text(), QStringLiteral("Choose a Korimbel library."));
            chooseInPanel(panel, package);
        });
        view.findChild<QPushButton *>(QStringLiteral("openLibraryButton"))->click();
        QVERIFY(eventually([&] { return !m_connection.opened.isEmpty(); }));
        QCOMPARE(m_connection.opened, QList<QUrl>{QUrl::fromLocalFile(package)});
    }

    // A plain folder is a place to look in, not a library. Choosing one must move the panel into
    // it, keep the panel up and open nothing.
    void openLibraryEntersPlainFolders()
    {
        const QString plain = folderPath(QStringLiteral("Pictures"));
        QVERIFY(QDir().mkpath(plain));
        LibraryPanels panels(m_store.get(), m_connection.make());
        // A failed check inside the lambda only leaves the lambda, so what happened there is
        // carried out in flags. Without answered, the test would also pass if no panel had come
        // up, since opened would be empty then too.
        bool answered = false;
        bool stayedOpen = false;
        whenDialogShows<QFileDialog>([&](QFileDialog *panel) {
            answered = true;
            chooseInPanel(panel, plain);
            stayedOpen = panel->isVisible();
            QCOMPARE(QDir::cleanPath(panel->directory().absolutePath()), plain);
            // The panel is still up at this point, so it has to be closed by hand.
            panel->reject();
        });
        panels.openLibraryPanel(nullptr);
        QVERIFY(eventually([&] { return answered; }));
        QVERIFY(stayedOpen);
        QVERIFY(m_connection.opened.isEmpty());
    }

    void cancelledPanelDoesNothing()
    {
        LibraryPanels panels(m_store.get(), m_connection.make());
        bool answered = false;
        whenDialogShows<QFileDialog>([&](QFileDialog *panel) {
            answered = true;
            panel->reject();
        });
        panels.createLibraryPanel(nullptr);
        QVERIFY(eventually([&] { return answered; }));
        // Leaves time for a late effect of the cancelled panel, because the checks below expect
        // nothing to have happened.
        QTest::qWait(20);
        QVERIFY(m_connection.opened.isEmpty());
        QVERIFY(!m_store->namingNewLibrary());
    }

    void newLibraryCreatesOpensAndAsksForAName_data()
    {
        QTest::addColumn<bool>("connects");
        QTest::newRow("engine connects") << true;
        QTest::newRow("engine fails") << false;
    }

    // The library is created and opened in both rows, but the window asks for its name only if the
    // connection succeeds.
    void newLibraryCreatesOpensAndAsksForAName()
    {
        QFETCH(bool, connects);
        // Plays the part of opening: it sets the current library first and then the status, which
        // decides whether a name is asked for.
        m_connection.onOpen = [&](const QUrl &library) {
            m_store->setCurrentLibrary(library); // as opening does at once
            m_store->setStatus(connects ? Status::connected() : Status::failed(QStringLiteral("no engine")));
        };
        WelcomeView view(m_store.get(), m_connection.make());
        const QString expected = folderPath(QStringLiteral("Holiday.korimbel"));
        whenDialogShows<QFileDialog>([&](QFileDialog *panel) {
            QCOMPARE(panel->acceptMode(), QFileDialog::AcceptSave);
            QCOMPARE(panel->labelText(QFileDialog::Accept), QStringLiteral("Create"));
            QCOMPARE(panel->defaultSuffix(), QStringLiteral("korimbel"));
            QVERIFY(panel->findChild<QLabel *>(QStringLiteral("panelMessage"))->text().startsWith(
                QStringLiteral("Choose where to save your new Korimbel library.")));
            QCOMPARE(panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("My Library"));
            // The name is given without extension, so Holiday has to arrive as Holiday.korimbel in
            // the checks below.
            chooseInPanel(panel, folderPath(QStringLiteral("Holiday"))); // the extension is added
        });
        view.findChild<QPushButton *>(QStringLiteral("newLibraryButton"))->click();
        QVERIFY(eventually([&] { return !m_connection.opened.isEmpty(); }));
        QCOMPARE(m_connection.opened, QList<QUrl>{QUrl::fromLocalFile(expected)});
        // The folder must be there even in the row where the engine fails.
        QVERIFY(QFileInfo(expected).isDir());
        if (connects)
            QCOMPARE(m_store->namingNewLibrary(), std::optional<QUrl>(QUrl::fromLocalFile(expected)));
        else
            QVERIFY(!m_store->namingNewLibrary());
    }

    void saveCopyWithoutLibraryShowsNoPanel()
    {
        LibraryPanels panels(m_store.get(), m_connection.make());
        bool shown = false;
        whenDialogShows<QFileDialog>([&](QFileDialog *panel) {
            shown = true;
            panel->reject();
        }, 200);
        panels.saveLibraryCopyPanel(nullptr);
        // There is no event to wait for when no panel comes, so a fixed pause gives one the time
        // to appear before shown is read.
        QTest::qWait(300);
        QVERIFY(!shown);
        QVERIFY(m_connection.saved.isEmpty());
    }

    void saveCopyOffersTheLibraryName()
    {
        // The file is called Work but the library Client work, so the name offered by the panel
        // shows which of the two is used.
        const QUrl open = QUrl::fromLocalFile(folderPath(QStringLiteral("Work.korimbel")));
        m_store->setCurrentLibrary(open);
        m_store->setLibraryName(QStringLiteral("Client work"), open);
        LibraryPanels panels(m_store.get(), m_connection.make());
        const QString destination = folderPath(QStringLiteral("Client work.korimbel"));
        whenDialogShows<QFileDialog>([&](QFileDialog *panel) {
            QCOMPARE(panel->labelText(QFileDialog::Accept), QStringLiteral("Save"));
            QCOMPARE(panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("Client work"));
            chooseInPanel(panel, destination);
        });
        panels.saveLibraryCopyPanel(nullptr);
        QVERIFY(eventually([&] { return !m_connection.saved.isEmpty(); }));
        QCOMPARE(m_connection.saved, QList<QUrl>{QUrl::fromLocalFile(destination)});
    }

    // The panel adds the extension whenever the name lacks it, dots in the name or not.
    void newLibrariesAndCopiesEndInTheExtension_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::addColumn<QString>("typed"); // empty: the name the panel offers
        QTest::addColumn<QString>("created");
        QTest::newRow("plain name") << false << "Holiday" << "Holiday.korimbel";
        // A default suffix in QFileDialog is added only to names that have no suffix yet, and ".2"
        // counts as one. The dotted rows therefore need more than that setting.
        QTest::newRow("dotted name") << false << "Trip v1.2" << "Trip v1.2.korimbel";
        // The dot that ends the name is kept and the extension brings its own, hence two in a row.
        QTest::newRow("ends in a dot") << false << "Notes." << "Notes..korimbel";
        QTest::newRow("has the extension") << false << "Summer.korimbel" << "Summer.korimbel";
        // The extension is recognised in any case and left as typed, so no second one is added.
        QTest::newRow("upper-case extension") << false << "Summer.KORIMBEL" << "Summer.KORIMBEL";
        QTest::newRow("copy, offered dotted name") << true << "" << "Mr. Smith.korimbel";
        QTest::newRow("copy, typed dotted name") << true << "Archive 2024.06" << "Archive 2024.06.korimbel";
    }

    void newLibrariesAndCopiesEndInTheExtension()
    {
        QFETCH(bool, copy);
        QFETCH(QString, typed);
        QFETCH(QString, created);
        const QUrl open = QUrl::fromLocalFile(folderPath(QStringLiteral("Smith.korimbel")));
        m_store->setCurrentLibrary(open);
        m_store->setLibraryName(QStringLiteral("Mr. Smith"), open);
        LibraryPanels panels(m_store.get(), m_connection.make());
        whenDialogShows<QFileDialog>([&](QFileDialog *panel) {
            auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            // An empty typed value takes the name the panel offers, here Mr. Smith, in which "
            // Smith" could pass for a suffix.
            chooseInPanel(panel, folderPath(typed.isEmpty() ? name->text() : typed));
        });
        if (copy)
            panels.saveLibraryCopyPanel(nullptr);
        else
            panels.createLibraryPanel(nullptr);
        // A reference, not a copy: the list is still empty here and is filled while eventually
        // waits.
        const QList<QUrl> &chosen = copy ? m_connection.saved : m_connection.opened;
        QVERIFY(eventually([&] { return !chosen.isEmpty(); }));
        QCOMPARE(chosen, QList<QUrl>{QUrl::fromLocalFile(folderPath(created))});
        if (!copy)
            QVERIFY(LibraryPanels::isLibraryPackage(folderPath(created)));
    }

    // Another window's launch can replace this window's welcome screen while a panel is up; the
    // panel's choice still counts.
    void panelOutlivesTheWelcomeScreen_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("open") << "openLibraryButton" << "Trip.korimbel";
        QTest::newRow("new") << "newLibraryButton" << "New.korimbel";
    }

    void panelOutlivesTheWelcomeScreen()
    {
        QFETCH(QString, button);
        QFETCH(QString, chosen);
        const QString package = folderPath(chosen);
        // Only the open row needs the package on disk beforehand; in the other row the panel has
        // to create it.
        if (button == u"openLibraryButton")
            QVERIFY(QDir().mkpath(package));
        // Set before the window is built, so that its root content is the welcome screen.
        m_fixture->defaults->setValue(QStringLiteral("onboarded"), true);
        m_store->setStatus(Status::noLibrary());
        ContentView window(m_store.get(), m_connection.make());
        // A QPointer turns null when its widget is destroyed, which is how the panel's function
        // can tell that the screen is gone. The cast gives null if the root content is some other
        // widget.
        QPointer<WelcomeView> welcome = qobject_cast<WelcomeView *>(window.rootContent());
        QVERIFY(welcome);
        whenDialogShows<QFileDialog>([&](QFileDialog *panel) {
            // The change of status makes the window replace the welcome screen while the panel is
            // still up.
            m_store->setStatus(Status::connecting());
            // A widget given to deleteLater lives on until its deletion event is handled, which
            // might not happen while this function runs. Sending those events now makes sure the
            // screen is gone before the choice is made.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(welcome.isNull());
            chooseInPanel(panel, package);
        });
        welcome->findChild<QPushButton *>(button)->click();
        QVERIFY(eventually([&] { return !m_connection.opened.isEmpty(); }));
        QCOMPARE(m_connection.opened, QList<QUrl>{QUrl::fromLocalFile(package)});
    }

    // Two conditions are tested apart: the extension, in any case, and being a folder. C fails the
    // first, D the second.
    void packageRecognition_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("package");
        QTest::newRow("package") << "A.korimbel" << true << true;
        QTest::newRow("upper case") << "B.KORIMBEL" << true << true;
        QTest::newRow("plain folder") << "C" << true << false;
        QTest::newRow("file with the extension") << "D.korimbel" << false << false;
    }

    void packageRecognition()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(bool, package);
        const QString path = folderPath(name);
        if (folder) {
            QVERIFY(QDir().mkpath(path));
        } else {
            // Opening for writing creates the empty file, and the QFile closes it at the end of
            // this block.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(LibraryPanels::isLibraryPackage(path), package);
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included below,
// after the definition.
KORIMBEL_TEST_MAIN(WelcomeViewTest)
#include "tst_welcomeview.moc"
