// The welcome screen and the create, open and save-a-copy panels.

#include "ShellFixture.h"

#include "app/LibraryPanels.h"
#include "app/WelcomeView.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace testing;
using Status = LibraryStore::Status;

class WelcomeViewTest : public QObject, private ShellFixture {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_folder;

    QString folderPath(const QString &name) const { return QDir::cleanPath(m_folder->filePath(name)); }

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
        m_store->rememberOpenedLibrary(gone);
        m_store->rememberOpenedLibrary(summer);
        m_store->setLibraryName(QStringLiteral("Beach days"), summer);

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
        QCOMPARE(m_connection.opened, QList<QUrl>{gone});
    }

    void openLibraryChoosesAPackage()
    {
        const QString package = folderPath(QStringLiteral("Trip.korimbel"));
        QVERIFY(QDir().mkpath(package));
        WelcomeView view(m_store.get(), m_connection.make());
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

    void openLibraryEntersPlainFolders()
    {
        const QString plain = folderPath(QStringLiteral("Pictures"));
        QVERIFY(QDir().mkpath(plain));
        LibraryPanels panels(m_store.get(), m_connection.make());
        bool stayedOpen = false;
        whenDialogShows<QFileDialog>([&](QFileDialog *panel) {
            chooseInPanel(panel, plain);
            stayedOpen = panel->isVisible();
            QCOMPARE(QDir::cleanPath(panel->directory().absolutePath()), plain);
            panel->reject();
        });
        panels.openLibraryPanel(nullptr);
        QVERIFY(stayedOpen);
        QVERIFY(m_connection.opened.isEmpty());
    }

    void cancelledPanelDoesNothing()
    {
        LibraryPanels panels(m_store.get(), m_connection.make());
        whenDialogShows<QFileDialog>([](QFileDialog *panel) { panel->reject(); });
        panels.createLibraryPanel(nullptr);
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

    void newLibraryCreatesOpensAndAsksForAName()
    {
        QFETCH(bool, connects);
        m_connection.onOpen = [&](const QUrl &) {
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
            chooseInPanel(panel, folderPath(QStringLiteral("Holiday"))); // the extension is added
        });
        view.findChild<QPushButton *>(QStringLiteral("newLibraryButton"))->click();
        QVERIFY(eventually([&] { return !m_connection.opened.isEmpty(); }));
        QCOMPARE(m_connection.opened, QList<QUrl>{QUrl::fromLocalFile(expected)});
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
        QTest::qWait(300);
        QVERIFY(!shown);
        QVERIFY(m_connection.saved.isEmpty());
    }

    void saveCopyOffersTheLibraryName()
    {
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
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(LibraryPanels::isLibraryPackage(path), package);
    }
};

QTEST_MAIN(WelcomeViewTest)
#include "tst_welcomeview.moc"
