// The sidebar against the real stand-in engine: a collection moved by a drop and by Move to, and a
// collection dropped on an album adding its photos to the album's count.

#include "SidebarRig.h"
#include "standin/SlowJobs.h"

#include "support/Await.h"
#include "views/common/DragPayload.h"
#include "views/sidebar/ImportSheet.h"
#include "views/sidebar/SidebarImport.h"
#include "views/sidebar/SidebarDialogs.h"
#include "views/sidebar/SidebarJobsFooter.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QSet>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

using standin::StandinProcess;
using testing::await;
using testing::eventually;

namespace {

std::optional<PhotoCollection> collectionNamed(const LibraryStore &store, const QString &name)
{
    for (const PhotoCollection &c : store.collections())
        if (c.name == name)
            return c;
    return std::nullopt;
}

void dropRecord(SidebarView &view, const QModelIndex &index, QMimeData *data)
{
    view.list()->scrollTo(index);
    const QPoint at = view.list()->visualRect(index).center();
    QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.list()->viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.list()->viewport(), &move);
    QDropEvent drop(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.list()->viewport(), &drop);
}

} // namespace

class SidebarStandinTest : public QObject {
    Q_OBJECT

private slots:
    void dropsAndMovesAgainstTheEngine()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        QVERIFY(QDir(photos.path()).mkpath("Alpha") && QDir(photos.path()).mkpath("Beta"));
        standin::writePhotos(photos.filePath("Alpha"), 3, 10);
        standin::writePhotos(photos.filePath("Beta"), 2, 20);
        StandinProcess engine(library.filePath("L.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));
        QCOMPARE(engine.send("POST", "api/albums", {{"name", "Keepers"}, {"parent_id", 0}}).status, 200);

        testing::StoreFixture fixture;
        fixture.defaults->setValue("enginePort", engine.port);
        std::unique_ptr<LibraryStore> store = fixture.makeStore();
        await(store->reloadCollections());
        await(store->reloadAlbums());
        SidebarView view(store.get(), {}, {});
        view.resize(300, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const auto alpha = collectionNamed(*store, "Alpha");
        const auto beta = collectionNamed(*store, "Beta");
        QVERIFY(alpha && beta);
        QCOMPARE(beta->parentId, alpha->parentId);
        view.setExpandedCollections({alpha->parentId});

        // Beta dropped on Alpha goes below it.
        std::unique_ptr<QMimeData> dragged(DragPayload::mimeData(DraggedCollection{beta->id}));
        dropRecord(view, view.model()->collectionIndex(alpha->id), dragged.get());
        QVERIFY(eventually([&] { return collectionNamed(*store, "Beta")->parentId == alpha->id; }));
        QCOMPARE(view.model()->collectionIndex(beta->id).parent(), view.model()->collectionIndex(alpha->id));

        // Move to ▸ Top Level takes it out again.
        view.setExpandedCollections({alpha->parentId, alpha->id});
        std::unique_ptr<QMenu> menu(view.contextMenu(view.model()->collectionIndex(beta->id)));
        QMenu *moveTo = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == u"Move to")
                moveTo = action->menu();
        QVERIFY(moveTo);
        QCOMPARE(moveTo->actions().first()->text(), QStringLiteral("Top Level"));
        moveTo->actions().first()->trigger();
        QVERIFY(eventually([&] { return collectionNamed(*store, "Beta")->parentId == 0; }));

        // Alpha dropped on the album adds its three photos.
        QCOMPARE(store->albums().size(), 1);
        const qint64 albumID = store->albums().first().id;
        QCOMPARE(view.model()->albumIndex(albumID).data().toString(), QStringLiteral("Keepers  \u00B7  0"));
        std::unique_ptr<QMimeData> whole(DragPayload::mimeData(DraggedCollection{alpha->id}));
        dropRecord(view, view.model()->albumIndex(albumID), whole.get());
        QVERIFY(eventually([&] { return store->albums().first().fileCount == 3; }));
        QCOMPARE(view.model()->albumIndex(albumID).data().toString(), QStringLiteral("Keepers  \u00B7  3"));
        QTest::qWait(200); // the reloads the moves started end before the store goes
    }

    // A folder chosen with Add Source ▸ Folder…, confirmed in the sheet with descriptions and
    // duplicates on: the import runs with the footer showing it, the new collections come up with
    // their counts, the duplicate scan follows and fills the duplicates section, and without Ollama
    // the setup sheet is asked for instead of a describe request.
    void folderImportThroughTheSheet()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        QVERIFY(QDir(photos.path()).mkpath("Alpha") && QDir(photos.path()).mkpath("Beta"));
        standin::writePhotos(photos.filePath("Alpha"), 3, 10);
        standin::writePhotos(photos.filePath("Beta"), 2, 20);
        QVERIFY(QFile::copy(photos.filePath("Alpha/p000.jpg"), photos.filePath("Beta/copy.jpg")));
        StandinProcess engine(library.filePath("L.korimbel"), standin::slowJobs(120));
        QVERIFY(engine.start());

        testing::StoreFixture fixture;
        fixture.defaults->setValue("enginePort", engine.port);
        fixture.defaults->setValue("importDescribe", true);
        fixture.defaults->setValue("importRunDedup", true);
        std::unique_ptr<LibraryStore> store = fixture.makeStore();
        await(store->reloadCollections());
        SidebarView view(store.get(), {}, {});
        auto picker = std::make_shared<testing::ScriptedFilePicker>();
        picker->answer = photos.path();
        view.setFilePicker(picker);
        view.resize(300, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        view.addSourceButton()->menu()->actions().first()->trigger();
        auto *sheet = qobject_cast<ImportSheet *>(view.dialogs()->importSheet());
        QVERIFY(sheet);
        QVERIFY(sheet->describeSwitch()->isChecked() && sheet->dedupSwitch()->isChecked());
        sheet->importButton()->click();
        QVERIFY(!view.dialogs()->importSheet());

        // The footer follows the import while the window keeps answering.
        QLabel *footerTitle = nullptr;
        QVERIFY(eventually([&] {
            for (QLabel *label : view.footer()->findChildren<QLabel *>())
                if (label->isVisible() && label->text() == u"Importing photos")
                    footerTitle = label;
            return footerTitle != nullptr;
        }));
        QVERIFY(eventually([&] { return collectionNamed(*store, "Alpha") && collectionNamed(*store, "Beta"); }));
        // The duplicate scan follows, then the duplicates are read again; without Ollama the setup
        // sheet is asked for.
        QVERIFY(eventually([&] { return store->dupReport() && store->dupReport()->exactGroups >= 1; }));
        QVERIFY(eventually([&] { return store->ollamaSetup().has_value(); }));
        QVERIFY(eventually([&] {
            const auto alpha = collectionNamed(*store, "Alpha");
            return alpha && view.model()->collectionIndex(alpha->id).data().toString().endsWith(u"·  3");
        }));
        QVERIFY(view.model()->indexFor(SidebarItem::duplicates()).isValid());
        QTest::qWait(300);
    }

    // A file moved to another folder and a folder renamed on disk, then the folder imported again:
    // the loaded list holds the same photos, each once with its id, at their new paths and with the
    // user's decision, as a fresh read of the engine's list does.
    void aFolderImportedAgainAfterMovesKeepsTheLoadedPhotos()
    {
        QTemporaryDir library;
        QTemporaryDir photos;
        QVERIFY(QDir(photos.path()).mkpath("Alpha") && QDir(photos.path()).mkpath("Beta"));
        standin::writePhotos(photos.filePath("Alpha"), 3, 10);
        standin::writePhotos(photos.filePath("Beta"), 2, 20);
        StandinProcess engine(library.filePath("L.korimbel"));
        QVERIFY(engine.start());
        QCOMPARE(standin::importFolder(engine, photos.path()).value("state").toString(), QStringLiteral("done"));

        testing::StoreFixture fixture;
        fixture.defaults->setValue("enginePort", engine.port);
        std::unique_ptr<LibraryStore> store = fixture.makeStore();
        await(store->reloadImages());
        QCOMPARE(store->images().size(), 5);
        QHash<QString, qint64> idOf;
        for (const ImageItem &item : store->images())
            idOf.insert(QFileInfo(item.path).fileName() + QFileInfo(item.path).dir().dirName(), item.id);
        const qint64 moved = idOf.value("p000.jpgAlpha");
        const qint64 stayed = idOf.value("p001.jpgAlpha");
        QVERIFY(moved > 0 && stayed > 0);
        await(store->setDecision(moved, QStringLiteral("keep"), 3));

        QVERIFY(QFile::rename(photos.filePath("Alpha/p000.jpg"), photos.filePath("Beta/moved.jpg")));
        QVERIFY(QDir(photos.path()).rename("Alpha", "Gamma"));
        await(SidebarImport::importTask(QPointer<LibraryStore>(store.get()), photos.path(), ImportChoices{}));

        const auto engineList = [&] {
            QList<std::pair<qint64, QString>> rows;
            for (const QJsonValue &p : engine.get(QStringLiteral("api/images")).object().value("images").toArray())
                rows.append({p.toObject().value("id").toInteger(), p.toObject().value("path").toString()});
            return rows;
        };
        const auto loadedList = [&] {
            QList<std::pair<qint64, QString>> rows;
            for (const ImageItem &item : store->images())
                rows.append({item.id, item.path});
            return rows;
        };
        QVERIFY(eventually([&] { return loadedList() == engineList(); }));
        QCOMPARE(store->images().size(), 5);
        QSet<qint64> ids;
        for (const ImageItem &item : store->images())
            ids.insert(item.id);
        QCOMPARE(ids, QSet<qint64>(idOf.cbegin(), idOf.cend()));
        const qsizetype row = store->imagesIndex().row(moved);
        QVERIFY(row >= 0);
        QCOMPARE(store->images().at(row).path, photos.filePath("Beta/moved.jpg"));
        QCOMPARE(store->images().at(row).userDecision, QStringLiteral("keep"));
        QCOMPARE(store->images().at(store->imagesIndex().row(stayed)).path, photos.filePath("Gamma/p001.jpg"));
        QCOMPARE(store->stats().total, 5);
    }
};

KORIMBEL_TEST_MAIN(SidebarStandinTest)
#include "tst_sidebarstandin.moc"
