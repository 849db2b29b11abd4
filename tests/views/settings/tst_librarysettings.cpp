// The Library tab: its two contents, the name field and its placeholder, when Save is enabled, what
// Save stores, and the conversion panel.

#include "SettingsRig.h"

#include "views/common/ElidedPathLabel.h"
#include "views/settings/LibrarySettings.h"
#include "support/TestMain.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using testing::SettingsRig;
using testing::eventually;

namespace {

// Looks the child up by object name, then asks whether it would be visible once the tab itself is.
// A name that matches no child also gives false, so a hidden widget and a missing one look the
// same; a check for false says little about a name that no other test finds visible.
bool libraryTabShows(const LibrarySettings &tab, const char *name)
{
    auto *widget = tab.findChild<QWidget *>(QLatin1String(name));
    return widget && widget->isVisibleTo(&tab);
}

} // namespace

// Each test builds its own rig first and the tab after it. The tab is handed a raw pointer to the
// rig's store, so it has to be destroyed before the rig, which the order of the two declarations
// ensures. Opening, closing and renaming go through the store, and the tab is then read back
// through its accessors and named children.
class LibrarySettingsTest : public QObject {
    Q_OBJECT

private slots:
    void noLibraryOpen()
    {
        SettingsRig rig;
        LibrarySettings tab(rig.store.get(), {});
        tab.show();
        QVERIFY(libraryTabShows(tab, "noLibrary"));
        QCOMPARE(tab.findChild<QLabel *>(QStringLiteral("noLibrary"))->text(), QStringLiteral("Open a library to name it."));
        QVERIFY(!libraryTabShows(tab, "name"));
        QVERIFY(!libraryTabShows(tab, "save"));
        // With no library open there is no file name to fall back on, so the application's own
        // name is used.
        QCOMPARE(tab.currentName(), QStringLiteral("Korimbel"));
    }

    // The suffix is dropped from a library file's name whatever its letter case, while a folder
    // keeps its whole name. The last column also decides whether the section holding the
    // conversion button is expected.
    void libraryFileShowsItsNameOnly_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<bool>("folderLibrary");
        QTest::newRow("file") << "Trip.korimbel" << "Trip" << false;
        QTest::newRow("file, other case") << "Trip.KORIMBEL" << "Trip" << false;
        QTest::newRow("older folder") << "Photos 2019" << "Photos 2019" << true;
    }
    void libraryFileShowsItsNameOnly()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, shownName);
        QFETCH(bool, folderLibrary);
        SettingsRig rig;
        rig.store->setCurrentLibrary(QUrl::fromLocalFile(QStringLiteral("/data/libraries/") + fileName));
        LibrarySettings tab(rig.store.get(), {});
        tab.show();
        QVERIFY(libraryTabShows(tab, "nameSection"));
        // Compared with the column rather than just required, so the two file rows also prove that
        // the section stays hidden for them.
        QCOMPARE(libraryTabShows(tab, "librarySection"), folderLibrary);
        auto *name = tab.findChild<QLineEdit *>(QStringLiteral("name"));
        QCOMPARE(name->text(), shownName);
        // The placeholder keeps the suffix that the text drops: "Trip.KORIMBEL" gives the text
        // "Trip" and the placeholder "Trip.KORIMBEL".
        QCOMPARE(name->placeholderText(), fileName);
        QCOMPARE(tab.findChild<ElidedPathLabel *>(QStringLiteral("path"))->fullText(),
                 QStringLiteral("/data/libraries/") + fileName);
        // The draft was just filled with the current name, so there is nothing to save yet.
        QVERIFY(!tab.findChild<QPushButton *>(QStringLiteral("save"))->isEnabled());
        QVERIFY(!libraryTabShows(tab, "status"));
    }

    // The tab is shown before a library is opened, so every change here has to reach it while it
    // is already on screen.
    void followsTheOpenLibrary()
    {
        SettingsRig rig;
        LibrarySettings tab(rig.store.get(), {});
        tab.show();
        rig.store->setCurrentLibrary(QUrl::fromLocalFile(QStringLiteral("/data/Old")));
        QVERIFY(libraryTabShows(tab, "librarySection"));
        // The draft still holds the fallback name from the moment of showing; opening /data/Old
        // switched the sections but did not overwrite the field, which could hold a name being
        // typed.
        QCOMPARE(tab.draft(), QStringLiteral("Korimbel")); // filled on appearance only
        rig.store->setCurrentLibrary(QUrl::fromLocalFile(QStringLiteral("/data/New.korimbel")));
        QVERIFY(!libraryTabShows(tab, "librarySection"));
        // An empty optional closes the library, and the tab returns to its other content.
        rig.store->setCurrentLibrary(std::nullopt);
        QVERIFY(libraryTabShows(tab, "noLibrary"));
    }

    // The stored name is "Café" in each row. Spaces and tabs at the ends are ignored, and an "e"
    // followed by a combining accent equals the single accented letter, so neither counts as a
    // change. Letter case does, and so does a line break, which is not trimmed. An empty draft may
    // be saved because it clears the name.
    void saveEnabling_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("same") << "Café" << false;
        QTest::newRow("spaces and tabs around") << " \tCafé  \t" << false;
        QTest::newRow("decomposed accent") << QStringLiteral("Cafe\u0301") << false;
        QTest::newRow("letter case") << "café" << true;
        QTest::newRow("line break is kept") << "Café\n" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("other") << "Trip" << true;
    }
    void saveEnabling()
    {
        QFETCH(QString, draft);
        QFETCH(bool, enabled);
        // A static function of draft and stored name, so the rule is tested without a rig or a
        // tab.
        QCOMPARE(LibrarySettings::canSave(draft, QStringLiteral("Café")), enabled);
    }

    void saveStoresTheNameAndSaysSaved()
    {
        SettingsRig rig;
        const QUrl library = QUrl::fromLocalFile(QStringLiteral("/data/Trip.korimbel"));
        rig.store->setCurrentLibrary(library);
        LibrarySettings tab(rig.store.get(), {});
        tab.show();
        auto *save = tab.findChild<QPushButton *>(QStringLiteral("save"));
        // The padding is removed on saving: both the store and the recorded write below must hold
        // "Summer 2024".
        tab.setDraft(QStringLiteral("  Summer 2024\t"));
        QVERIFY(save->isEnabled());
        save->click();
        // The status is polled because saving may finish after click() has returned.
        QVERIFY(eventually([&] { return tab.status() == u"Saved."; }));
        QVERIFY(libraryTabShows(tab, "status"));
        QCOMPARE(rig.store->libraryDisplayName(library), QStringLiteral("Summer 2024"));
        QCOMPARE(rig.lastWrite().value("name").toString(), QStringLiteral("Summer 2024"));
        // The stored name now equals the draft once padding is ignored, so Save turns itself off
        // again.
        QVERIFY(!save->isEnabled());
        // Editing the name leaves "Saved." on screen.
        tab.setDraft(QStringLiteral("Other"));
        QVERIFY(libraryTabShows(tab, "status"));
    }

    void savedWhateverTheEngineDid()
    {
        SettingsRig rig;
        // Set before the library is opened, so no read in this test can succeed.
        rig.readFails = true;
        const QUrl library = QUrl::fromLocalFile(QStringLiteral("/data/Trip.korimbel"));
        rig.store->setCurrentLibrary(library);
        LibrarySettings tab(rig.store.get(), {});
        tab.show();
        tab.setDraft(QStringLiteral("Kept here"));
        tab.save();
        QVERIFY(eventually([&] { return tab.status() == u"Saved."; }));
        QCOMPARE(rig.store->libraryDisplayName(library), QStringLiteral("Kept here"));
        // Nothing was written, yet the status says "Saved." and the store gives the new name: the
        // message does not depend on a write having happened.
        QCOMPARE(rig.writes(), 0);
    }

    void emptyNameFallsBackToTheFileName()
    {
        SettingsRig rig;
        const QUrl library = QUrl::fromLocalFile(QStringLiteral("/data/Trip.korimbel"));
        // The name is given together with the library's URL, so it can be set before that library
        // is opened.
        rig.store->setLibraryName(QStringLiteral("Holiday"), library);
        rig.store->setCurrentLibrary(library);
        LibrarySettings tab(rig.store.get(), {});
        tab.show();
        QCOMPARE(tab.draft(), QStringLiteral("Holiday"));
        tab.setDraft(QString());
        tab.save();
        QVERIFY(eventually([&] { return tab.status() == u"Saved."; }));
        QCOMPARE(rig.store->libraryDisplayName(library), QStringLiteral("Trip"));
        QCOMPARE(tab.draft(), QString());
        // The draft stays empty while the current name is now "Trip". The two differ, so Save
        // remains enabled even directly after saving.
        QVERIFY(tab.findChild<QPushButton *>(QStringLiteral("save"))->isEnabled());
    }

    void convertShowsThePanel()
    {
        SettingsRig rig;
        rig.store->setCurrentLibrary(QUrl::fromLocalFile(QStringLiteral("/data/Old")));
        // Declared before the tab because the callback keeps a reference to it.
        QList<QWidget *> asked;
        LibrarySettings tab(rig.store.get(), [&asked](QWidget *parent) { asked.append(parent); });
        tab.show();
        tab.findChild<QPushButton *>(QStringLiteral("convert"))->click();
        // One click makes one call, and the argument is the tab itself, which serves as the parent
        // for the panel.
        QCOMPARE(asked, QList<QWidget *>{&tab});
    }
};

// The .moc file is included after this because a class with Q_OBJECT is defined in a source file,
// not a header; without it the test slots would have no meta-object code.
KORIMBEL_TEST_MAIN(LibrarySettingsTest)
#include "tst_librarysettings.moc"
