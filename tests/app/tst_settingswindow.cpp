// The settings window: a window of fixed size around the settings view, whose Library tab saves a
// copy of an older folder library through the application's library connection.

#include "ShellFixture.h"

#include "app/SettingsWindow.h"
#include "views/settings/SettingsView.h"
#include "support/TestMain.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

using testing::eventually;

// Checks the settings window's fixed size and its first tab, then drives the conversion of a
// folder library from button to save panel. The connection is the fixture's, which records the
// requested destination in a list that the test reads.
class SettingsWindowTest : public QObject, private testing::ShellFixture {
    Q_OBJECT

private slots:
    void init() { openShell(); }
    void cleanup() { closeShell(); }

    void fixedSizeAroundTheTabs()
    {
        SettingsWindow window(m_store.get(), m_connection.make());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Settings"));
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(window.minimumSize(), QSize(760, 680));
        QCOMPARE(window.maximumSize(), QSize(760, 680));
        QCOMPARE(window.settingsView()->tabs()->currentIndex(), 0);
    }

    void convertSavesACopyOfTheFolderLibrary()
    {
        QTemporaryDir folder;
        const QUrl older = QUrl::fromLocalFile(folder.filePath(QStringLiteral("Photos 2019")));
        QDir().mkpath(older.toLocalFile());
        m_store->setCurrentLibrary(older);
        SettingsWindow window(m_store.get(), m_connection.make());
        window.show();
        auto *convert = window.findChild<QPushButton *>(QStringLiteral("convert"));
        // isVisible() is true only if the ancestors are shown as well, hence the show() before it.
        // The null check comes first in case no such button exists.
        QVERIFY(convert && convert->isVisible());
        const QString destination = QDir::cleanPath(folder.filePath(QStringLiteral("Photos 2019.korimbel")));
        // Arranged before the click, because the click is what brings the panel up.
        testing::whenDialogShows<QFileDialog>([&](QFileDialog *panel) {
            QCOMPARE(panel->labelText(QFileDialog::Accept), QStringLiteral("Save"));
            testing::chooseInPanel(panel, destination);
        });
        convert->click();
        QVERIFY(eventually([&] { return !m_connection.saved.isEmpty(); }));
        // Comparing the whole list also catches a second save.
        QCOMPARE(m_connection.saved, QList<QUrl>{QUrl::fromLocalFile(destination)});
    }
};

KORIMBEL_TEST_MAIN(SettingsWindowTest)
#include "tst_settingswindow.moc"
