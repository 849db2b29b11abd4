// The detail column: the reviewer or the grid by layout, the loupe over them, and the menus'
// shortcuts beside the culling keys.

#include "ShellFixture.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include "app/AppCommands.h"
#include "app/ContentView.h"
#include "app/CountsBar.h"
#include "app/InspectorPane.h"
#include "app/MainContent.h"
#include "app/DetailColumn.h"
#include "app/MainWindow.h"
#include "store/PhotoCatalog.h"
#include "views/browse/CullKeyMap.h"
#include "views/browse/LoupeView.h"
#include "views/browse/OverviewView.h"
#include "views/browse/ReviewerView.h"

#include <QAction>
#include <QLabel>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

using namespace testing;

namespace {

QList<QAction *> menuActions(const QList<QAction *> &actions)
{
    QList<QAction *> found;
    for (QAction *action : actions) {
        found.append(action);
        if (action->menu())
            found.append(menuActions(action->menu()->actions()));
    }
    return found;
}

// A photo the Show filter's first choice (Suggested) lets through.
ImageItem suggestedPhoto(qint64 id)
{
    ImageItem item = photo(id);
    item.stars = 3;
    return item;
}

KeyPress pressOfCombination(QKeyCombination combination)
{
    const QKeyEvent event(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    return KeyPress::from(event);
}

} // namespace

class DetailColumnTest : public QObject, private ShellFixture {
    Q_OBJECT
private:
    int m_settingsShown = 0;

    std::unique_ptr<MainWindow> makeWindow()
    {
        AppCommands::AppActions actions;
        actions.showSettings = [this] { ++m_settingsShown; };
        // The tour and this build's notes were seen: no sheet covers the window when it connects.
        m_store->defaults().setValue(QStringLiteral("featureTourSeen"), true);
        m_store->defaults().setValue(QStringLiteral("whatsNewSuppressed"), true);
        return std::make_unique<MainWindow>(m_store.get(), m_connection.make(), actions, [](MainWindow *) { return true; });
    }

    DetailColumn *detailOf(MainWindow *window) { return window->findChild<DetailColumn *>(); }

private slots:
    void init()
    {
        openShell();
        m_settingsShown = 0;
    }

    void cleanup() { closeShell(); }

    // The locked-collection prompt stands alone: the photos of a search that runs under it (found in
    // other collections) are neither described nor counted beside it; once the collection is opened,
    // they are again.
    void theLockPromptDescribesAndCountsNothing()
    {
        m_store->setImages({suggestedPhoto(1), suggestedPhoto(2), suggestedPhoto(3)});
        m_store->setSearchResults(PhotoList({suggestedPhoto(2), suggestedPhoto(3)}));
        ContentView view(m_store.get(), m_connection.make());
        view.setShowInspector(true);
        view.setSearching(true);
        DetailColumn column(m_store.get(), &view);
        QVERIFY(eventually([&] { return column.inspector()->item() && column.inspector()->item()->id == 2; }));
        QCOMPARE(column.countsBar()->shownLabel()->text(), QStringLiteral("2 shown"));

        PhotoCollection locked;
        locked.id = 7;
        locked.name = QStringLiteral("Private");
        locked.locked = true;
        m_store->setCollections({locked});
        m_store->setSelectedCollectionID(7);
        QCOMPARE(column.mainContent()->page(), MainContent::Page::lockPrompt);
        QVERIFY(eventually([&] { return !column.inspector()->item() && column.inspector()->selectedItems().isEmpty(); }));
        QCOMPARE(column.countsBar()->shownLabel()->text(), QStringLiteral("0 shown"));

        // Opened: the results come back, with the inspector beside them.
        m_store->setUnlockedCollections({7});
        QCOMPARE(column.mainContent()->page(), MainContent::Page::search);
        QVERIFY(eventually([&] { return column.inspector()->item() && column.inspector()->item()->id == 2; }));
        QCOMPARE(column.countsBar()->shownLabel()->text(), QStringLiteral("2 shown"));
    }

    // No menu shortcut is a culling key, and every one still reaches its action from a culling view.
    void menuShortcutsAreNotCullingKeys()
    {
        auto window = makeWindow();
        int shortcuts = 0;
        for (QAction *action : menuActions(window->menuBar()->actions())) {
            for (const QKeySequence &sequence : action->shortcuts()) {
                ++shortcuts;
                const QKeyCombination combination = sequence[0];
                QVERIFY2(combination.keyboardModifiers() & Qt::ControlModifier, qPrintable(action->text()));
                QVERIFY2(!CullKeyMap::overridesShortcut(pressOfCombination(combination)), qPrintable(action->text()));
            }
        }
        QVERIFY(shortcuts > 0);
    }

    void layoutChoosesTheViewAndTheLoupeGoesOver()
    {
        auto window = makeWindow();
        m_store->setImages({suggestedPhoto(1), suggestedPhoto(2), suggestedPhoto(3), suggestedPhoto(4)});
        m_store->setStatus(LibraryStore::Status::connected());
        window->resize(1300, 800);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        DetailColumn *detail = detailOf(window.get());
        QVERIFY(detail);
        ContentView *content = window->contentView();
        QCOMPARE(content->layout(), ContentView::Layout::cull);
        QVERIFY(detail->reviewer()->isVisible());
        QVERIFY(!detail->grid()->isVisible());
        QCOMPARE(detail->reviewer()->items().size(), 4);

        detail->reviewer()->setFocus();
        QTest::keyClick(detail->reviewer(), Qt::Key_Right);
        QCOMPARE(content->cursor(), 1);
        // A menu shortcut still works with the focus in a culling view.
        QTest::keyClick(detail->reviewer(), Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(m_settingsShown, 1);

        content->setLayout(ContentView::Layout::grid);
        QCOMPARE(content->cursor(), 0); // a new layout starts at the first photo
        content->setCursor(1);
        QVERIFY(detail->grid()->isVisible());
        QVERIFY(!detail->reviewer()->isVisible());

        // Space previews: the loupe covers the content below the bars and takes the keys.
        detail->grid()->setFocus();
        QTest::keyClick(detail->grid(), Qt::Key_Space);
        QVERIFY(content->showLoupe());
        LoupeView *loupe = detail->loupe();
        QVERIFY(loupe);
        QCOMPARE(loupe->geometry(), loupe->parentWidget()->rect());
        QCOMPARE(loupe->parentWidget()->mapTo(detail, loupe->parentWidget()->rect().bottomLeft()).y(), detail->rect().bottom());
        QVERIFY(loupe->hasFocus());
        QCOMPARE(loupe->stripTexts().value(1), QStringLiteral("2 / 4"));
        QTest::keyClick(loupe, Qt::Key_Down);
        QCOMPARE(content->cursor(), 2);
        QPointer<LoupeView> closing(loupe);
        QTest::keyClick(loupe, Qt::Key_Escape);
        QVERIFY(!content->showLoupe());
        QVERIFY(!detail->loupe());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(closing.isNull());
        QVERIFY(detail->grid()->hasFocus());

        // The store's photos reach the view in front, and the other one when it comes to the front.
        m_store->setImages({suggestedPhoto(1), suggestedPhoto(2)});
        QTRY_COMPARE_WITH_TIMEOUT(detail->grid()->items().size(), 2, testing::hangGuardMs);
        content->setLayout(ContentView::Layout::cull);
        QCOMPARE(detail->reviewer()->items().size(), 2);
    }
};

KORIMBEL_TEST_MAIN(DetailColumnTest)
#include "tst_detailcolumn.moc"
