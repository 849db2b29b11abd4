// The sheet that names a newly created library, and its presentation by the main window.

#include "ShellFixture.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"

#include "app/ContentView.h"
#include "app/LibraryNameSheet.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

using namespace testing;

// Tests LibraryNameSheet in two settings. The first tests build the sheet directly through
// makeSheet and check the prefill, the trimming and the ways to leave it; the last two let a
// ContentView present it when the store's naming location is set. A save shows up as an entry in
// m_connection.renamed, and a finished sheet as a cleared naming location in the store. QObject
// stands first among the bases, as moc requires.
class LibraryNameSheetTest : public QObject, private ShellFixture {
    Q_OBJECT
private:
    const QUrl m_url = QUrl::fromLocalFile(QStringLiteral("/photos/Holiday 2024.korimbel"));

    // Sets the location in the store first, so the tests can see the sheet clear it. The caller
    // owns the sheet and has to let it go before cleanup closes the shell.
    std::unique_ptr<LibraryNameSheet> makeSheet()
    {
        m_store->setNamingNewLibrary(m_url);
        auto sheet = std::make_unique<LibraryNameSheet>(m_store.get(), m_url, m_connection.make().renameLibrary);
        sheet->show();
        return sheet;
    }

private slots:
    // Qt Test runs this before each test function and each data row; the exact comparisons with
    // m_connection.renamed rely on starting from an empty list.
    void init() { openShell(); }

    void cleanup() { closeShell(); }

    void prefillsTheFileNameWithItsExtension()
    {
        auto sheet = makeSheet();
        QCOMPARE(sheet->draft(), QStringLiteral("Holiday 2024.korimbel"));
        QCOMPARE(sheet->nameField()->placeholderText(), QStringLiteral("Library name"));
        QVERIFY(sheet->saveButton()->isEnabled());
        // Accepting the prefilled name stores it as it stands.
        sheet->saveButton()->click();
        QCOMPARE(m_connection.renamed, QStringList{QStringLiteral("Holiday 2024.korimbel")});
        QVERIFY(!m_store->namingNewLibrary());
        QVERIFY(!sheet->isVisible());
    }

    void saveTrimsAndNeedsAName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // empty: nothing may be saved
        QTest::newRow("plain") << "Trips" << "Trips";
        // Only the ends are trimmed; the space before 2024 stays.
        QTest::newRow("surrounding blanks") << " \tTrips 2024  " << "Trips 2024";
        // U+00A0 counts as white space too; trimming ASCII blanks alone would fail this row.
        QTest::newRow("no-break space") << QStringLiteral("\u00a0Trips\u00a0") << "Trips";
        QTest::newRow("spaces only") << "   " << "";
        QTest::newRow("empty") << "" << "";
    }

    void saveTrimsAndNeedsAName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        auto sheet = makeSheet();
        sheet->nameField()->setText(typed);
        QCOMPARE(sheet->saveButton()->isEnabled(), !stored.isEmpty());
        // Return in the field submits, which does nothing for a blank name.
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        // For a blank name the request stays open: nothing is recorded, the location is still set
        // and the sheet is still up for another try.
        if (stored.isEmpty()) {
            QVERIFY(m_connection.renamed.isEmpty());
            QVERIFY(m_store->namingNewLibrary());
            QVERIFY(sheet->isVisible());
        } else {
            QCOMPARE(m_connection.renamed, QStringList{stored});
            QVERIFY(!m_store->namingNewLibrary());
        }
    }

    void skipStoresNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Skip button") << false;
        QTest::newRow("Escape") << true;
    }

    void skipStoresNothing()
    {
        QFETCH(bool, escape);
        auto sheet = makeSheet();
        // A valid draft, so an empty renamed list shows that leaving discards the text, not that
        // there was nothing to save.
        sheet->nameField()->setText(QStringLiteral("Something"));
        if (escape)
            QTest::keyClick(sheet->nameField(), Qt::Key_Escape);
        else
            sheet->skipButton()->click();
        QVERIFY(m_connection.renamed.isEmpty());
        QVERIFY(!m_store->namingNewLibrary());
        QVERIFY(!sheet->isVisible());
    }

    void windowPresentsAndClosesTheSheet()
    {
        ContentView view(m_store.get(), m_connection.make());
        // Created before show, so launchFinished cannot be missed.
        QSignalSpy launched(&view, &ContentView::launchFinished);
        view.show();
        QVERIFY(launched.wait(testing::hangGuardMs)); // the launch connect ends before the test does
        m_store->setNamingNewLibrary(m_url);
        auto *sheet = visibleDialog<LibraryNameSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->url(), m_url);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);

        // A location cleared while the sheet is open closes it.
        QPointer<LibraryNameSheet> guard(sheet);
        m_store->setNamingNewLibrary(std::nullopt);
        // Closing may also delete the sheet, which turns the guard null; either outcome counts as
        // closed.
        QVERIFY(!guard || !guard->isVisible());
        QVERIFY(m_connection.renamed.isEmpty());
    }

    void savedNameBecomesTheWindowTitle()
    {
        m_store->setCurrentLibrary(m_url);
        // What the store's rename does first: keep the name for the open library.
        m_connection.onRename = [this](const QString &name) { m_store->setLibraryName(name, m_url); };
        ContentView view(m_store.get(), m_connection.make());
        QSignalSpy launched(&view, &ContentView::launchFinished);
        view.show();
        QVERIFY(launched.wait(testing::hangGuardMs));
        // With no name stored yet, the title is the file name without its extension.
        QCOMPARE(view.windowTitle(), QStringLiteral("Holiday 2024"));
        m_store->setNamingNewLibrary(m_url);
        auto *sheet = visibleDialog<LibraryNameSheet>();
        QVERIFY(sheet);
        // The dot matters: a stored name is shown whole, while cutting it like a file name would
        // leave "Trip v1".
        sheet->nameField()->setText(QStringLiteral("Trip v1.2"));
        sheet->saveButton()->click();
        QCOMPARE(m_connection.renamed, QStringList{QStringLiteral("Trip v1.2")});
        QCOMPARE(view.windowTitle(), QStringLiteral("Trip v1.2"));
    }
};

KORIMBEL_TEST_MAIN(LibraryNameSheetTest)
#include "tst_librarynamesheet.moc"
