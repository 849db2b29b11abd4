// What a smart collection saved from a search hands its jobs, against the real stand-in engine: its
// Export…, Back Up… and Publish to Web… take the photos its opened page lists (search results are
// not narrowed by the Show filter or the star floors), the counts the window shows are what they
// write, and an export's failure goes from the message line once an export succeeds.

#include "ShellFixture.h"
#include "standin/PhotoFixtures.h"
#include "standin/StandinProcess.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include "app/ContentView.h"
#include "app/CountsBar.h"
#include "app/DetailColumn.h"
#include "app/MessageLine.h"
#include "app/SearchResultsView.h"
#include "engine/models/ImageItem.h"
#include "engine/models/SmartCollection.h"
#include "store/LibraryStore.h"
#include "views/common/TextPromptDialog.h"
#include "views/library/BackupSheet.h"
#include "views/library/ExportSheet.h"
#include "views/library/PublishSheet.h"
#include "views/sidebar/SidebarDialogs.h"
#include "views/sidebar/SidebarItem.h"
#include "views/sidebar/SidebarModel.h"
#include "views/sidebar/SidebarView.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace testing;

namespace {

// The names of the files a job wrote into the folder, without their extensions.
QSet<QString> namesIn(const QString &folder)
{
    QSet<QString> names;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        names.insert(QFileInfo(files.next()).completeBaseName());
    return names;
}

FolderChooser answering(const QString &folder)
{
    return [folder](const QString &, const QString &) { return std::optional<QString>(folder); };
}

} // namespace

class SmartCollectionJobsTest : public QObject, private ShellFixture {
    Q_OBJECT
private:
    QTemporaryDir m_library;
    QTemporaryDir m_photos;
    std::unique_ptr<standin::StandinProcess> m_engine;
    QHash<qint64, QString> m_names; // every photo's name, by id
    SmartCollection m_harbour;      // "harbour" with Show on Suggested
    int m_galleries = 0;

    QString libraryPath() const { return m_library.filePath(QStringLiteral("Jobs.korimbel")); }

    // The photos the engine put in the gallery, by name.
    QSet<QString> galleryNames(const QString &subdomain) const
    {
        QFile file(libraryPath() + QStringLiteral("/galleries/.access/%1.copies").arg(subdomain));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QSet<QString> names;
        for (const QJsonValue &copy : QJsonDocument::fromJson(file.readAll()).object().value("copies").toArray())
            names.insert(m_names.value(copy["file_id"].toInteger()));
        return names;
    }
    // How many photos the gallery's page shows its guests.
    int galleryPhotos(const QString &subdomain) const
    {
        const standin::HttpResult page = m_engine->get(QStringLiteral("galleries/%1/").arg(subdomain));
        return page.status == 200 ? int(page.body.count("<img src=\"photo-")) : -1;
    }

    // Opens the smart collection in the window and waits for its page: the names it lists.
    static QSet<QString> openedPage(ContentView &view, const LibraryStore &store, const SmartCollection &smart, int expected)
    {
        view.applySmartCollection(smart);
        if (!eventually([&] { return view.searching() && store.searchResults().size() == expected; }))
            return {};
        QSet<QString> names;
        const PhotoRowList &visible = view.visibleImages();
        for (qsizetype i = 0; i < visible.size(); ++i)
            names.insert(QFileInfo(visible.at(i).path).completeBaseName());
        return names;
    }

    // Runs the sidebar's Export… of the smart collection into `folder` and waits for its end.
    static bool exportFromSidebar(SidebarView &sidebar, const SmartCollection &smart, const QString &folder)
    {
        sidebar.setSmartToExport(smart);
        auto *sheet = qobject_cast<ExportSheet *>(sidebar.dialogs()->exportSmartSheet());
        if (!sheet)
            return false;
        sheet->setFolderChooser(answering(folder));
        sheet->chooseFolder();
        sheet->startExport();
        return eventually([&] { return !sidebar.smartToExport(); });
    }

    // Runs the sidebar's Publish to Web… of the smart collection and waits for the gallery's address.
    QString publishFromSidebar(SidebarView &sidebar, const SmartCollection &smart)
    {
        const QString subdomain = QStringLiteral("harbour%1").arg(++m_galleries);
        sidebar.setSmartToPublish(smart);
        auto *sheet = qobject_cast<PublishSheet *>(sidebar.dialogs()->publishSmartSheet());
        if (!sheet)
            return {};
        sheet->show();
        sheet->findChild<QLineEdit *>(QStringLiteral("subdomain"))->setText(subdomain);
        sheet->publish();
        if (!eventually([&] { return sheet->page() == PublishSheet::Page::published; }))
            return {};
        sheet->reject(); // Done
        return subdomain;
    }

private slots:
    void initTestCase()
    {
        // "harbour" can't turn up by chance in the folders' random names, which the search reads too.
        int seed = 11;
        for (const char *name : {"harbour boat", "harbour crane", "harbour gull", "meadow"})
            QVERIFY(fixtures::writePhoto(m_photos.filePath(QString::fromLatin1(name) + QStringLiteral(".jpg")), seed++));
        m_engine = std::make_unique<standin::StandinProcess>(libraryPath());
        QVERIFY(m_engine->start());
        QCOMPARE(standin::importFolder(*m_engine, m_photos.path()).value("state").toString(), QStringLiteral("done"));
        for (const QJsonValue &image : m_engine->get(QStringLiteral("api/images")).object().value("images").toArray())
            m_names.insert(image["id"].toInteger(), QFileInfo(image["path"].toString()).completeBaseName());
        QCOMPARE(m_names.size(), 4);
        // The crane is rejected: Suggested would hide it.
        const qint64 crane = m_names.key(QStringLiteral("harbour crane"));
        QCOMPARE(m_engine->request("PUT", QStringLiteral("api/images/%1/decision").arg(crane), {},
                                   R"({"decision":"delete","stars":0})")
                     .status,
                 200);
        const standin::HttpResult saved = m_engine->send(
            "POST", QStringLiteral("api/smart-collections"),
            {{"name", "Harbour"}, {"show", "survivors"}, {"min_ai", 0}, {"min_user", 0}, {"search", "harbour"}});
        QCOMPARE(saved.status, 200);
        m_harbour.id = saved.object()["id"].toInteger();
        m_harbour.name = QStringLiteral("Harbour");
        m_harbour.show = QStringLiteral("survivors");
        m_harbour.search = QStringLiteral("harbour");
    }

    void init()
    {
        openShell();
        m_fixture->defaults->setValue(QStringLiteral("enginePort"), m_engine->port);
        m_fixture->defaults->setValue(QStringLiteral("publishServerURL"), m_engine->url({}).toString());
    }
    void cleanup() { closeShell(); }

    // The opened page lists every result, the rejected crane too; each job takes the same photos.
    void aSavedSearchTakesWhatItsPageLists_data()
    {
        QTest::addColumn<QString>("job");
        QTest::newRow("export") << "export";
        QTest::newRow("back up") << "back up";
        QTest::newRow("publish") << "publish";
    }
    void aSavedSearchTakesWhatItsPageLists()
    {
        QFETCH(QString, job);
        ContentView view(m_store.get(), m_connection.make());
        const QSet<QString> listed = openedPage(view, *m_store, m_harbour, 3);
        QCOMPARE(listed, (QSet<QString>{QStringLiteral("harbour boat"), QStringLiteral("harbour crane"),
                                        QStringLiteral("harbour gull")}));
        // Suggested would let some of them through, not the crane: the page is not filtered by it.
        int suggested = 0;
        for (const ImageItem &photo : m_store->searchResults()) {
            if (photo.matchesStatusFilter(m_harbour.show))
                ++suggested;
        }
        QVERIFY(suggested > 0 && suggested < 3);

        SidebarView sidebar(m_store.get(), [](const SmartCollection &) {}, [] {});
        QSet<QString> taken;
        if (job == u"export") {
            QTemporaryDir folder;
            QVERIFY(exportFromSidebar(sidebar, m_harbour, folder.path()));
            taken = namesIn(folder.path());
        } else if (job == u"back up") {
            sidebar.backUpSmartCollection(m_harbour);
            QVERIFY(eventually([&] { return sidebar.dialogs()->backupSheet() != nullptr; }));
            auto *sheet = qobject_cast<BackupSheet *>(sidebar.dialogs()->backupSheet());
            QVERIFY(sheet);
            QTemporaryDir folder;
            sheet->setFolderChooser(answering(folder.path()));
            sheet->show();
            // The sheet's estimate counts the same photos.
            QVERIFY(eventually([&] { return sheet->backUpEnabled(); }));
            QCOMPARE(sheet->estimate()->count, qint64(listed.size()));
            sheet->chooseFolderAndBackUp();
            QVERIFY(eventually([&] { return !sidebar.backupTarget(); }));
            taken = namesIn(folder.path());
        } else {
            const QString gallery = publishFromSidebar(sidebar, m_harbour);
            QVERIFY(!gallery.isEmpty());
            taken = galleryNames(gallery);
        }
        QCOMPARE(taken, listed);
    }

    // A new user's walk: Show on Suggested, a search typed and saved from the window, opened again
    // from the sidebar, exported and published: the count the window shows is the number of files
    // the export writes and of photos the gallery shows, and the line reports no failure.
    void aNewUsersWalk()
    {
        ContentView view(m_store.get(), m_connection.make());
        DetailColumn column(m_store.get(), &view);
        SidebarView sidebar(m_store.get(), [&view](const SmartCollection &smart) { view.applySmartCollection(smart); },
                            [&view] { view.beginSavingSmartCollection(); });

        view.setFilter(ContentView::Filter::survivors);
        view.setSearchText(QStringLiteral("harbour"));
        await(view.runSearch());
        QVERIFY(view.searching());
        sidebar.saveSmart();
        TextPromptDialog *prompt = view.smartCollectionPrompt();
        QVERIFY(prompt);
        QTest::keyClicks(prompt->field(), QStringLiteral("By the water"));
        prompt->confirmButton()->click();
        const auto saved = [&]() -> std::optional<SmartCollection> {
            for (const SmartCollection &smart : m_store->smartCollections()) {
                if (smart.name == u"By the water")
                    return smart;
            }
            return std::nullopt;
        };
        QVERIFY(eventually([&] { return saved().has_value(); }));
        QCOMPARE(saved()->show, QStringLiteral("survivors"));

        view.endSearch();
        QVERIFY(eventually([&] { return !view.searching() && m_store->searchResults().isEmpty(); }));
        sidebar.rowActivated(sidebar.model()->indexFor(SidebarItem::smart(saved()->id)));
        QVERIFY(eventually([&] { return view.searching() && !m_store->searchResults().isEmpty(); }));
        QVERIFY(eventually([&] { return column.countsBar()->shownLabel()->text() == QStringLiteral("3 shown"); }));
        QCOMPARE(column.searchResults()->header()->text(), QStringLiteral("3 results for \u201Charbour\u201D"));

        QTemporaryDir folder;
        QVERIFY(exportFromSidebar(sidebar, *saved(), folder.path()));
        QCOMPARE(namesIn(folder.path()).size(), 3);
        const QString gallery = publishFromSidebar(sidebar, *saved());
        QVERIFY(!gallery.isEmpty());
        QCOMPARE(galleryPhotos(gallery), 3);
        QCOMPARE(galleryNames(gallery), namesIn(folder.path()));
        QVERIFY2(!column.messageLine()->showsMessage(), qPrintable(column.messageLine()->messageLabel()->fullText()));
    }

    // The issue's walk: an export into a folder that can't be written, then one into a good folder:
    // the failure goes. A publish in between succeeds, and leaves the export's failure alone.
    void aGoodExportTakesTheFailedOnesMessageDown()
    {
        ContentView view(m_store.get(), m_connection.make());
        MessageLine line(m_store.get(), &view);
        SidebarView sidebar(m_store.get(), [](const SmartCollection &) {}, [] {});
        QTemporaryDir parent;
        const QString missing = parent.filePath(QStringLiteral("not there"));
        QVERIFY(exportFromSidebar(sidebar, m_harbour, missing));
        QVERIFY(line.showsMessage());
        const QString failure = line.messageLabel()->fullText();
        QVERIFY2(failure.startsWith(QStringLiteral("Export failed to start: ")), qPrintable(failure));

        QVERIFY(!publishFromSidebar(sidebar, m_harbour).isEmpty());
        QVERIFY(line.showsMessage());
        QCOMPARE(line.messageLabel()->fullText(), failure);

        QTemporaryDir folder;
        QVERIFY(exportFromSidebar(sidebar, m_harbour, folder.path()));
        QCOMPARE(namesIn(folder.path()).size(), 3);
        QVERIFY2(!line.showsMessage(), qPrintable(line.messageLabel()->fullText()));
    }
};

KORIMBEL_TEST_MAIN(SmartCollectionJobsTest)
#include "tst_smartcollectionjobs.moc"
