// The settings window's content: the tabs in their order with their icons, and the tab view's
// fixed frame inside its margin.

#include "SettingsRig.h"

#include "views/settings/SettingsView.h"
#include "support/TestMain.h"

#include <QLayout>
#include <QTabWidget>
#include <QtTest>

// Each test builds its own rig and a SettingsView on the rig's store, then reads the finished
// widgets without showing a window. The tab test walks the tab widget once, collecting titles and
// page classes. The frame test reads sizes and margins.
class SettingsViewTest : public QObject {
    Q_OBJECT

private slots:
    void tabsInOrder()
    {
        testing::SettingsRig rig;
        SettingsView view(rig.store.get());
        QTabWidget *tabs = view.tabs();
        QStringList titles;
        QStringList classes;
        for (int i = 0; i < tabs->count(); ++i) {
            titles.append(tabs->tabText(i));
            // The class name comes from the page's meta-object, so it is the most derived class
            // that declares Q_OBJECT. A page without that macro would report its base class here.
            classes.append(QString::fromLatin1(tabs->widget(i)->metaObject()->className()));
            QVERIFY2(!tabs->tabIcon(i).isNull(), qPrintable(tabs->tabText(i)));
        }
        QCOMPARE(titles, (QStringList{"Library", "Display", "Culling", "Import", "AI", "Engine", "Publishing", "Backups",
                                      "Photo Library"}));
        QCOMPARE(classes, (QStringList{"LibrarySettings", "DisplaySettings", "CullingSettings", "ImportSettings",
                                       "AISettings", "ConnectionSettings", "PublishingSettings", "BackupSettings",
                                       "PhotoLibrarySettings"}));
        QCOMPARE(tabs->currentIndex(), 0); // no stored tab
    }

    void fixedFrameInsideTheMargin()
    {
        testing::SettingsRig rig;
        SettingsView view(rig.store.get());
        // Equal minimum and maximum sizes are what fix the frame.
        QCOMPARE(view.tabs()->minimumSize(), QSize(720, 640));
        QCOMPARE(view.tabs()->maximumSize(), QSize(720, 640));
        QCOMPARE(view.layout()->contentsMargins(), QMargins(20, 20, 20, 20));
        // The margins count twice: 720 + 2 * 20 = 760 and 640 + 2 * 20 = 680.
        QCOMPARE(view.sizeHint(), QSize(760, 680));
    }
};

KORIMBEL_TEST_MAIN(SettingsViewTest)
#include "tst_settingsview.moc"
