// The people screen: display order, header variants, selection, merge and delete confirmations,
// renaming in place, the scanning panel, the look-alike merge and loading the persons.

#include "PeopleRig.h"

#include "engine/models/Job.h"
#include "support/HangGuard.h"
#include "support/TestMain.h"
#include "views/faces/FaceImageLoader.h"
#include "views/faces/FaceScanPanel.h"
#include "views/faces/FacesView.h"
#include "views/faces/PeopleGridDelegate.h"
#include "views/faces/PeopleGridModel.h"
#include "views/faces/PeopleGridView.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

using namespace std::chrono_literals;
using people::person;

namespace {

// Unnamed persons come out as "#" plus their id, so an expected order can be written as plain
// strings: person(1, {}, 50) reads as "#1", person 2 with the name Bob as "Bob".
QStringList names(const QList<Person> &persons)
{
    QStringList list;
    for (const Person &p : persons)
        list.append(p.name.isEmpty() ? QStringLiteral("#%1").arg(p.id) : p.name);
    return list;
}

// Five thousand unnamed persons, the first with the most photos.
QList<Person> manyPersons()
{
    QList<Person> many;
    // The counts fall from 5000 for person 1 to 1 for person 5000. With nobody named, the order by
    // photos is then the order of the ids, and person 1 sits in row 0.
    for (int i = 1; i <= 5000; ++i)
        many.append(person(i, {}, 5001 - i));
    return many;
}

// A shown people screen over the persons, which the fake engine also lists.
struct Screen {
    // Declared before the view because members are destroyed in reverse order: the view holds a
    // plain pointer to the rig's store and has to go first.
    people::Rig rig;
    std::unique_ptr<FacesView> view;
    QList<Person> opened;

    explicit Screen(const QList<Person> &persons)
    {
        // The reply has to be scripted before the view is shown, since showing it starts a load.
        // The store gets the same persons directly, so the load ends with the list it began with.
        rig.fake.on("GET", QStringLiteral("api/persons"), people::personsReply(persons));
        rig.store->setPersons(persons);
        // The callback captures this, so a Screen has to stay at the address where it was built.
        view = std::make_unique<FacesView>(rig.store.get(), [this](const Person &p) { opened.append(p); });
        view->resize(900, 600);
        view->show();
        // The load the first show starts is answered by the persons above, not by what a test
        // scripts next: a loaded machine can send it after any pause.
        testing::eventually([this] { return rig.fake.count("GET", QStringLiteral("api/persons")) > 0; });
        rig.fake.waitForQuiet();
    }

    // Null while no name is being edited; tests use that to see whether the editor is open.
    QLineEdit *editor() const { return view->gridDelegate()->openEditor(); }
    // Counts from the recorded requests, whatever the id or body, so a rename sent twice shows up
    // as 2. Each match adds a bool, which counts as 1.
    int renames() const
    {
        int n = 0;
        for (const RecordedRequest &r : rig.fake.requests())
            n += r.method == "PUT" && r.path.startsWith(QLatin1String("api/persons/"));
        return n;
    }
};

// Finds a button by its role and not by its text, so that the text itself can be checked. Gives
// the first match, or null if the box has no such button.
QAbstractButton *withRole(QMessageBox *box, QMessageBox::ButtonRole role)
{
    for (QAbstractButton *b : box->buttons()) {
        if (box->buttonRole(b) == role)
            return b;
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data supplies the table for the
// slot of the same name. Tests that need the screen build their own Screen, so no selection,
// editor or scripted reply carries over from one test or row to the next.
class FacesViewTest : public QObject {
    Q_OBJECT
private slots:
    void displayOrder_data()
    {
        QTest::addColumn<QList<Person>>("persons");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("order");
        // Having a name outranks the photo count: person 1 comes last with 50 photos, behind ann
        // with 7 and Bob with 3.
        QTest::newRow("photos: named first")
            << QList<Person>{person(1, {}, 50), person(2, QStringLiteral("Bob"), 3), person(3, QStringLiteral("ann"), 7)}
            << int(FacesView::SortMode::photos) << QStringList{QStringLiteral("ann"), QStringLiteral("Bob"), QStringLiteral("#1")};
        // Names decide only among the named. The unnamed follow by photo count, so #4 with 9
        // photos comes before #2 with 5.
        QTest::newRow("name: named by name, then unnamed by photos")
            << QList<Person>{person(1, QStringLiteral("bob"), 1), person(2, {}, 5), person(3, QStringLiteral("Ann"), 2), person(4, {}, 9)}
            << int(FacesView::SortMode::name)
            << QStringList{QStringLiteral("Ann"), QStringLiteral("bob"), QStringLiteral("#4"), QStringLiteral("#2")};
        // Pins down a stable sort: all four have 4 photos, and Zed stays ahead of Al although the
        // alphabet would swap them.
        QTest::newRow("photos: equal counts keep the engine's order")
            << QList<Person>{person(1, QStringLiteral("Zed"), 4), person(2, QStringLiteral("Al"), 4), person(3, {}, 4), person(4, {}, 4)}
            << int(FacesView::SortMode::photos)
            << QStringList{QStringLiteral("Zed"), QStringLiteral("Al"), QStringLiteral("#3"), QStringLiteral("#4")};
        // The photo counts 1, 9 and 3 are there to show that they don't break a tie between names.
        // Neither does upper or lower case, so the input order stands.
        QTest::newRow("name: names equal but for case keep the engine's order")
            << QList<Person>{person(1, QStringLiteral("eva"), 1), person(2, QStringLiteral("Eva"), 9), person(3, QStringLiteral("EVA"), 3)}
            << int(FacesView::SortMode::name) << QStringList{QStringLiteral("eva"), QStringLiteral("Eva"), QStringLiteral("EVA")};
    }
    void displayOrder()
    {
        QFETCH(QList<Person>, persons);
        QFETCH(int, mode);
        QFETCH(QStringList, order);
        // The table carries the mode as an int, which is turned back into the enum here.
        QCOMPARE(names(FacesView::displayOrder(persons, FacesView::SortMode(mode))), order);
    }

    void theGridFollowsTheSortPicker()
    {
        Screen s({person(1, {}, 50), person(2, QStringLiteral("bob"), 3), person(3, QStringLiteral("Ann"), 1)});
        // The screen starts in photo order: bob with 3 photos, Ann with 1, then the unnamed person
        // despite its 50.
        QCOMPARE(names(s.view->gridModel()->persons()), (QStringList{QStringLiteral("bob"), QStringLiteral("Ann"), QStringLiteral("#1")}));
        QCOMPARE(s.view->sortPicker()->itemText(0), QStringLiteral("Most photos"));
        QCOMPARE(s.view->sortPicker()->itemText(1), QStringLiteral("Name"));
        s.view->setSortMode(FacesView::SortMode::name);
        // Compared without waiting, so the model has to be reordered by the time setSortMode
        // returns.
        QCOMPARE(names(s.view->gridModel()->persons()), (QStringList{QStringLiteral("Ann"), QStringLiteral("bob"), QStringLiteral("#1")}));
        QCOMPARE(names(s.rig.store->persons()).first(), QStringLiteral("#1")); // the store's list is not reordered
    }

    // The names in "shown" have to stand in the order of the parts list in header(), because the
    // visible widgets are collected in that order and the two lists are compared as they are.
    void header_data()
    {
        QTest::addColumn<QList<Person>>("persons");
        QTest::addColumn<bool>("selecting");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("scan");
        const QList<Person> two{person(1, QStringLiteral("Eva"), 2), person(2, {}, 3)};
        QTest::newRow("empty") << QList<Person>{} << false << QStringList{} << QStringLiteral("Scan faces");
        QTest::newRow("one unnamed") << QList<Person>{person(1)} << false
                                     << QStringList{QStringLiteral("sort"), QStringLiteral("select")} << QStringLiteral("Rescan");
        // Against the row above, only the name differs, and it alone brings in the autoName
        // button. The look-alike merge is still absent because there is just one person.
        QTest::newRow("one named") << QList<Person>{person(1, QStringLiteral("Eva"))} << false
                                   << QStringList{QStringLiteral("sort"), QStringLiteral("autoName"), QStringLiteral("select")}
                                   << QStringLiteral("Rescan");
        QTest::newRow("two, one named") << two << false
                                        << QStringList{QStringLiteral("sort"), QStringLiteral("autoName"),
                                                       QStringLiteral("mergeLookAlikes"), QStringLiteral("select")}
                                        << QStringLiteral("Rescan");
        // Selecting swaps autoName, mergeLookAlikes and select for samePerson, delete and done,
        // while the sort picker and the scan button stay.
        QTest::newRow("two, selecting") << two << true
                                        << QStringList{QStringLiteral("sort"), QStringLiteral("samePerson"),
                                                       QStringLiteral("delete"), QStringLiteral("done")}
                                        << QStringLiteral("Rescan");
    }
    void header()
    {
        QFETCH(QList<Person>, persons);
        QFETCH(bool, selecting);
        QFETCH(QStringList, shown);
        QFETCH(QString, scan);
        Screen s(persons);
        if (selecting)
            s.view->selectButton()->click();
        const QList<QPair<QString, QWidget *>> parts{{QStringLiteral("sort"), s.view->sortPicker()},
                                                     {QStringLiteral("autoName"), s.view->autoNameButton()},
                                                     {QStringLiteral("mergeLookAlikes"), s.view->mergeLookAlikesButton()},
                                                     {QStringLiteral("select"), s.view->selectButton()},
                                                     {QStringLiteral("samePerson"), s.view->samePersonButton()},
                                                     {QStringLiteral("delete"), s.view->deleteButton()},
                                                     {QStringLiteral("done"), s.view->doneButton()}};
        QStringList visible;
        for (const auto &[name, widget] : parts) {
            // isVisible() is true only if the parents are shown too, which is why the Screen shows
            // the view before anything is checked.
            if (widget->isVisible())
                visible.append(name);
        }
        QCOMPARE(visible, shown);
        QCOMPARE(s.view->scanButton()->text(), scan);
        // The count label goes away with the last person. Otherwise it counts named and unnamed
        // persons together, so two persons with one name between them give 2.
        QCOMPARE(s.view->countLabel()->isVisible(), !persons.isEmpty());
        if (!persons.isEmpty())
            QCOMPARE(s.view->countLabel()->text(), QStringLiteral("·  %1 people & pets").arg(persons.size()));
        QCOMPARE(s.view->currentContent(), persons.isEmpty() ? s.view->emptyState() : static_cast<QWidget *>(s.view->grid()));
    }

    void selectionMode()
    {
        // Taps are made with persons that carry little more than an id, and selected() is a set of
        // ids: the id alone decides who is picked. Traced through the test, the set goes from {}
        // to {2}, {1, 2} and back to {2}.
        Screen s({person(1, QStringLiteral("Eva"), 2), person(2, {}, 10), person(3, {}, 1)});
        s.view->tapFace(person(2));
        QCOMPARE(s.opened.size(), 1); // outside selection mode a click opens
        s.view->selectButton()->click();
        QVERIFY(!s.view->samePersonButton()->isEnabled());
        QVERIFY(!s.view->deleteButton()->isEnabled());
        QCOMPARE(s.view->deleteButton()->text(), QStringLiteral("Delete 0"));
        s.view->tapFace(person(2));
        // Merging needs at least two picked persons while deleting needs one, so after the first
        // tap only the delete button is enabled.
        QVERIFY(!s.view->samePersonButton()->isEnabled());
        QVERIFY(s.view->deleteButton()->isEnabled());
        QCOMPARE(s.view->deleteButton()->text(), QStringLiteral("Delete 1"));
        s.view->tapFace(person(1));
        QVERIFY(s.view->samePersonButton()->isEnabled());
        s.view->tapFace(person(1)); // a second click takes it out again
        QCOMPARE(s.view->selected(), (QSet<qint64>{2}));
        QCOMPARE(s.opened.size(), 1); // and nothing opened in selection mode
        // Done has to clear the picked ids as well as end the mode, otherwise the next round of
        // selecting would start with old picks.
        s.view->doneButton()->click();
        QVERIFY(!s.view->selecting());
        QVERIFY(s.view->selected().isEmpty());
    }

    void mergeTargetName_data()
    {
        QTest::addColumn<QList<Person>>("persons");
        QTest::addColumn<QSet<qint64>>("selected");
        QTest::addColumn<QString>("target");
        QTest::addColumn<qint64>("targetID");
        // A name beats size: Eva is the target with 2 photos against 10 for the unnamed person.
        QTest::newRow("the named one") << QList<Person>{person(1, {}, 10), person(2, QStringLiteral("Eva"), 2)}
                                       << QSet<qint64>{1, 2} << QStringLiteral("Eva") << qint64(2);
        // Without any name the larger group wins, 6 photos against 4, and the kind "pet" shows in
        // the text used for it.
        QTest::newRow("the larger of two unnamed pets")
            << QList<Person>{person(1, {}, 4, QStringLiteral("pet")), person(2, {}, 6, QStringLiteral("pet"))} << QSet<qint64>{1, 2}
            << QStringLiteral("Unnamed pet") << qint64(2);
        // If none of the selected ids is in the list there is no target. The name falls back to a
        // general wording, and the missing person is compared as id 0.
        QTest::newRow("none listed") << QList<Person>{person(1)} << QSet<qint64>{7, 8} << QStringLiteral("one person") << qint64(0);
    }
    void mergeTargetName()
    {
        QFETCH(QList<Person>, persons);
        QFETCH(QSet<qint64>, selected);
        QFETCH(QString, target);
        QFETCH(qint64, targetID);
        QCOMPARE(FacesView::mergeTargetName(persons, selected), target);
        // The name and the person come from two separate functions, so both are checked on the
        // same input. The dialog would otherwise be able to announce one target while the merge
        // uses another.
        QCOMPARE(FacesView::mergeTarget(persons, selected).value_or(Person{}).id, targetID);
    }

    void mergeConfirmation()
    {
        Screen s({person(1, {}, 10), person(2, QStringLiteral("Eva"), 2)});
        s.view->selectButton()->click();
        s.view->tapFace(person(1));
        s.view->tapFace(person(2));
        s.view->samePersonButton()->click();
        // The box can be fetched straight after the click, so opening it must not block: a box run
        // with exec() would keep click() from returning.
        QMessageBox *box = s.view->mergeConfirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Merge 2 faces into one person?"));
        QCOMPARE(box->informativeText(), QStringLiteral("These become one person. They keep the name of the named one (or "
                                                        "the largest group); you can rename after."));
        QCOMPARE(box->buttons().size(), 2);
        QCOMPARE(withRole(box, QMessageBox::AcceptRole)->text(), QStringLiteral("Merge into Eva"));
        QCOMPARE(withRole(box, QMessageBox::RejectRole)->text(), QStringLiteral("Cancel"));
        withRole(box, QMessageBox::AcceptRole)->click();
        // The end of selection mode is the signal to wait for; by then the merge request has to be
        // on record.
        QTRY_VERIFY_WITH_TIMEOUT(!s.view->selecting(), testing::hangGuardMs);
        // The target's id is in the path and the absorbed person's id in the body. Person 2 is the
        // target because it has a name, though person 1 has more photos and was tapped first.
        QVERIFY(s.rig.sent().contains(QStringLiteral(R"(POST api/persons/2/merge {"from":1})")));
    }

    void deleteConfirmation()
    {
        Screen s({person(1, {}, 10), person(2, QStringLiteral("Eva"), 2)});
        s.view->selectButton()->click();
        s.view->tapFace(person(1));
        s.view->deleteButton()->click();
        QMessageBox *box = s.view->deleteConfirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Delete 1 selected?"));
        QCOMPARE(box->informativeText(),
                 QStringLiteral("Removes these people and their faces from the catalog. Your original photos are not touched."));
        QCOMPARE(box->buttons().size(), 2);
        QCOMPARE(withRole(box, QMessageBox::DestructiveRole)->text(), QStringLiteral("Delete 1"));
        QCOMPARE(withRole(box, QMessageBox::RejectRole)->text(), QStringLiteral("Cancel"));
        withRole(box, QMessageBox::RejectRole)->click(); // Cancel only closes
        // Waits until the box is gone, so that the later call to deleteConfirmation() finds the
        // second box and not the cancelled one.
        QTRY_VERIFY_WITH_TIMEOUT(!s.view->deleteConfirmation(), testing::hangGuardMs);
        QVERIFY(s.view->selecting());
        // Nobody is tapped again before this click. The request for person 1 at the end therefore
        // also shows that Cancel kept the selection.
        s.view->deleteButton()->click();
        withRole(s.view->deleteConfirmation(), QMessageBox::DestructiveRole)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!s.view->selecting(), testing::hangGuardMs);
        QVERIFY(s.rig.sent().contains(QStringLiteral("DELETE api/persons/1")));
    }

    void returnThenFocusLossRenamesOnce()
    {
        Screen s({person(1, QStringLiteral("Eva"), 2), person(2, {}, 3)});
        // A second window that can take the focus. QLineEdit reports the end of editing both on
        // Return and on losing focus, so one rename can reach the commit twice.
        QLineEdit elsewhere;
        elsewhere.show();
        s.view->activateWindow();
        s.view->startRename(person(2));
        QLineEdit *editor = s.editor();
        QVERIFY(editor);
        QCOMPARE(editor->placeholderText(), QStringLiteral("Name"));
        QCOMPARE(editor->width(), 104);
        editor->setText(QStringLiteral("Ada"));
        QTest::keyClick(editor, Qt::Key_Return);
        elsewhere.setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(s.renames(), 1, testing::hangGuardMs);
        // The check above passes as soon as the count is 1. Only after waiting for the traffic to
        // settle can the second comparison rule out a late duplicate.
        s.rig.fake.waitForQuiet();
        QCOMPARE(s.renames(), 1);
        QVERIFY(!s.view->editing());
    }

    void clicksOnTheGrid()
    {
        Screen s({person(1, QStringLiteral("Eva"), 2), person(2, {}, 3)});
        PeopleGridView *grid = s.view->grid();
        // Row 0 is Eva: she is named and so comes before person 2, who has more photos. The
        // rectangle is in viewport coordinates, which is why the clicks below go to the viewport
        // and not to the grid.
        const QRect cell = grid->visualRect(s.view->gridModel()->index(0));
        // A double click on the name opens the editor with the name.
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, PeopleGridDelegate::nameRect(cell).center());
        QTRY_VERIFY_WITH_TIMEOUT(s.editor(), testing::hangGuardMs);
        QCOMPARE(s.editor()->text(), QStringLiteral("Eva"));
        QCOMPARE(s.view->editing().value_or(0), qint64(1));
        // A double click also contains a single press and release, and those must not open the
        // person when they land on the name.
        QVERIFY(s.opened.isEmpty());
        // A click on the face opens the person.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, PeopleGridDelegate::faceRect(cell).center());
        QCOMPARE(s.opened.size(), 1);
        QCOMPARE(s.opened.first().id, qint64(1));
        // In selection mode the same click picks it, and a double click on the name does nothing.
        s.view->selectButton()->click();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, PeopleGridDelegate::faceRect(cell).center());
        QCOMPARE(s.view->selected(), (QSet<qint64>{1}));
        // The editor stays shut here because a click in selection mode means picking. The count of
        // opened persons remains 1, from the click made before the mode began.
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, PeopleGridDelegate::nameRect(cell).center());
        QVERIFY(!s.view->editing());
        QCOMPARE(s.opened.size(), 1);
    }

    // Entering selection mode drops the edit and does not commit it, although closing the editor
    // also takes its focus away. The typed "Other" must not reach the engine.
    void selectClosesTheEditorUnsent()
    {
        Screen s({person(1, QStringLiteral("Eva"), 2), person(2, {}, 3)});
        s.view->startRename(person(1));
        QVERIFY(s.editor());
        s.editor()->setText(QStringLiteral("Other"));
        s.view->selectButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!s.editor(), testing::hangGuardMs);
        // The editor is already gone here, but a request set off by closing it could still be on
        // its way; the wait gives it time to be counted.
        s.rig.fake.waitForQuiet();
        QCOMPARE(s.renames(), 0);
        QVERIFY(!s.view->editing());
    }

    void commitRename_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("sent");
        // Blanks around the name don't count as a change: "  Eva\t" trims to the current "Eva", so
        // nothing is sent.
        QTest::newRow("same name with blanks") << QStringLiteral("Eva") << QStringLiteral("  Eva\t") << QStringList{};
        QTest::newRow("trailing blank sent as typed")
            << QStringLiteral("Eva") << QStringLiteral("Ada ") << QStringList{QStringLiteral(R"(PUT api/persons/1 {"name":"Ada"})")};
        // An empty name is a real change if there was one before, and it is sent as an empty
        // string. In the row below there was no name to clear, so no request goes out.
        QTest::newRow("cleared name unnames")
            << QStringLiteral("Eva") << QString() << QStringList{QStringLiteral(R"(PUT api/persons/1 {"name":""})")};
        QTest::newRow("cleared unnamed sends nothing") << QString() << QString() << QStringList{};
    }
    void commitRename()
    {
        QFETCH(QString, current);
        QFETCH(QString, typed);
        QFETCH(QStringList, sent);
        Screen s({person(1, current, 2)});
        // Drops the requests recorded while the screen loaded, so that what is counted below comes
        // from the rename.
        s.rig.fake.clearRequests();
        s.view->startRename(person(1, current, 2));
        s.view->commitRename(1, typed);
        s.view->commitRename(1, typed); // a second commit of the same editor does nothing
        // For rows that expect no request this passes at once, since 0 equals 0. The quiet time
        // after it is what shows that none follows.
        QTRY_COMPARE_WITH_TIMEOUT(s.renames(), int(sent.size()), testing::hangGuardMs);
        s.rig.fake.waitForQuiet(150); // and nothing more goes out
        QStringList puts;
        for (const QString &line : s.rig.sent()) {
            // Other requests may go out around a rename, so only the PUT lines are compared with
            // the table.
            if (line.startsWith(QLatin1String("PUT")))
                puts.append(line);
        }
        // The store trims before sending; what matters is that one request, or none, went out.
        QCOMPARE(puts, sent);
    }

    void countLine_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("one") << qint64(1) << QStringLiteral("human") << QStringLiteral("1 photo");
        // Only exactly 1 takes the singular, so zero reads "0 photos". The kind is added for pets
        // and left out for humans.
        QTest::newRow("none") << qint64(0) << QStringLiteral("human") << QStringLiteral("0 photos");
        QTest::newRow("twelve") << qint64(12) << QStringLiteral("human") << QStringLiteral("12 photos");
        QTest::newRow("a pet") << qint64(1) << QStringLiteral("pet") << QStringLiteral("1 photo · pet");
    }
    void countLine()
    {
        QFETCH(qint64, count);
        QFETCH(QString, kind);
        QFETCH(QString, line);
        QCOMPARE(PeopleGridModel::countLine(person(1, {}, count, kind)), line);
    }

    // An empty jobKind means the scan runs on the device; otherwise an engine job of that kind is
    // set. A total of 0 stands for unknown and leaves the progress text empty. The done count
    // isn't in the table because the test always uses 3, hence "3 / 10" and "3 / 5".
    void scanningPanel_data()
    {
        QTest::addColumn<QString>("jobKind");
        QTest::addColumn<qint64>("jobTotal");
        QTest::addColumn<qint64>("deviceTotal");
        QTest::addColumn<bool>("engine");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("explanation");
        const QString byEngine = QStringLiteral("Recognizing and grouping faces with the engine's face-recognition model.");
        const QString onDevice = QStringLiteral("Detecting and grouping faces and pet faces with on-device detection.");
        QTest::newRow("engine job, total unknown") << QStringLiteral("faces") << qint64(0) << qint64(0) << true << QString() << byEngine;
        QTest::newRow("engine job") << QStringLiteral("faces") << qint64(10) << qint64(0) << true
                                    << QStringLiteral("Recognizing faces… 3 / 10") << byEngine;
        QTest::newRow("on device") << QString() << qint64(0) << qint64(5) << false << QStringLiteral("Detecting faces… 3 / 5")
                                   << onDevice;
        QTest::newRow("on device, total unknown") << QString() << qint64(0) << qint64(0) << false << QString() << onDevice;
    }
    void scanningPanel()
    {
        QFETCH(QString, jobKind);
        QFETCH(qint64, jobTotal);
        QFETCH(qint64, deviceTotal);
        QFETCH(bool, engine);
        QFETCH(QString, progress);
        QFETCH(QString, explanation);
        Screen s({person(1)});
        s.rig.store->setEngineFaceRecognition(engine);
        // The panel has two sources in the store, the active job and the on-device scan. Each row
        // sets just one of them, so either has to be enough to bring the panel up.
        if (!jobKind.isEmpty()) {
            Job job;
            job.id = 4;
            job.kind = jobKind;
            job.state = QStringLiteral("running");
            job.done = 3;
            job.total = jobTotal;
            s.rig.store->setActiveJob(job);
        } else {
            s.rig.store->setFaceScan(LibraryStore::FaceScanProgress{3, deviceTotal});
        }
        QCOMPARE(s.view->currentContent(), static_cast<QWidget *>(s.view->scanPanel()));
        QCOMPARE(s.view->scanPanel()->progressText(), progress);
        // A QProgressBar with a maximum of 0 shows a busy bar without a value. That has to go
        // together with the empty text: both or neither.
        QCOMPARE(s.view->scanPanel()->progressBar()->maximum() == 0, progress.isEmpty()); // indeterminate
        QCOMPARE(s.view->scanPanel()->explanation(), explanation);
        QVERIFY(!s.view->scanButton()->isEnabled());
        // Clearing both sources covers either kind of row. The grid has to be back without a wait,
        // so the screen must follow the store's changes directly.
        s.rig.store->setActiveJob(std::nullopt);
        s.rig.store->setFaceScan(std::nullopt);
        QCOMPARE(s.view->currentContent(), static_cast<QWidget *>(s.view->grid()));
    }

    void lookAlikeMessages_data()
    {
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("one") << FakeResponse::json(QJsonObject{{QStringLiteral("merged"), 1}})
                             << QStringLiteral("Merged 1 look-alike face group across the library.");
        QTest::newRow("two") << FakeResponse::json(QJsonObject{{QStringLiteral("merged"), 2}})
                             << QStringLiteral("Merged 2 look-alike face groups across the library.");
        QTest::newRow("none") << FakeResponse::json(QJsonObject{{QStringLiteral("merged"), 0}})
                              << QStringLiteral("No look-alike faces close enough to merge.");
        // A failed request ends in the same message as a merge count of 0; the engine's own error
        // text "busy" isn't shown.
        QTest::newRow("failed") << FakeResponse::error(QStringLiteral("busy"), 500)
                                << QStringLiteral("No look-alike faces close enough to merge.");
    }
    void lookAlikeMessages()
    {
        QFETCH(FakeResponse, reply);
        QFETCH(QString, message);
        Screen s({person(1), person(2)});
        // The delay keeps the request open long enough to look at the button while the merge is
        // running. With an instant reply the "Merging…" text could be gone before it is checked.
        s.rig.fake.on("POST", QStringLiteral("api/persons/consolidate"), reply.after(100ms));
        s.view->mergeLookAlikesButton()->click();
        QCOMPARE(s.view->mergeLookAlikesButton()->text(), QStringLiteral("Merging…"));
        QVERIFY(!s.view->mergeLookAlikesButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(s.rig.store->lastMessage().value_or(QString()), message, testing::hangGuardMs);
        // Checked right after the message appears, so the running state has to be reset no later
        // than the message is set.
        QVERIFY(!s.view->merging());
        QCOMPARE(s.view->mergeLookAlikesButton()->text(), QStringLiteral("Merge look-alikes"));
        // value(0) gives an empty request if none was recorded, so the comparison below fails in
        // an orderly way instead of reading past the list.
        const RecordedRequest sent = s.rig.fake.requestsTo("POST", QStringLiteral("api/persons/consolidate")).value(0);
        QCOMPARE(sent.rawQuery, QStringLiteral("max=0.4"));
    }

    void aFailedLoadEmptiesThePersons()
    {
        Screen s({person(1), person(2)});
        // Takes the place of the good reply scripted by the Screen. The two persons are already in
        // the store, so the list can only become empty through the failed load.
        s.rig.fake.on("GET", QStringLiteral("api/persons"), FakeResponse::garbage());
        s.view->loadPersons();
        QTRY_VERIFY_WITH_TIMEOUT(s.rig.store->persons().isEmpty(), testing::hangGuardMs);
        QCOMPARE(s.view->currentContent(), s.view->emptyState());
    }

    // As the test above shows, a failed load empties the list. Here the failure belongs to a load
    // that a newer one has replaced, and it arrives after the newer answer, so it has to be
    // ignored.
    void aSupersededLoadLeavesThePersonsAlone()
    {
        Screen s({person(1)});
        int answered = 0;
        s.rig.fake.on("GET", QStringLiteral("api/persons"), [&answered](const RecordedRequest &r) {
            ++answered;
            // The first load fails late, the second succeeds at once.
            if (r.rawQuery.isEmpty())
                return FakeResponse::error(QStringLiteral("slow"), 500).after(300ms);
            return people::personsReply({person(7, QStringLiteral("Newer"))});
        });
        s.view->loadPersons();
        s.rig.store->setSelectedCollectionID(3); // the screen loads again, for the collection
        QTRY_COMPARE_WITH_TIMEOUT(names(s.rig.store->persons()), QStringList{QStringLiteral("Newer")}, testing::hangGuardMs);
        // Longer than the 300 ms delay of the failing reply, so that reply has arrived before the
        // list is compared again. Without this wait the test would end too early to see any
        // damage.
        s.rig.fake.waitForQuiet(400);
        QCOMPARE(names(s.rig.store->persons()), QStringList{QStringLiteral("Newer")});
        // Two answers show that the older request really went out; had it been skipped, there
        // would have been no late failure to ignore.
        QCOMPARE(answered, 2);
    }

    void aLargeGridAsksOnlyForTheFacesItShows()
    {
        Screen s(manyPersons());
        QTRY_VERIFY_WITH_TIMEOUT(s.rig.previewRequests() > 0, testing::hangGuardMs);
        s.rig.fake.waitForQuiet();
        const auto [first, last] = s.view->grid()->visibleRows();
        // One preview for each visible row at most: if rows 0 to 23 were visible, 24 requests
        // would be allowed, out of 5000 persons.
        QVERIFY(s.rig.previewRequests() <= last - first + 1);
        // Scrolled far down, the faces left behind are let go.
        s.view->grid()->verticalScrollBar()->setValue(s.view->grid()->verticalScrollBar()->maximum());
        // Person 1 has the most photos and so sits in the first row, as far as possible from the
        // end of the list.
        QTRY_VERIFY_WITH_TIMEOUT(!s.view->faceLoader()->holds(1), testing::hangGuardMs);
        QVERIFY(s.view->faceLoader()->keptCount() < 200);
    }

    void aLongScrollHoldsOnlyAFewScreenfulsOfFaces()
    {
        Screen s(manyPersons());
        QTRY_VERIFY_WITH_TIMEOUT(s.rig.previewRequests() > 0, testing::hangGuardMs);
        // Step after step with no pause between them: the faces scrolled past go all the same.
        PeopleGridView *grid = s.view->grid();
        QScrollBar *bar = grid->verticalScrollBar();
        // Half a viewport per step, so that neighbouring positions overlap as in a real scroll.
        // The lower bound of 1 keeps the bar moving even if the viewport has almost no height.
        const int step = std::max(1, grid->viewport()->height() / 2);
        qsizetype most = 0;
        for (int i = 0; i < 80 && bar->value() < bar->maximum(); ++i) {
            bar->setValue(bar->value() + step);
            // repaint() paints at once, without going back to the event loop. Every step therefore
            // really asks for its faces, and the loader has to let old ones go without waiting for
            // an idle moment.
            grid->viewport()->repaint();
            // The peak is kept, not the final count, since a pile-up in the middle of the scroll
            // could be gone again by the end.
            most = std::max(most, s.view->faceLoader()->keptCount());
        }
        const auto [first, last] = grid->keptRows();
        QVERIFY(last > first);
        // The limit grows with the rows the grid wants to keep. If those were rows 100 to 159,
        // that is 60 rows, up to 180 faces would pass.
        QVERIFY2(most <= 3 * (last - first + 1), qPrintable(QStringLiteral("%1 faces held").arg(most)));
    }

    void theEmptyStateScans()
    {
        Screen s({});
        s.rig.fake.on("GET", QStringLiteral("api/faces/status"),
                      FakeResponse::json(QJsonObject{{QStringLiteral("engine_recognition"), true}}));
        s.view->emptyScanButton()->click();
        // Either request proves that the button started something: the screen may ask for the
        // engine's status first or go straight to the scan.
        QTRY_VERIFY_WITH_TIMEOUT(s.rig.fake.count("POST", QStringLiteral("api/faces/scan")) > 0
                    || s.rig.fake.count("GET", QStringLiteral("api/faces/status")) > 0, testing::hangGuardMs);
        // Having no message is fine, and so is one with other words. The first test also guards
        // the second, which would otherwise read an empty optional.
        QVERIFY(!s.rig.store->lastMessage() || !s.rig.store->lastMessage()->startsWith(QLatin1String("Scanning faces")));
    }
};

// The class with Q_OBJECT is defined in this .cpp and not in a header, so the moc output has to be
// included after it.
KORIMBEL_TEST_MAIN(FacesViewTest)
#include "tst_facesview.moc"
