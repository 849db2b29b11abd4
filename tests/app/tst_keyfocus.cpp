// The keys go where the frame is: a menu or a popover opened outside the photo views leaves the
// keyboard with the view that had it, and a photo view without the keyboard draws its framed photo
// in the inactive style; a click on a tile gives the keys back.

#include "ShellFixture.h"
#include "store/LibraryLists.h"
#include "store/PhotoCatalog.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include "app/AppCommands.h"
#include "app/ContentView.h"
#include "app/DetailColumn.h"
#include "app/MainWindow.h"
#include "store/LibraryStore.h"
#include "views/browse/OverviewView.h"
#include "views/browse/PhotoListModel.h"
#include "views/browse/PhotoTileView.h"
#include "views/browse/ReviewerView.h"
#include "views/common/SystemColor.h"
#include "views/sidebar/SidebarDelegate.h"
#include "views/sidebar/SidebarDialogs.h"
#include "views/sidebar/SidebarItem.h"
#include "views/sidebar/SidebarModel.h"
#include "views/sidebar/SidebarTreeView.h"
#include "views/sidebar/SidebarView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QWindow>

#include <functional>

using namespace testing;

namespace {

PhotoCollection focusCollection(qint64 id, const QString &name)
{
    PhotoCollection c = testing::collection(id);
    c.name = name;
    return c;
}

// The main window on a fake engine that answers the lists with six photos and records decisions.
struct FocusShell {
    FakeEngine engine;
    StoreFixture fixture{&engine};
    std::unique_ptr<LibraryStore> store;
    RecordingConnection connection;
    std::unique_ptr<MainWindow> window;
    QList<ImageItem> photos = ratedPhotos(6);
    int quits = 0;

    FocusShell()
    {
        engine.on("GET", QStringLiteral("api/images"), FakeResponse::json(imagesReply(photos)));
        engine.on("GET", QStringLiteral("api/stats"), FakeResponse::json(statsReply(6)));
        engine.on("GET", QStringLiteral("api/collections"),
                  FakeResponse::json(collectionsReply({focusCollection(1, QStringLiteral("One")),
                                                       focusCollection(2, QStringLiteral("Two"))})));
        engine.on("GET", QStringLiteral("api/albums"), FakeResponse::json(albumsReply({testing::album(3, QStringLiteral("Best"))})));
        engine.on("GET", QStringLiteral("api/smart-collections"),
                  FakeResponse::json(smartCollectionsReply({testing::smart(4, QStringLiteral("Starred"))})));
        engine.onPrefix("PUT", QStringLiteral("api/images/"), [](const RecordedRequest &request) {
            ImageItem item = ratedPhoto(request.path.section(u'/', 2, 2).toLongLong());
            item.userDecision = request.json().value(u"decision").toString();
            item.userStars = request.json().value(u"stars").toInteger();
            return FakeResponse::json(wire::encodeObject(item));
        });
        store = fixture.makeStore();
        // The tour and this build's notes were seen: no sheet covers the window when it connects.
        store->defaults().setValue(QStringLiteral("featureTourSeen"), true);
        store->defaults().setValue(QStringLiteral("whatsNewSuppressed"), true);
        store->setCollections({focusCollection(1, QStringLiteral("One")), focusCollection(2, QStringLiteral("Two"))});
        store->setAlbums({testing::album(3, QStringLiteral("Best"))});
        store->setSmartCollections({testing::smart(4, QStringLiteral("Starred"))});
        store->setImages(photos);
        AppCommands::AppActions actions;
        actions.quit = [this] { ++quits; };
        window = std::make_unique<MainWindow>(store.get(), connection.make(), actions, [](MainWindow *) { return true; });
        store->setStatus(LibraryStore::Status::connected());
        window->contentView()->setLayout(ContentView::Layout::grid);
        window->resize(1300, 800);
    }

    ~FocusShell()
    {
        window.reset();
        engine.waitForQuiet();
    }

    bool showActive()
    {
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }

    // Once the popups are gone, the window is active again, as the window system leaves it (the
    // offscreen platform activates a popup as a window of its own, and nothing after it).
    bool backFromPopups()
    {
        return eventually([this] {
            if (QApplication::activePopupWidget())
                return false;
            if (QApplication::activeWindow() == window.get())
                return true;
            window->activateWindow(); // again, should a popup's late activation have come after it
            return false;
        });
    }

    ContentView *content() const { return window->contentView(); }
    DetailColumn *detail() const { return window->findChild<DetailColumn *>(); }
    OverviewView *grid() const { return detail()->grid(); }
    SidebarView *sidebar() const { return window->findChild<SidebarView *>(); }
    SidebarTreeView *list() const { return sidebar()->list(); }

    QPoint rowCentre(const QModelIndex &index) const { return list()->visualRect(index).center(); }
    QPoint tileCentre(int row) const { return grid()->visualRect(grid()->photoModel()->index(row)).center(); }

    // The grid is on screen with its photos, settled, and has the keys.
    bool gridReady() const
    {
        return grid()->isVisible() && grid()->items().size() == photos.size() && !grid()->centringOnAppearance()
               && grid()->hasFocus();
    }

    // A key as the window system delivers it: to whichever widget has the keyboard.
    void type(Qt::Key key) { QTest::keyClick(window->windowHandle(), key); }

    // A right-click as the window system delivers it: the press, the release, then the menu's event.
    void rightClick(QWidget *widget, const QPoint &at)
    {
        QTest::mouseClick(widget, Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::sendEvent(widget, &event);
    }

    int decisionsFor(qint64 id) const
    {
        return engine.count("PUT", QStringLiteral("api/images/%1/decision").arg(id));
    }

    // The colour the grid's frame of the tile at `row` is painted in now.
    QColor frameColour(int row) const
    {
        const QRect tile = grid()->visualRect(grid()->photoModel()->index(row));
        const QRectF picture = PhotoTileView::geometry(tile).picture;
        const QImage shown = grid()->viewport()->grab().toImage();
        const qreal dpr = shown.devicePixelRatio();
        // Halfway across the frame's width, on the left edge's middle.
        return shown.pixelColor(QPointF((picture.left() + 2) * dpr, picture.center().y() * dpr).toPoint());
    }

    QColor accent() const { return grid()->palette().color(QPalette::Active, QPalette::Highlight); }
};

// Presses Escape, as the keyboard would, in every popup that opens while it lives: at once, or from
// inside the event loop of a menu's exec that a click runs.
class PopupEscaper : public QObject {
public:
    PopupEscaper()
    {
        m_poll.setInterval(0);
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] {
            QWidget *popup = QApplication::activePopupWidget();
            if (!popup || !popup->windowHandle())
                return;
            m_escaped = true;
            QTest::keyClick(popup->windowHandle(), Qt::Key_Escape);
        });
        m_poll.start();
    }
    bool escaped() const { return m_escaped; }

private:
    QTimer m_poll;
    bool m_escaped = false;
};

QString describeWidget(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("nothing");
    return QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName();
}

} // namespace

class KeyFocusTest : public QObject {
    Q_OBJECT
private slots:
    // The walk: a collection's menu in the sidebar, dismissed with Escape; then x rejects
    // the photo the grid frames, and an arrow moves the grid's focus, not the sidebar's scope.
    void aSidebarMenuLeavesTheKeysWithTheGrid()
    {
        FocusShell s;
        QVERIFY(s.showActive());
        QVERIFY(eventually([&] { return s.gridReady(); }));
        s.content()->setCursor(2);

        s.rightClick(s.list()->viewport(), s.rowCentre(s.sidebar()->model()->collectionIndex(1)));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QTest::keyClick(menu->windowHandle(), Qt::Key_Escape);
        QVERIFY(s.backFromPopups());

        QVERIFY2(QApplication::focusWidget() == s.grid(),
                 qPrintable(QStringLiteral("the keys went to %1").arg(describeWidget(QApplication::focusWidget()))));
        QCOMPARE(s.frameColour(2), s.accent());
        s.type(Qt::Key_X);
        QVERIFY(eventually([&] { return s.decisionsFor(3) == 1; }));
        const RecordedRequest sent = s.engine.requestsTo("PUT", QStringLiteral("api/images/3/decision")).first();
        QCOMPARE(sent.json().value(u"decision").toString(), QStringLiteral("delete"));
        QVERIFY(eventually([&] { return s.store->images().at(2).userDecision == u"delete"; }));

        s.type(Qt::Key_Right);
        QCOMPARE(s.content()->cursor(), 3);
        QCOMPARE(s.store->selectedCollectionID(), std::nullopt);
    }

    // The sidebar chosen on purpose has the keys (its arrows move its selection); the grid's frame
    // then says the keys are elsewhere, until a click on a tile takes them back.
    void theFrameIsInactiveWhileTheSidebarHasTheKeys()
    {
        FocusShell s;
        QVERIFY(s.showActive());
        QVERIFY(eventually([&] { return s.gridReady(); }));
        s.content()->setCursor(1);
        QCOMPARE(s.frameColour(1), s.accent());

        // A click on the row of the scope shown: the scope stays, the keys go to the sidebar.
        const QModelIndex allPhotos = s.sidebar()->model()->allPhotosIndex();
        QTest::mouseClick(s.list()->viewport(), Qt::LeftButton, {}, s.rowCentre(allPhotos));
        QVERIFY(s.list()->hasFocus());
        QCOMPARE(s.frameColour(1), SystemColor::gray());
        s.type(Qt::Key_X);
        QCOMPARE(s.decisionsFor(2), 0);

        // Back by a click on a tile: that photo is framed as the one the keys reach.
        QTest::mouseClick(s.grid()->viewport(), Qt::LeftButton, {}, s.tileCentre(4));
        QVERIFY(s.grid()->hasFocus());
        QCOMPARE(s.content()->cursor(), 4);
        QCOMPARE(s.frameColour(4), s.accent());
        s.type(Qt::Key_X);
        QVERIFY(eventually([&] { return s.decisionsFor(5) == 1; }));

        // Tab into the sidebar: inactive again; its arrows are its own.
        s.list()->setFocus(Qt::TabFocusReason);
        QCOMPARE(s.frameColour(4), SystemColor::gray());
        s.type(Qt::Key_Down);
        QCOMPARE(s.content()->cursor(), 4);
    }

    // A scope chosen with the pointer puts its photos on screen with the keys: the hint bar's keys
    // decide on the framed photo and the arrows move through the photos, not through the sidebar.
    void aScopeChosenInTheSidebarGivesItsPhotosTheKeys_data()
    {
        QTest::addColumn<QString>("row");
        QTest::newRow("collection") << QStringLiteral("collection");
        QTest::newRow("album") << QStringLiteral("album");
        QTest::newRow("smart collection") << QStringLiteral("smart");
    }
    void aScopeChosenInTheSidebarGivesItsPhotosTheKeys()
    {
        QFETCH(QString, row);
        FocusShell s;
        QVERIFY(s.showActive());
        QVERIFY(eventually([&] { return s.gridReady(); }));

        SidebarModel *model = s.sidebar()->model();
        const QModelIndex index = row == u"collection" ? model->collectionIndex(2)
                                  : row == u"album"    ? model->albumIndex(3)
                                                       : model->indexFor(SidebarItem::smart(4));
        QVERIFY(index.isValid());
        QTest::mouseClick(s.list()->viewport(), Qt::LeftButton, {}, s.rowCentre(index));
        const auto chosen = [&] {
            if (row == u"collection")
                return s.store->selectedCollectionID() == std::optional<qint64>(2);
            if (row == u"album")
                return s.store->selectedAlbumID() == std::optional<qint64>(3);
            return s.store->activeSmartCollectionID() == std::optional<qint64>(4);
        };
        QVERIFY(chosen());
        QVERIFY2(eventually([&] { return s.gridReady(); }),
                 qPrintable(QStringLiteral("the keys went to %1").arg(describeWidget(QApplication::focusWidget()))));

        // Return keeps the framed photo (it stays in the list, so the frame stays where it is).
        s.content()->setCursor(1);
        s.type(Qt::Key_Return);
        QVERIFY(eventually([&] { return s.decisionsFor(2) == 1; }));
        QVERIFY(eventually([&] { return s.store->images().at(1).userDecision == u"keep"; }));
        s.type(Qt::Key_Right);
        QCOMPARE(s.content()->cursor(), 2);
        s.type(Qt::Key_Down);
        QVERIFY(chosen());
    }

    // Walking the sidebar with the keys keeps them there, scope after scope.
    void theSidebarWalkedWithKeysKeepsThem()
    {
        FocusShell s;
        QVERIFY(s.showActive());
        QVERIFY(eventually([&] { return s.gridReady(); }));
        s.list()->setFocus(Qt::TabFocusReason);
        s.list()->setCurrentIndex(s.sidebar()->model()->allPhotosIndex());
        for (int step = 0; step < 3; ++step) {
            s.type(Qt::Key_Down);
            QVERIFY2(QApplication::focusWidget() == s.list(),
                     qPrintable(QStringLiteral("step %1: the keys went to %2").arg(step).arg(describeWidget(QApplication::focusWidget()))));
        }
        QVERIFY(s.store->selectedCollectionID().has_value() || s.store->selectedAlbumID().has_value());
    }

    // The window's shortcuts work once a sheet has closed: Ctrl+Q quits after the lock sheet is
    // cancelled.
    void theShortcutsWorkAfterASheetCloses()
    {
        FocusShell s;
        QVERIFY(s.showActive());
        QVERIFY(eventually([&] { return s.gridReady(); }));
        s.sidebar()->setLockTarget(SidebarView::LockTarget{focusCollection(1, QStringLiteral("One")),
                                                           SidebarView::LockTarget::Mode::lock});
        QDialog *sheet = s.sidebar()->dialogs()->lockSheet();
        QVERIFY(sheet);
        QVERIFY(eventually([&] { return sheet->isVisible() && QApplication::activeWindow() == sheet; }));
        QTest::keyClick(sheet->windowHandle(), Qt::Key_Escape);
        QVERIFY(eventually([&] { return !s.sidebar()->dialogs()->lockSheet(); }));

        QVERIFY2(eventually([&] { return QApplication::activeWindow() == s.window.get(); }),
                 qPrintable(QStringLiteral("active: %1").arg(describeWidget(QApplication::activeWindow()))));
        QTest::keyClick(s.window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(eventually([&] { return s.quits == 1; }));
    }

    // The reviewer frames its photo the same way.
    void theReviewerFrameFollowsTheKeys()
    {
        FocusShell s;
        s.content()->setLayout(ContentView::Layout::cull);
        QVERIFY(s.showActive());
        ReviewerView *reviewer = s.detail()->reviewer();
        QVERIFY(eventually([&] { return reviewer->isVisible() && reviewer->items().size() == 6; }));
        reviewer->setFocus(Qt::MouseFocusReason);
        const auto frameShown = [&](const QColor &colour) {
            const QImage shown = reviewer->grab().toImage();
            const qreal dpr = shown.devicePixelRatio();
            QWidget *tile = reviewer->tiles().at(0);
            const QRectF picture = PhotoTileView::geometry(QRectF(tile->rect())).picture;
            const QPoint at = tile->mapTo(reviewer, QPointF(picture.left() + 2, picture.center().y()).toPoint());
            return shown.pixelColor(QPointF(QPointF(at) * dpr).toPoint()) == colour;
        };
        QVERIFY(frameShown(s.accent()));
        s.list()->setFocus(Qt::TabFocusReason);
        QVERIFY(frameShown(SystemColor::gray()));
    }

    // Every menu and popover the window opens outside the photo views, dismissed with Escape,
    // leaves the keys with the grid.
    void menusAndPopoversLeaveTheKeys_data()
    {
        QTest::addColumn<QString>("anchor");
        QTest::newRow("collection row menu") << QStringLiteral("collection");
        QTest::newRow("album row menu") << QStringLiteral("album");
        QTest::newRow("smart collection row menu") << QStringLiteral("smart");
        QTest::newRow("section info popover") << QStringLiteral("info");
        QTest::newRow("add source menu") << QStringLiteral("addSource");
        QTest::newRow("sort menu") << QStringLiteral("sortMenu");
        QTest::newRow("show picker") << QStringLiteral("showPicker");
        QTest::newRow("match picker") << QStringLiteral("matchPicker");
        QTest::newRow("people filter") << QStringLiteral("peopleFilterButton");
        QTest::newRow("places filter") << QStringLiteral("locationFilterButton");
        QTest::newRow("jobs popover") << QStringLiteral("jobsButton");
        QTest::newRow("engine popover") << QStringLiteral("engineButton");
    }
    void menusAndPopoversLeaveTheKeys()
    {
        QFETCH(QString, anchor);
        FocusShell s;
        QVERIFY(s.showActive());
        QVERIFY(eventually([&] { return s.gridReady(); }));
        s.content()->setCursor(1);

        PopupEscaper escaper;
        SidebarModel *model = s.sidebar()->model();
        if (anchor == u"collection") {
            s.rightClick(s.list()->viewport(), s.rowCentre(model->collectionIndex(1)));
        } else if (anchor == u"album") {
            s.rightClick(s.list()->viewport(), s.rowCentre(model->albumIndex(3)));
        } else if (anchor == u"smart") {
            s.rightClick(s.list()->viewport(), s.rowCentre(model->indexFor(SidebarItem::smart(4))));
        } else if (anchor == u"info") {
            const QModelIndex header = model->sectionIndex(QStringLiteral("collections"));
            QStyleOptionViewItem option;
            option.rect = s.list()->visualRect(header);
            QTest::mouseClick(s.list()->viewport(), Qt::LeftButton, {},
                              SidebarDelegate::infoButtonRect(option, header).center());
        } else {
            auto *button = s.window->findChild<QWidget *>(anchor);
            QVERIFY2(button && button->isVisible(), qPrintable(anchor));
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        }
        QVERIFY(eventually([&] { return escaper.escaped(); }));
        QVERIFY(s.backFromPopups());

        QVERIFY2(QApplication::focusWidget() == s.grid(),
                 qPrintable(QStringLiteral("the keys went to %1 (active window: %2)")
                                .arg(describeWidget(QApplication::focusWidget()), describeWidget(QApplication::activeWindow()))));
        s.type(Qt::Key_X);
        QVERIFY(eventually([&] { return s.decisionsFor(2) == 1; }));
    }
};

KORIMBEL_TEST_MAIN(KeyFocusTest)
#include "tst_keyfocus.moc"
