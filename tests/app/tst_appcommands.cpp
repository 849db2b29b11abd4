// The menus of the main window: library commands, Open Recent, Help, and their shortcuts.

#include "ShellFixture.h"
#include "support/TestMain.h"

#include "app/AppCommands.h"
#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "views/settings/ReleaseNote.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

using namespace testing;

// Builds a main window over the fixture's store and reads its menus through the actions they hold.
// Each test makes its own window between init() and cleanup(), changes m_store or triggers an
// action, and compares what the menus, the store or m_connection.opened show afterwards. The
// window is a local of the test, so it is gone before closeShell() runs. One helper flattens
// nested menus so that shortcuts can be compared across the whole menu bar.
class AppCommandsTest : public QObject, private ShellFixture {
    Q_OBJECT
private:

    // The window gets a raw pointer to the store and does not own it, so it must not outlive
    // m_store. The action callbacks are left empty and the window callback answers true.
    std::unique_ptr<MainWindow> makeWindow()
    {
        return std::make_unique<MainWindow>(m_store.get(), m_connection.make(), AppCommands::AppActions{},
                                            [](MainWindow *) { return true; });
    }

    // Walks depth first: an entry with a submenu is listed itself and then followed by that
    // submenu's entries. A menu of A, B (holding C) and D gives A, B, C, D.
    static QList<QAction *> allActions(QMenu *menu)
    {
        QList<QAction *> found;
        for (QAction *action : menu->actions()) {
            found.append(action);
            if (action->menu())
                found.append(allActions(action->menu()));
        }
        return found;
    }

private slots:
    void init() { openShell(); }

    void cleanup() { closeShell(); }

    void fileMenuOrderAndShortcuts()
    {
        auto window = makeWindow();
        AppCommands *commands = window->commands();
        QCOMPARE(commands->openLibraryAction()->text(), QStringLiteral("Open Library…"));
        QCOMPARE(commands->openLibraryAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        QCOMPARE(commands->newLibraryAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
        QCOMPARE(commands->saveLibraryAsAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
        QVERIFY(commands->openRecentMenu()->menuAction()->shortcut().isEmpty());

        const QList<QAction *> file = window->findChild<QMenu *>(QStringLiteral("fileMenu"))->actions();
        // indexOf() gives -1 for a missing action, and the check below also refuses 0, so
        // something has to stand before Open Library. The neighbours are read with value(), which
        // yields a null pointer past the end, so a menu that is too short fails the comparison
        // instead of being read out of range.
        const qsizetype open = file.indexOf(commands->openLibraryAction());
        QVERIFY(open > 0);
        QCOMPARE(file.value(open + 1), commands->newLibraryAction());
        QCOMPARE(file.value(open + 2), commands->saveLibraryAsAction());
        QCOMPARE(file.value(open + 3), commands->openRecentMenu()->menuAction());
    }

    void noShortcutIsClaimedTwice()
    {
        auto window = makeWindow();
        QHash<QString, QString> owners;
        // QVERIFY2 returns from the lambda alone, so the loops go on after a clash and later ones
        // are reported too. The first owner of a key stays recorded.
        auto claim = [&](const QKeySequence &key, const QString &owner) {
            if (key.isEmpty())
                return;
            const QString text = key.toString();
            QVERIFY2(!owners.contains(text), qPrintable(text + " is used by " + owners.value(text) + " and " + owner));
            owners.insert(text, owner);
        };
        for (QAction *top : window->menuBar()->actions()) {
            if (!top->menu())
                continue;
            for (QAction *action : allActions(top->menu())) {
                // shortcuts() also holds an action's alternative keys, which shortcut() would
                // leave out.
                for (const QKeySequence &key : action->shortcuts())
                    claim(key, action->text());
            }
        }
        // A QShortcut is in no menu but competes for the same keys, and Qt treats a key with two
        // enabled owners as ambiguous.
        for (QShortcut *shortcut : window->findChildren<QShortcut *>())
            claim(shortcut->key(), QStringLiteral("shortcut ") + shortcut->objectName());
    }

    void saveLibraryAsFollowsTheOpenLibrary()
    {
        auto window = makeWindow();
        QAction *save = window->commands()->saveLibraryAsAction();
        QVERIFY(!save->isEnabled());
        // The action is read straight after the store changes, with no event loop in between, so
        // it has to follow the store synchronously.
        m_store->setCurrentLibrary(QUrl::fromLocalFile(QStringLiteral("/photos/A.korimbel")));
        QVERIFY(save->isEnabled());
        m_store->setCurrentLibrary(std::nullopt);
        QVERIFY(!save->isEnabled());
    }

    void openRecentWithoutLibraries()
    {
        auto window = makeWindow();
        const QList<QAction *> items = window->commands()->openRecentMenu()->actions();
        // The empty menu still holds one entry, disabled so that it cannot be triggered.
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0]->text(), QStringLiteral("No Recent Libraries"));
        QVERIFY(!items[0]->isEnabled());
    }

    void openRecentListsEachLocation()
    {
        const QUrl first = QUrl::fromLocalFile(QStringLiteral("/a/Trip.korimbel"));
        const QUrl second = QUrl::fromLocalFile(QStringLiteral("/b/Trip.korimbel"));
        // Both are remembered before the window exists, so this covers the first filling of the
        // menu.
        m_store->rememberOpenedLibrary(first);
        m_store->rememberOpenedLibrary(second);
        auto window = makeWindow();
        QMenu *recent = window->commands()->openRecentMenu();
        QList<QAction *> items = recent->actions();
        QCOMPARE(items.size(), 2);
        // The same display name twice: two items, each opening its own library.
        QCOMPARE(items[0]->text(), QStringLiteral("Trip"));
        QCOMPARE(items[1]->text(), QStringLiteral("Trip"));
        // The newest library comes first, so item 1 is the one remembered first, /a/Trip.
        items[1]->trigger();
        // The opening is reported some time after trigger(), hence the polling.
        QVERIFY(eventually([&] { return !m_connection.opened.isEmpty(); }));
        QCOMPARE(m_connection.opened, QList<QUrl>{first});

        // Opening a library refreshes the list.
        const QUrl third = QUrl::fromLocalFile(QStringLiteral("/c/New.korimbel"));
        m_store->rememberOpenedLibrary(third);
        m_store->setCurrentLibrary(third);
        // Fetched again, since a refreshed menu may have replaced the actions held before.
        items = recent->actions();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0]->text(), QStringLiteral("New"));
    }

    void helpCommands()
    {
        auto window = makeWindow();
        AppCommands *commands = window->commands();
        // The running build has its built-in release note.
        QCOMPARE(commands->whatsNewAction()->isEnabled(), ReleaseNote::note(ReleaseNote::currentBuild()).has_value());
        // Without this, a build lacking a note would pass the comparison above with false on both
        // sides.
        QVERIFY(commands->whatsNewAction()->isEnabled());

        QSignalSpy tour(m_store.get(), &LibraryStore::showFeatureTourChanged);
        commands->tutorialAction()->trigger();
        QVERIFY(m_store->showFeatureTour());
        commands->tutorialAction()->trigger(); // already showing: nothing changes
        QCOMPARE(tour.size(), 1);
    }
};

KORIMBEL_TEST_MAIN(AppCommandsTest)
#include "tst_appcommands.moc"
