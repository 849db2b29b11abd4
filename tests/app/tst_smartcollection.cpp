// Saving the current view as a smart collection: the prompt, the body sent, and what a failure of
// either request leaves behind.

#include "ShellFixture.h"
#include "store/PhotoCatalog.h"
#include "support/Await.h"
#include "support/TestMain.h"

#include "app/ContentView.h"
#include "store/LibraryStore.h"
#include "views/common/TextPromptDialog.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>

using namespace testing;

namespace {

// Saves the view's filters and search text as a smart collection, through the prompt or directly,
// and checks the requests and the resulting list. Each test gets its own fake engine, whose
// answers are built by this helper and whose request log starts empty. A save is a POST followed,
// if it succeeds, by a GET that reloads the list. The shell must be open before the engine's port
// is stored, and the port is stored before the view is made.
QJsonObject smartJson(qint64 id, const QString &name)
{
    return QJsonObject{{"id", id}, {"name", name}, {"show", "all"}, {"min_ai", 0}, {"min_user", 0}, {"search", ""}};
}

} // namespace

class SmartCollectionTest : public QObject, private ShellFixture {
    Q_OBJECT
private:
    std::unique_ptr<FakeEngine> m_fake;
    std::unique_ptr<ContentView> m_view;

    void useFakeEngine()
    {
        m_fake = std::make_unique<FakeEngine>();
        m_fixture->defaults->setValue(QStringLiteral("enginePort"), m_fake->port());
    }

private slots:
    void init()
    {
        openShell();
        useFakeEngine();
        m_view = std::make_unique<ContentView>(m_store.get(), m_connection.make());
    }
    void cleanup()
    {
        // The view goes first: it holds a plain pointer to the store and may still talk to the
        // engine, so both have to outlive it.
        m_view.reset();
        m_fake.reset();
        closeShell();
    }

    void thePromptOpensEmptyAndCancelSendsNothing()
    {
        // A leftover draft, to show that opening the prompt clears it: the field is found empty
        // further down.
        m_view->setSmartNameDraft(QStringLiteral("old"));
        m_view->beginSavingSmartCollection();
        QVERIFY(m_view->savingSmart());
        TextPromptDialog *prompt = m_view->smartCollectionPrompt();
        QVERIFY(prompt);
        QCOMPARE(prompt->windowTitle(), QStringLiteral("Save as Smart Collection"));
        QCOMPARE(prompt->message(),
                 QStringLiteral("Saves the current search and Show / AI / You filters as a named virtual collection."));
        QCOMPARE(prompt->field()->placeholderText(), QStringLiteral("Name"));
        QCOMPARE(prompt->confirmButton()->text(), QStringLiteral("Save"));
        QVERIFY(prompt->confirmButton()->isDefault());
        // The button text may carry an "&" that marks its keyboard shortcut, so it is removed
        // before comparing.
        QCOMPARE(prompt->cancelButton()->text().remove(u'&'), QStringLiteral("Cancel"));
        QVERIFY(prompt->text().isEmpty());
        QTest::keyClicks(prompt->field(), QStringLiteral("Keepers"));
        // The draft follows the field as it is typed, before anything is confirmed.
        QCOMPARE(m_view->smartNameDraft(), QStringLiteral("Keepers"));
        prompt->cancelButton()->click();
        QVERIFY(!m_view->savingSmart());
        // Lets a request that is already under way arrive first; a count of 0 taken straight after
        // the click would prove little.
        m_fake->waitForQuiet();
        QCOMPARE(m_fake->requests().size(), 0);
    }

    void theBodyCarriesTheViewsSettings_data()
    {
        QTest::addColumn<bool>("searching");
        QTest::addColumn<QString>("search");
        QTest::newRow("searching: the field's current text") << true << "red car";
        QTest::newRow("not searching: no search text") << false << "";
    }
    void theBodyCarriesTheViewsSettings()
    {
        QFETCH(bool, searching);
        QFETCH(QString, search);
        m_fake->on("POST", QStringLiteral("api/smart-collections"), FakeResponse::json(smartJson(5, "Keepers")));
        // The reload after the save returns the same collection, id 5, and the list must end with
        // one entry, not one from each answer.
        m_fake->on("GET", QStringLiteral("api/smart-collections"),
                   FakeResponse::json(QJsonObject{{"smart_collections", QJsonArray{smartJson(5, "Keepers")}}}));
        m_view->setFilter(ContentView::Filter::aiRejects);
        m_view->setMinAIRating(4);
        m_view->setMatchMode(ContentView::FilterMatch::any); // not saved
        m_view->setSearchText(QStringLiteral("red car"));
        // The field holds "red car" in both rows; only this flag decides whether the body carries
        // it or an empty string.
        m_view->setSearching(searching);
        m_view->beginSavingSmartCollection();
        QTest::keyClicks(m_view->smartCollectionPrompt()->field(), QStringLiteral(" Keepers "));
        m_view->smartCollectionPrompt()->confirmButton()->click();
        QVERIFY(!m_view->savingSmart());
        QVERIFY(eventually([&] { return m_store->smartCollections().size() == 1; }));
        const QList<RecordedRequest> posts = m_fake->requestsTo("POST", QStringLiteral("api/smart-collections"));
        QCOMPARE(posts.size(), 1);
        // The whole object is compared, so an extra key such as the match mode would fail. The
        // name keeps its blanks, and the user minimum that was not set is sent as 0.
        QCOMPARE(posts.first().json(), (QJsonObject{{"name", " Keepers "}, {"show", "aiRejects"}, {"min_ai", 4},
                                                    {"min_user", 0}, {"search", search}}));
        QCOMPARE(posts.first().header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!m_store->activeSmartCollectionID()); // listed, not applied
    }

    void aRefusedSaveIsReported()
    {
        m_fake->on("POST", QStringLiteral("api/smart-collections"), FakeResponse::error(QStringLiteral("boom"), 500));
        m_store->setSmartCollections({});
        m_view->beginSavingSmartCollection();
        // Confirmed with the name left empty: the request is still sent, and the refusal comes
        // from the engine's answer.
        m_view->smartCollectionPrompt()->confirmButton()->click();
        QVERIFY(eventually([&] { return m_store->lastMessage().has_value(); }));
        // The message gives the HTTP status and not the answer's own text, "boom".
        QCOMPARE(*m_store->lastMessage(), QStringLiteral("Couldn't save smart collection: Engine returned HTTP 500"));
        m_fake->waitForQuiet();
        // A refused save must not go on to the reload.
        QCOMPARE(m_fake->count("GET", QStringLiteral("api/smart-collections")), 0);
    }

    void aFailedReloadKeepsTheListAndAddsTheNewOne()
    {
        m_fake->on("POST", QStringLiteral("api/smart-collections"), FakeResponse::json(smartJson(9, "New")));
        // Only the reload fails here; the save before it has already succeeded and returned id 9.
        m_fake->on("GET", QStringLiteral("api/smart-collections"), FakeResponse::error(QStringLiteral("busy"), 503));
        SmartCollection old;
        old.id = 1;
        old.name = QStringLiteral("Old");
        old.show = QStringLiteral("all");
        m_store->setSmartCollections({old});
        m_view->setSmartNameDraft(QStringLiteral("New"));
        await(m_view->saveSmartCollection());
        // With no fresh list to show, the saved collection is added after the old one, giving ids
        // 1 and 9. The failed reload is not reported, since the save itself worked.
        QCOMPARE(m_store->smartCollections().size(), 2);
        QCOMPARE(m_store->smartCollections().at(0).id, 1);
        QCOMPARE(m_store->smartCollections().at(1).id, 9);
        QVERIFY(!m_store->lastMessage());
    }
};

KORIMBEL_TEST_MAIN(SmartCollectionTest)
#include "tst_smartcollection.moc"
