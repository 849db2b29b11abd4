// The tabs that only edit user defaults: Display, Import and Photo Library. What they show while
// a key is unset, which key a change writes, and how they follow a change made elsewhere.

#include "store/StoreFixture.h"

#include "platform/FolderPhotoLibrary.h"
#include "views/common/ElidedPathLabel.h"
#include "views/settings/DisplaySettings.h"
#include "views/settings/ImportSettings.h"
#include "views/settings/PhotoLibrarySettings.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QtTest>

namespace {

// Each box carries the key it edits as its object name, so one string serves for the widget and
// for the stored value. The result is null if no box has that name, and the tests use it
// unchecked, so a name passed here has to exist.
QCheckBox *switchNamed(const QWidget &tab, const QString &name)
{
    return tab.findChild<QCheckBox *>(name);
}

// Tells a stored value from a fallback that is merely shown, which reading the value could not do.
// The result keeps the order of the keys passed in, so it can be compared with a plain list.
QStringList storedKeys(const Defaults &defaults, const QStringList &keys)
{
    QStringList stored;
    for (const QString &key : keys) {
        if (defaults.contains(key))
            stored.append(key);
    }
    return stored;
}

// The switch for the whole overlay comes first, followed by its four fields.
const QStringList displayKeys{QStringLiteral("showExifOverlay"), QStringLiteral("overlayISO"), QStringLiteral("overlayAperture"),
                              QStringLiteral("overlayShutter"), QStringLiteral("overlayFocal")};
// The text field's key must stay last: importOnAFreshInstallation() takes the first three entries
// as check boxes.
const QStringList importKeys{QStringLiteral("importDetectFaces"), QStringLiteral("importDescribe"),
                             QStringLiteral("importApplyEdits"), QStringLiteral("importTheme")};

} // namespace

// Every test creates its own fixture, so it begins with no stored keys, and declares it before the
// tab, which works on a reference to the fixture's defaults. Changes are checked in both
// directions: a click must reach the defaults, and a value set there must reach the widgets.
class PreferenceTabsTest : public QObject {
    Q_OBJECT

private slots:
    void displayOnAFreshInstallation()
    {
        testing::StoreFixture fixture;
        DisplaySettings tab(*fixture.defaults);
        for (const QString &key : displayKeys)
            QVERIFY2(switchNamed(tab, key)->isChecked(), qPrintable(key));
        // The boxes are on because of a fallback, not because the tab stored true for them.
        QVERIFY(storedKeys(*fixture.defaults, displayKeys).isEmpty());
        // The box was shown on, so one click stores false, and for this key alone; the other four
        // stay unset.
        switchNamed(tab, QStringLiteral("overlayShutter"))->click();
        QCOMPARE(storedKeys(*fixture.defaults, displayKeys), QStringList{QStringLiteral("overlayShutter")});
        QCOMPARE(fixture.defaults->boolValue(QStringLiteral("overlayShutter")), false);
    }

    void overlayOffDimsTheFieldsAndKeepsThem()
    {
        testing::StoreFixture fixture;
        // One field is turned off beforehand, so the test can tell fields that keep their own
        // state from fields that simply copy the main switch.
        fixture.defaults->setValue(QStringLiteral("overlayISO"), false);
        DisplaySettings tab(*fixture.defaults);
        auto *fields = tab.findChild<QGroupBox *>(QStringLiteral("overlayFields"));
        QVERIFY(fields->isEnabled());
        // Turning the overlay off disables the group but leaves the boxes as they were: ISO off,
        // focal length on. Turning it back on must bring the same picture back.
        switchNamed(tab, QStringLiteral("showExifOverlay"))->click();
        QVERIFY(!fields->isEnabled());
        QVERIFY(!switchNamed(tab, QStringLiteral("overlayISO"))->isChecked());
        QVERIFY(switchNamed(tab, QStringLiteral("overlayFocal"))->isChecked());
        switchNamed(tab, QStringLiteral("showExifOverlay"))->click();
        QVERIFY(fields->isEnabled());
        QVERIFY(!switchNamed(tab, QStringLiteral("overlayISO"))->isChecked());
    }

    void importOnAFreshInstallation()
    {
        testing::StoreFixture fixture;
        ImportSettings tab(*fixture.defaults);
        QStringList labels;
        for (const QString &key : importKeys.mid(0, 3)) {
            QVERIFY2(!switchNamed(tab, key)->isChecked(), qPrintable(key));
            // In a button's text a single ampersand marks a shortcut, so a visible one is written
            // twice. This undoes the doubling to compare with what the user reads.
            labels.append(switchNamed(tab, key)->text().replace(QStringLiteral("&&"), QStringLiteral("&")));
        }
        QCOMPARE(labels, (QStringList{"Detect faces & people", "AI description, rating & search",
                                      "Apply Lightroom edits to RAW previews"}));
        auto *theme = tab.findChild<QLineEdit *>(QStringLiteral("importTheme"));
        QCOMPARE(theme->text(), QString());
        QCOMPARE(theme->placeholderText(), QStringLiteral("e.g. youth baseball game"));
        // Neither building the tab nor showing the placeholder may store anything, the empty
        // subject included.
        QVERIFY(storedKeys(*fixture.defaults, importKeys).isEmpty());
        switchNamed(tab, QStringLiteral("importDescribe"))->click();
        QCOMPARE(storedKeys(*fixture.defaults, importKeys), QStringList{QStringLiteral("importDescribe")});
    }

    void subjectIsStoredAsTyped()
    {
        testing::StoreFixture fixture;
        ImportSettings tab(*fixture.defaults);
        auto *theme = tab.findChild<QLineEdit *>(QStringLiteral("importTheme"));
        theme->setFocus();
        // The blanks at both ends must survive, since each keystroke is stored as it comes;
        // trimming would swallow a space typed before the next word.
        QTest::keyClicks(theme, QStringLiteral(" dogs "));
        QCOMPARE(fixture.defaults->stringValue(QStringLiteral("importTheme")), QStringLiteral(" dogs "));
    }

    void importFollowsTheImportSheet()
    {
        testing::StoreFixture fixture;
        ImportSettings tab(*fixture.defaults);
        // The import sheet writes the same keys through the same defaults.
        fixture.defaults->setValue(QStringLiteral("importDetectFaces"), true);
        fixture.defaults->setValue(QStringLiteral("importTheme"), QStringLiteral("weddings"));
        // The tab was built before these values were set, so it has to listen for changes and not
        // just read once.
        QVERIFY(switchNamed(tab, QStringLiteral("importDetectFaces"))->isChecked());
        QCOMPARE(tab.findChild<QLineEdit *>(QStringLiteral("importTheme"))->text(), QStringLiteral("weddings"));
        // Clicks a box that was turned on from outside. It has to store false; a tab still holding
        // its old state would store true.
        switchNamed(tab, QStringLiteral("importDetectFaces"))->click();
        QCOMPARE(fixture.defaults->boolValue(QStringLiteral("importDetectFaces")), false);
    }

    // Three stored states but two positions of the box: never asked and denied both show it off,
    // and only "authorized" shows it on.
    void photoLibraryAccess_data()
    {
        QTest::addColumn<QString>("stored"); // empty: never asked
        QTest::addColumn<bool>("shownOn");
        QTest::newRow("never asked") << "" << false;
        QTest::newRow("authorized") << "authorized" << true;
        QTest::newRow("denied") << "denied" << false;
    }
    void photoLibraryAccess()
    {
        QFETCH(QString, stored);
        QFETCH(bool, shownOn);
        testing::StoreFixture fixture;
        // For the first row the key is left out altogether, because storing an empty text would
        // not be the same as never having asked.
        if (!stored.isEmpty())
            fixture.defaults->setValue(FolderPhotoLibrary::accessKey, stored);
        PhotoLibrarySettings tab(*fixture.defaults, QStringLiteral("/home/alice/Pictures"));
        auto *access = switchNamed(tab, QStringLiteral("photoLibraryAccess"));
        QCOMPARE(access->text(), QStringLiteral("Allow Korimbel to access this photo library"));
        QCOMPARE(tab.findChild<ElidedPathLabel *>(QStringLiteral("photoLibraryFolder"))->fullText(),
                 QStringLiteral("/home/alice/Pictures"));
        QCOMPARE(access->isChecked(), shownOn);
        QCOMPARE(fixture.defaults->contains(FolderPhotoLibrary::accessKey), !stored.isEmpty()); // showing writes nothing
        // Each click stores the opposite of what is shown. Starting from never asked, the first
        // stores "authorized" and the second "denied", so the key does not go back to being unset.
        access->click();
        QCOMPARE(fixture.defaults->stringValue(FolderPhotoLibrary::accessKey), shownOn ? QStringLiteral("denied") : QStringLiteral("authorized"));
        access->click();
        QCOMPARE(fixture.defaults->stringValue(FolderPhotoLibrary::accessKey), shownOn ? QStringLiteral("authorized") : QStringLiteral("denied"));
    }

    void photoLibraryFollowsTheConsentDialog()
    {
        testing::StoreFixture fixture;
        PhotoLibrarySettings tab(*fixture.defaults, QStringLiteral("/p"));
        // Written after the tab was built, as an answer given elsewhere would be, so the box has
        // to follow without being reopened.
        fixture.defaults->setValue(FolderPhotoLibrary::accessKey, FolderPhotoLibrary::authorized);
        QVERIFY(switchNamed(tab, QStringLiteral("photoLibraryAccess"))->isChecked());
    }
};

KORIMBEL_TEST_MAIN(PreferenceTabsTest)
#include "tst_preferencetabs.moc"
