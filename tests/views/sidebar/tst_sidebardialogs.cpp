// The sidebar's prompts, confirmations and sheets as its triggers open them: what each shows, the
// one store call its confirm makes, and how closing, cancelling and replacing them clears the
// triggers.

#include "SidebarRig.h"

#include "engine/models/EngineSettings.h"
#include "engine/WireCoding.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"
#include "views/common/TextPromptDialog.h"
#include "views/sidebar/AIThemeSheet.h"
#include "views/sidebar/SidebarDialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using testing::namedAlbum;
using testing::namedCollection;
using testing::namedSmart;
using testing::SidebarRig;

namespace {

// The cast gives null for a dialog of another type as well as for no dialog, so in debug builds
// the assertion stops here and not at some later use.
TextPromptDialog *prompt(QDialog *dialog)
{
    auto *p = qobject_cast<TextPromptDialog *>(dialog);
    Q_ASSERT(p);
    return p;
}

// Looks buttons up by their exact visible text, so a test fails when a label changes; null when
// there is none.
QAbstractButton *button(QDialog *dialog, const QString &text)
{
    for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Builds a complete settings reply with the given theme, plus one key that EngineSettings doesn't
// know. A save that decoded and re-encoded just the known fields would lose that key, which the
// last test would notice.
QJsonObject settingsDocument(const QString &theme)
{
    EngineSettings settings = EngineSettings::placeholder();
    settings.theme = theme;
    QJsonObject document = wire::encodeObject(settings);
    document.insert("future_key", 7); // a key of a newer engine
    return document;
}

} // namespace

// The view holds one optional item for each dialog. Setting it opens the dialog, clearing it
// closes the dialog, and closing the dialog in any way has to clear it again. Most tests walk this
// circle and then count the requests that reached the fake engine, as that is where a confirmed
// action ends up.
class SidebarDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void renameSendsTheTypedName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("sent");
        QTest::newRow("new name") << "Holidays" << 1;
        // The name isn't compared with the old one; confirming an unchanged name makes a request
        // too.
        QTest::newRow("same name is sent") << "Five" << 1;
        // Spaces and line breaks trim to nothing, and a collection can't be renamed to nothing.
        // The dialog closes as usual, but no request goes out.
        QTest::newRow("blank sends nothing") << "  \n " << 0;
    }
    void renameSendsTheTypedName()
    {
        QFETCH(QString, typed);
        QFETCH(int, sent);
        SidebarRig rig;
        rig.store->setCollections({namedCollection(5, "Five")});
        // The draft is a property of its own, apart from the item. It is set first so that it is
        // in place when setting the item opens the dialog.
        rig.view->setRenameDraft("Five");
        rig.view->setCollectionToRename(namedCollection(5, "Five"));
        TextPromptDialog *dialog = prompt(rig.view->dialogs()->renameCollectionDialog());
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Rename collection"));
        QCOMPARE(dialog->text(), QStringLiteral("Five"));
        QCOMPARE(dialog->field()->placeholderText(), QStringLiteral("Name"));
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Rename"));
        dialog->field()->setText(typed);
        // Each change in the field is written back to the view's draft, untrimmed; the name is
        // trimmed just when it is sent.
        QCOMPARE(rig.view->renameDraft(), typed);
        dialog->confirmButton()->click();
        // The item and the dialog are gone as soon as the click returns, without waiting for the
        // engine's answer.
        QVERIFY(!rig.view->collectionToRename());
        QVERIFY(!rig.view->dialogs()->renameCollectionDialog());
        // That a request was not made can be judged only after some quiet time, so the blank case
        // needs this wait before the count.
        rig.engine.waitForQuiet(150);
        QCOMPARE(rig.engine.count("PUT", "api/collections/5"), sent);
        if (sent)
            QCOMPARE(rig.engine.requestsTo("PUT", "api/collections/5").first().json(), (QJsonObject{{"name", typed.trimmed()}}));
        QVERIFY(!rig.store->lastMessage());
    }

    // Albums and smart collections have their own items, drafts and addresses. Renaming one of
    // each in a row would show a mix-up between them, as each request is looked up by its path.
    void renamesOfAlbumsAndSmartCollections()
    {
        SidebarRig rig;
        rig.view->setAlbumRenameDraft("Trips");
        rig.view->setAlbumToRename(namedAlbum(2, "Trips"));
        TextPromptDialog *album = prompt(rig.view->dialogs()->renameAlbumDialog());
        QCOMPARE(album->windowTitle(), QStringLiteral("Rename album"));
        album->field()->setText("Journeys");
        album->confirmButton()->click();
        rig.view->setSmartRenameDraft("Best");
        rig.view->setSmartToRename(namedSmart(3, "Best"));
        TextPromptDialog *smart = prompt(rig.view->dialogs()->renameSmartDialog());
        QCOMPARE(smart->windowTitle(), QStringLiteral("Rename smart collection"));
        smart->field()->setText("Keepers");
        smart->confirmButton()->click();
        // The first wait makes sure that both renames have arrived; the quiet wait after it lets
        // anything else still on its way come in.
        QVERIFY(rig.engine.waitForRequests(2));
        rig.engine.waitForQuiet(150);
        QCOMPARE(rig.engine.requestsTo("PUT", "api/albums/2").first().json(), (QJsonObject{{"name", "Journeys"}}));
        QCOMPARE(rig.engine.requestsTo("PUT", "api/smart-collections/3").first().json(), (QJsonObject{{"name", "Keepers"}}));
        QVERIFY(!rig.view->albumToRename());
        QVERIFY(!rig.view->smartToRename());
    }

    void newCollectionMessages_data()
    {
        QTest::addColumn<std::optional<qint64>>("parent");
        QTest::addColumn<QString>("message");
        QTest::newRow("top level") << std::optional<qint64>()
                                   << "A new empty collection. Add photos to it, or drag other collections into it.";
        // The parent is chosen before the dialog opens, and the dialog has to keep it until the
        // confirm sends it.
        QTest::newRow("nested") << std::optional<qint64>(4) << "A new empty sub-collection inside the selected collection.";
    }
    void newCollectionMessages()
    {
        QFETCH(std::optional<qint64>, parent);
        QFETCH(QString, message);
        SidebarRig rig;
        rig.engine.on("POST", "api/collections", FakeResponse::json(QJsonObject{{"id", 9}}));
        rig.view->beginNewCollection(parent);
        TextPromptDialog *dialog = prompt(rig.view->dialogs()->newCollectionDialog());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("New collection"));
        QCOMPARE(dialog->message(), message);
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Create"));
        dialog->field()->setText("  Birds ");
        dialog->confirmButton()->click();
        QVERIFY(!rig.view->creatingCollection());
        QVERIFY(rig.engine.waitForRequests(1));
        rig.engine.waitForQuiet(150);
        const QJsonObject body = rig.engine.requestsTo("POST", "api/collections").first().json();
        QCOMPARE(body.value("name").toString(), QStringLiteral("Birds"));
        // An absent key reads as 0 here, so the top-level case accepts a missing parent as well as
        // a zero one.
        QCOMPARE(body.value("parent_id").toInteger(), parent.value_or(0));
    }

    void newAlbumAndCancel()
    {
        SidebarRig rig;
        rig.view->beginNewAlbum(std::nullopt);
        TextPromptDialog *dialog = prompt(rig.view->dialogs()->newAlbumDialog());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("New album"));
        QCOMPARE(dialog->message(),
                 QStringLiteral("A new album \u2014 add photos by right-clicking them, or drag a collection onto it."));
        dialog->field()->setText("Picks");
        // A name has been typed, so the cancel has something to throw away; the request count at
        // the end of the test shows that it was not sent.
        dialog->cancelButton()->click();
        QVERIFY(!rig.view->creatingAlbum());
        // Escape on a rename clears its item, so the same item can be chosen again at once.
        rig.view->setAlbumToRename(namedAlbum(2, "Trips"));
        // If Escape closed the dialog but left the item set, setting an equal item again would be
        // no change and might open nothing. The second rename of the same album checks this.
        QTest::keyClick(rig.view->dialogs()->renameAlbumDialog(), Qt::Key_Escape);
        QVERIFY(!rig.view->albumToRename());
        rig.view->setAlbumToRename(namedAlbum(2, "Trips"));
        QVERIFY(rig.view->dialogs()->renameAlbumDialog());
        rig.engine.waitForQuiet(150);
        // Cancelled and merely opened dialogs together must have sent nothing.
        QCOMPARE(rig.engine.requests().size(), 0);
    }

    void anotherItemReplacesTheDialog()
    {
        SidebarRig rig;
        rig.view->setSmartToRename(namedSmart(3, "Best"));
        // A QPointer turns null once its dialog is deleted, so the test can watch the old dialog
        // go without touching freed memory.
        QPointer<QDialog> first = rig.view->dialogs()->renameSmartDialog();
        rig.view->setSmartToRename(namedSmart(4, "Worst"));
        QDialog *second = rig.view->dialogs()->renameSmartDialog();
        QVERIFY(second && second != first.data());
        // The replaced dialog is deleted some time after the switch. Its closing must not clear
        // the item, which by then belongs to the new dialog, so the item is checked once the old
        // one is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!first, testing::hangGuardMs);
        QVERIFY(rig.view->smartToRename()); // the new item stays
        // The other direction: clearing the item from outside takes the dialog away.
        rig.view->setSmartToRename(std::nullopt);
        QVERIFY(!rig.view->dialogs()->renameSmartDialog());
    }

    void deleteCollectionCountsTheSubtree_data()
    {
        QTest::addColumn<QList<PhotoCollection>>("collections");
        QTest::addColumn<QString>("label");
        QTest::newRow("one") << QList<PhotoCollection>{namedCollection(1, "Top", 0, 1)} << "Delete 1 photo";
        QTest::newRow("none") << QList<PhotoCollection>{namedCollection(1, "Top", 0, 0)} << "Delete 0 photos";
        // The photos of the whole subtree are added up: 1 in Top, 3 in Kid and 2 in Grandkid make
        // 6. Other is a root of its own, so its 9 don't count.
        QTest::newRow("subtree") << QList<PhotoCollection>{namedCollection(1, "Top", 0, 1), namedCollection(2, "Kid", 1, 3),
                                                            namedCollection(3, "Grandkid", 2, 2), namedCollection(4, "Other", 0, 9)}
                                 << "Delete 6 photos";
    }
    void deleteCollectionCountsTheSubtree()
    {
        QFETCH(QList<PhotoCollection>, collections);
        QFETCH(QString, label);
        SidebarRig rig;
        rig.store->setCollections(collections);
        // The first entry is the target in each row, so the rest of the list matters just as its
        // possible descendants.
        rig.view->setCollectionToDelete(collections.first());
        auto *box = qobject_cast<QMessageBox *>(rig.view->dialogs()->deleteCollectionDialog());
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Delete \u201CTop\u201D?"));
        QCOMPARE(box->informativeText(), QStringLiteral("This removes the collection (and any sub-collections) and its photos "
                                                        "from the catalog and cache. Your original files on disk are not deleted."));
        QVERIFY(button(box, label));
        // Escape has to mean Cancel in a box whose other button deletes.
        QCOMPARE(box->escapeButton(), button(box, "Cancel"));
        button(box, label)->click();
        QVERIFY(!rig.view->collectionToDelete());
        // The single request names just the top collection; removing what lies below it is left to
        // the engine.
        QVERIFY(rig.engine.waitForRequests(1));
        QCOMPARE(rig.engine.requests().first().method, QByteArray("DELETE"));
        QCOMPARE(rig.engine.requests().first().path, QStringLiteral("api/collections/1"));
    }

    void deletingAProtectedCollectionAsksForItsPassword_data()
    {
        QTest::addColumn<qint64>("target");
        // The protected collection sits in the middle of a chain of three. Deleting it, its parent
        // or its child has to ask for the password, so the check looks both down the subtree and
        // up the ancestors.
        QTest::newRow("itself") << qint64(2);
        QTest::newRow("one above it") << qint64(1);
        QTest::newRow("one below it") << qint64(3);
    }
    void deletingAProtectedCollectionAsksForItsPassword()
    {
        QFETCH(qint64, target);
        SidebarRig rig;
        PhotoCollection locked = namedCollection(2, "Family", 1, 3);
        locked.locked = true;
        const QList<PhotoCollection> collections{namedCollection(1, "Top", 0, 1), locked, namedCollection(3, "Kids", 2, 2)};
        rig.store->setCollections(collections);
        // The ids run from 1 in list order, so id minus one is the index.
        rig.view->setCollectionToDelete(collections.at(target - 1));
        TextPromptDialog *ask = prompt(rig.view->dialogs()->deleteCollectionDialog());
        QCOMPARE(ask->field()->echoMode(), QLineEdit::Password);
        QCOMPARE(ask->field()->placeholderText(), QStringLiteral("Password"));
        // The confirm button stays disabled while the field is empty. Return is tried as well
        // because it could reach the confirm without going through the button.
        QVERIFY(!ask->confirmButton()->isEnabled());
        QTest::keyClick(ask->field(), Qt::Key_Return); // nothing is deleted without one
        QVERIFY(rig.view->collectionToDelete());
        // An accented letter shows that the password passes through the JSON body unharmed.
        ask->field()->setText(QStringLiteral("sésame"));
        QVERIFY(ask->confirmButton()->isEnabled());
        ask->confirmButton()->click();
        QVERIFY(!rig.view->collectionToDelete());
        QVERIFY(rig.engine.waitForRequests(1));
        QCOMPARE(rig.engine.requests().first().method, QByteArray("DELETE"));
        QCOMPARE(rig.engine.requests().first().path, QStringLiteral("api/collections/%1").arg(target));
        // The password travels in the body of the DELETE, so it doesn't appear in the request's
        // path.
        QCOMPARE(rig.engine.requests().first().json(), (QJsonObject{{"password", QStringLiteral("sésame")}}));
    }

    // A locked collection in the tree: the engine withholds its photos and their count, so the
    // confirmation makes none up ("Delete 0 photos") and says why. Once unlocked it counts again.
    void deletingALockedCollectionCountsNoPhotos_data()
    {
        QTest::addColumn<qint64>("target");
        QTest::addColumn<bool>("unlocked");
        QTest::addColumn<QString>("label");
        // With a locked collection in the subtree the total is unknown, so the button names no
        // number. For its parent, giving the 1 photo that is known would be too low.
        QTest::newRow("itself, locked") << qint64(2) << false << "Delete collection";
        QTest::newRow("one above it, locked") << qint64(1) << false << "Delete collection";
        QTest::newRow("itself, unlocked") << qint64(2) << true << "Delete 3 photos";
        // Once unlocked the count is complete again: 1 in Top and 3 in Family make 4.
        QTest::newRow("one above it, unlocked") << qint64(1) << true << "Delete 4 photos";
    }
    void deletingALockedCollectionCountsNoPhotos()
    {
        QFETCH(qint64, target);
        QFETCH(bool, unlocked);
        QFETCH(QString, label);
        SidebarRig rig;
        // The engine lists a locked collection with no photos and nothing below it.
        PhotoCollection family = namedCollection(2, "Family", 1, unlocked ? 3 : 0);
        // The flag says that the collection has a password and stays set after unlocking; which
        // ones are open at present is a separate set in the store. That is why the password prompt
        // is expected in all four rows.
        family.locked = true;
        const QList<PhotoCollection> collections{namedCollection(1, "Top", 0, 1), family};
        rig.store->setCollections(collections);
        if (unlocked)
            rig.store->setUnlockedCollections({2});
        rig.view->setCollectionToDelete(collections.at(target - 1));
        TextPromptDialog *ask = prompt(rig.view->dialogs()->deleteCollectionDialog());
        QCOMPARE(ask->confirmButton()->text(), label);
        const QString message = ask->message();
        // The note has to be there exactly when the count is withheld, and gone once the
        // collection is unlocked.
        QCOMPARE(message.contains(SidebarDialogs::uncountedPhotosNote()), !unlocked);
        QVERIFY(!message.contains(QStringLiteral("0 photos")));
    }

    void deleteAlbumAndCancel()
    {
        SidebarRig rig;
        // An album holds no photos of its own, so a plain message box is enough here, with no
        // count and no password.
        rig.view->setAlbumToDelete(namedAlbum(2, "Trips"));
        auto *box = qobject_cast<QMessageBox *>(rig.view->dialogs()->deleteAlbumDialog());
        QCOMPARE(box->text(), QStringLiteral("Delete album \u201CTrips\u201D?"));
        QCOMPARE(box->informativeText(), QStringLiteral("This deletes the album and its sub-albums. Your photos are not affected "
                                                        "\u2014 they stay in their collections."));
        button(box, "Cancel")->click();
        QVERIFY(!rig.view->albumToDelete());
        rig.engine.waitForQuiet(150);
        QCOMPARE(rig.engine.requests().size(), 0);
        // The same album again: the cancel has cleared the item, so this counts as a change and
        // opens a new box.
        rig.view->setAlbumToDelete(namedAlbum(2, "Trips"));
        button(rig.view->dialogs()->deleteAlbumDialog(), "Delete album")->click();
        QVERIFY(rig.engine.waitForRequests(1));
        QCOMPARE(rig.engine.requests().first().path, QStringLiteral("api/albums/2"));
        QCOMPARE(rig.engine.requests().first().method, QByteArray("DELETE"));
    }

    void sheetsOpenAndCloseThroughTheirItems()
    {
        SidebarRig rig;
        BackupTarget target;
        target.name = "Five";
        target.scope = BackupScope::ofCollection(5);
        rig.view->setBackupTarget(target);
        QPointer<QDialog> first = rig.view->dialogs()->backupSheet();
        QVERIFY(first && first->isVisible());
        // Asked again for the same collection: a fresh sheet.
        BackupTarget again = target;
        // With the same name and scope, the new id is what makes this target different from the
        // last one, so that the view replaces the sheet and doesn't keep the old one.
        again.id = QUuid::createUuid();
        rig.view->setBackupTarget(again);
        QVERIFY(rig.view->dialogs()->backupSheet() != first.data());
        // The sheet's own Cancel reports back through its callback, another way to clear the item
        // than rejecting the dialog as below.
        button(rig.view->dialogs()->backupSheet(), "Cancel")->click(); // the sheet's onDone
        QVERIFY(!rig.view->backupTarget());
        QVERIFY(!rig.view->dialogs()->backupSheet());

        rig.view->setAlbumToPublish(namedAlbum(2, "Trips"));
        rig.view->setSmartToExport(namedSmart(3, "Best"));
        rig.view->setSmartToPublish(namedSmart(3, "Best"));
        rig.view->setLockTarget(SidebarView::LockTarget{namedCollection(5, "Five"), SidebarView::LockTarget::Mode::unlock});
        // All four sheets are open at the same time, which shows that their items don't disturb
        // one another. The list is filled before the first reject, so each pointer is read while
        // its sheet is still open.
        for (QDialog *sheet : {rig.view->dialogs()->publishAlbumSheet(), rig.view->dialogs()->exportSmartSheet(),
                               rig.view->dialogs()->publishSmartSheet(), rig.view->dialogs()->lockSheet()}) {
            QVERIFY(sheet);
            sheet->reject();
        }
        QVERIFY(!rig.view->albumToPublish());
        QVERIFY(!rig.view->smartToExport());
        QVERIFY(!rig.view->smartToPublish());
        QVERIFY(!rig.view->lockTarget());
    }

    // ---- AI theme sheet ----

    void themeSheetShowsTheStoredTheme()
    {
        SidebarRig rig;
        // The reply is delayed so that the text typed below is certainly in the field before the
        // stored theme arrives.
        rig.engine.on("GET", "api/settings", FakeResponse::json(settingsDocument("birds")).after(std::chrono::milliseconds(150)));
        rig.view->setAIThemeTarget(SidebarView::AIThemeTarget{namedCollection(5, "Five")});
        auto *sheet = qobject_cast<AIThemeSheet *>(rig.view->dialogs()->aiThemeSheet());
        QVERIFY(sheet);
        QCOMPARE(sheet->width(), 460);
        QCOMPARE(sheet->findChild<QLabel *>("title")->text(), QStringLiteral("Run AI on \u201CFive\u201D"));
        QCOMPARE(sheet->field()->placeholderText(), QStringLiteral("e.g. a wedding, youth soccer, landscapes (optional)"));
        // Typed before the engine answered: the loaded theme replaces it.
        sheet->field()->setText("typed");
        QTRY_COMPARE_WITH_TIMEOUT(sheet->theme(), QStringLiteral("birds"), testing::hangGuardMs);
        QCOMPARE(rig.engine.count("GET", "api/settings"), 1);
        // Reading the theme for this sheet must not fill the store's settings as a side effect.
        QVERIFY(!rig.store->engineSettings()); // the reply is not kept
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(!rig.view->aiThemeTarget());
        // Escape neither saves the theme nor starts the pass; the two counts below stand for these
        // two steps.
        rig.engine.waitForQuiet(150);
        QCOMPARE(rig.engine.count("PUT", "api/settings"), 0);
        QCOMPARE(rig.engine.count("GET", "api/ollama"), 0);
    }

    void runAISavesAChangedTheme_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("put");
        QTest::newRow("unchanged") << "birds" << "birds" << false;
        // The typed text is trimmed before it is compared: "city birds" differs from "birds" and
        // is saved.
        QTest::newRow("blanks around") << "birds" << "  city birds \n" << true;
        // Blanks trim to nothing, which is a change when a theme is stored and so clears it. In
        // the next row nothing was stored, so nothing has to be saved.
        QTest::newRow("spaces only") << "birds" << " \n " << true;
        QTest::newRow("spaces only, already empty") << "" << "   " << false;
    }
    void runAISavesAChangedTheme()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, put);
        SidebarRig rig;
        rig.engine.on("GET", "api/settings", FakeResponse::json(settingsDocument(stored)));
        // The engine echoes the document it was sent, so what the store holds afterwards shows
        // what the save contained.
        rig.engine.on("PUT", "api/settings", [](const RecordedRequest &request) { return FakeResponse::json(request.json()); });
        rig.view->setAIThemeTarget(SidebarView::AIThemeTarget{namedCollection(5, "Five")});
        auto *sheet = qobject_cast<AIThemeSheet *>(rig.view->dialogs()->aiThemeSheet());
        // Awaited before the theme because, in the row without a stored theme, the field matches
        // even before any reply has come.
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine.count("GET", "api/settings"), 1, testing::hangGuardMs);
        QTRY_COMPARE_WITH_TIMEOUT(sheet->theme(), stored, testing::hangGuardMs);
        sheet->field()->setText(typed);
        QTest::keyClick(sheet->field(), Qt::Key_Return);
        // The sheet closes without waiting for the save or the pass, so both have to go on without
        // it.
        QVERIFY(!rig.view->aiThemeTarget()); // closed at once
        QVERIFY(!rig.view->dialogs()->aiThemeSheet());
        // The pass starts with its readiness check, whatever the save did.
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine.count("GET", "api/ollama") == 1, testing::hangGuardMs);
        // One request came from the sheet when it opened and a second from the save, which needs
        // the complete current document to change its theme in. The second is made even when the
        // theme turns out to be unchanged.
        QCOMPARE(rig.engine.count("GET", "api/settings"), 2); // the store held no settings
        QCOMPARE(rig.engine.count("PUT", "api/settings"), put ? 1 : 0);
        if (put) {
            const QJsonObject sent = rig.engine.requestsTo("PUT", "api/settings").first().json();
            QCOMPARE(sent.value("theme").toString(), typed.trimmed());
            // The key that EngineSettings doesn't know has to come back with its value, so that
            // saving a theme never drops settings of a newer engine.
            QCOMPARE(sent.value("future_key").toInt(), 7); // the whole document
            // Unlike the sheet's own read, a successful save leaves the engine's reply in the
            // store.
            QVERIFY(rig.store->engineSettings());
            QCOMPARE(rig.store->engineSettings()->theme, typed.trimmed());
        }
    }
};

KORIMBEL_TEST_MAIN(SidebarDialogsTest)
#include "tst_sidebardialogs.moc"
