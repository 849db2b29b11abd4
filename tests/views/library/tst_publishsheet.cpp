// The publish sheet: the subdomain rule, when Publish is enabled, what the sheet hands the store,
// its three views, Copy link, Open in Browser and its keys.

#include "store/JobQueueScript.h"
#include "store/LibraryLists.h"

#include "core/Defaults.h"
#include "views/library/PublishSheet.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using testing::eventually;

namespace {

// Drives a real PublishSheet against a store on a fake engine and checks both what the user sees
// and what is posted. Each test builds a PublishRig, works the sheet through child widgets found
// by object name, and reads back the page, the close counter, the recorded POST or the opened
// URLs. Publishing is asynchronous: the sheet fetches its file IDs, posts, and the job then runs
// to its end. A test that expects a result therefore scripts the engine with engineRuns() first
// and waits with eventually().
const QString publishRoute = QStringLiteral("api/web-publish");

// Deliberately not in ascending order: the body must carry [3, 1], so a sort anywhere on the way
// would show.
QCoro::Task<QList<qint64>> someIDs()
{
    co_return QList<qint64>{3, 1};
}

QCoro::Task<QList<qint64>> noIDs()
{
    co_return QList<qint64>{};
}

// The close callback only counts and the URL opener only records, so the sheet outlives its own
// closing and no browser is started.
struct PublishRig : testing::QueueFixture {
    int closed = 0;
    std::unique_ptr<PublishSheet> sheet;
    QList<QUrl> opened;

    explicit PublishRig(PublishSheet::FileIDSource ids = someIDs, bool service = true)
    {
        // An address inherited from the shell that runs the tests must not decide the outcome; the
        // setting below should.
        qunsetenv("KORIMBEL_PUBLISH_URL");
        fake.on("GET", QStringLiteral("api/collections"), FakeResponse::json(testing::collectionsReply({})));
        // Set before the sheet is made, so that its first state already reflects whether there is
        // a service.
        fixture.defaults->setValue(QStringLiteral("publishServerURL"),
                                   service ? QStringLiteral("https://publish.example.test/") : QString());
        sheet = std::make_unique<PublishSheet>(store.get(), QStringLiteral("Summer Trip"), std::move(ids),
                                               [this] { ++closed; });
        sheet->setURLOpener([this](const QUrl &url) { opened.append(url); });
        sheet->show();
    }
    // Members die in reverse order, which would take `opened` before the sheet whose opener
    // appends to it. Resetting the sheet here ends it while everything it refers to still exists.
    ~PublishRig() { sheet.reset(); }

    // The name must match an object name given by the sheet, and T its class. findChild() answers
    // nullptr otherwise, and the callers use the result unchecked.
    template <class T = QWidget>
    T *child(const char *name) const
    {
        return sheet->findChild<T *>(QString::fromLatin1(name));
    }
    QPushButton *publishButton() const { return child<QPushButton>("publish"); }
    // setText() emits textChanged but not textEdited, so the sheet has to listen to the former for
    // typing here to have an effect.
    void type(const char *field, const QString &text) const { child<QLineEdit>(field)->setText(text); }

    // The engine queues job 7 and ends it with `result`.
    void engineRuns(std::optional<QString> result, std::chrono::milliseconds delay = {})
    {
        Job ended = testing::job(7, QStringLiteral("done"), QStringLiteral("publish"));
        ended.result = std::move(result);
        // A delay holds back only this first answer, which keeps the sheet on its working page for
        // that long.
        fake.on("POST", publishRoute,
                FakeResponse::json(wire::encodeObject(testing::job(7, QStringLiteral("queued")))).after(delay));
        // The ended job is scripted for the queue and, below, for the single job, so the end is
        // seen whichever of the two is read.
        queue.replies = {testing::queueReply({ended})};
        fake.on("GET", QStringLiteral("api/jobs/7"), FakeResponse::json(wire::encodeObject(ended)));
    }
    // value(0) gives a default request when nothing was posted, so a missing POST fails the
    // comparisons instead of asserting.
    QJsonObject sent() const { return fake.requestsTo("POST", publishRoute).value(0).json(); }
};

QString repeated(const QString &piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

class PublishSheetTest : public QObject {
    Q_OBJECT
private slots:
    void subdomainRule_data()
    {
        QTest::addColumn<QString>("subdomain");
        QTest::addColumn<bool>("valid");
        QTest::newRow("capitals and a hyphen") << u"My-Gallery"_qs << true;
        // Hyphens are restricted only at the two ends; inside they may follow each other.
        QTest::newRow("hyphens in a row") << u"a--b"_qs << true;
        QTest::newRow("leading hyphen") << u"-abc"_qs << false;
        QTest::newRow("trailing hyphen") << u"abc-"_qs << false;
        QTest::newRow("lone hyphen") << u"-"_qs << false;
        QTest::newRow("underscore") << u"a_b"_qs << false;
        QTest::newRow("blank") << u"a b"_qs << false;
        QTest::newRow("full stop") << u"a.b"_qs << false;
        QTest::newRow("empty") << QString() << false;
        // The limit is inclusive: 32 passes and 33 does not.
        QTest::newRow("32 characters") << repeated(u"a"_qs, 32) << true;
        QTest::newRow("33 characters") << repeated(u"a"_qs, 33) << false;
        QTest::newRow("accented letter") << u"caf\u00e9"_qs << true;
        // Each piece is an e plus a combining accent, so this text has 64 UTF-16 units but 32
        // visible characters. It must pass, which means QString::size() is not the length to
        // check.
        QTest::newRow("32 decomposed accented letters") << repeated(u"e\u0301"_qs, 32) << true;
        QTest::newRow("33 decomposed accented letters") << repeated(u"e\u0301"_qs, 33) << false;
        QTest::newRow("arabic-indic digits") << u"album-\u0661\u0662\u0663"_qs << true;
        // Unicode counts an ideograph as a letter, so the rule is narrower than QChar::isLetter().
        QTest::newRow("cjk ideograph") << u"photo\u5199"_qs << false;
        QTest::newRow("emoji") << u"a\U0001F600"_qs << false;
    }
    void subdomainRule()
    {
        QFETCH(QString, subdomain);
        QFETCH(bool, valid);
        QCOMPARE(PublishSheet::isValidSubdomain(subdomain), valid);
    }

    void formDefaults()
    {
        PublishRig rig;
        QCOMPARE(rig.sheet->page(), PublishSheet::Page::form);
        QCOMPARE(rig.child<QLineEdit>("title")->text(), u"Summer Trip"_qs);
        QCOMPARE(rig.child<QLabel>("heading")->text(), u"Publish \u201CSummer Trip\u201D to the web"_qs);
        // isVisibleTo() asks whether the widget would show with the sheet, so the answer does not
        // depend on the window system having exposed it.
        QVERIFY(!rig.child<QWidget>("serviceWarning")->isVisibleTo(rig.sheet.get()));
        QVERIFY(!rig.child<QWidget>("password")->isVisibleTo(rig.sheet.get()));
        QVERIFY(!rig.child<QWidget>("watermarkText")->isVisibleTo(rig.sheet.get()));
        QCOMPARE(rig.child<QLineEdit>("password")->echoMode(), QLineEdit::Password);
        // The title is filled in from the start but the subdomain is empty, and that alone keeps
        // Publish off.
        QVERIFY(!rig.publishButton()->isEnabled());
    }

    void publishEnabling()
    {
        PublishRig rig;
        rig.type("subdomain", u"my-gallery"_qs);
        QVERIFY(rig.publishButton()->isEnabled());
        rig.child<QCheckBox>("usePassword")->setChecked(true);
        QVERIFY(rig.child<QWidget>("password")->isVisibleTo(rig.sheet.get()));
        // A ticked password box with an empty password blocks publishing; one character is enough
        // to lift that. The bad subdomain at the end shows that both conditions have to hold
        // together.
        QVERIFY(!rig.publishButton()->isEnabled());
        rig.type("password", u"x"_qs);
        QVERIFY(rig.publishButton()->isEnabled());
        rig.type("subdomain", u"my_gallery"_qs);
        QVERIFY(!rig.publishButton()->isEnabled());
    }

    void noServiceWarnsAndKeepsPublishOff()
    {
        PublishRig rig(someIDs, false);
        // A valid subdomain leaves the missing service as the only reason for Publish to be off.
        rig.type("subdomain", u"my-gallery"_qs);
        QVERIFY(rig.child<QWidget>("serviceWarning")->isVisibleTo(rig.sheet.get()));
        QVERIFY(!rig.publishButton()->isEnabled());
        // Setting a service in the settings enables it at once.
        rig.fixture.defaults->setValue(QStringLiteral("publishServerURL"), u"https://publish.example.test/"_qs);
        // There is no wait after the change, so the sheet must react to the setting synchronously.
        QVERIFY(!rig.child<QWidget>("serviceWarning")->isVisibleTo(rig.sheet.get()));
        QVERIFY(rig.publishButton()->isEnabled());
    }

    void publishSendsWhatTheFormHolds()
    {
        PublishRig rig;
        rig.engineRuns(u"http://127.0.0.1:1/galleries/my-gallery/"_qs);
        rig.type("subdomain", u"My-Gallery"_qs);
        // An emptied title is sent empty; the suggested name does not come back.
        rig.type("title", QString());
        rig.child<QCheckBox>("usePassword")->setChecked(true);
        rig.type("password", u"secret"_qs);
        rig.child<QCheckBox>("usePassword")->setChecked(false); // typed, then switched off
        rig.type("watermarkText", u"proof"_qs);                 // kept though the switch is off
        rig.publishButton()->click();
        QVERIFY(eventually([&] { return rig.sheet->page() == PublishSheet::Page::published; }));
        const QJsonObject body = rig.sent();
        // Typed as My-Gallery: capitals are valid input but are sent in lower case.
        QCOMPARE(body.value(u"subdomain").toString(), u"my-gallery"_qs);
        QCOMPARE(body.value(u"title").toString(), QString());
        QCOMPARE(body.value(u"password").toString(), QString());
        QCOMPARE(body.value(u"watermark"), QJsonValue(false));
        QCOMPARE(body.value(u"watermark_text").toString(), u"proof"_qs);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(body.value(u"file_ids").toArray(), (QJsonArray{3, 1}));
        QCOMPARE(rig.child<QLabel>("address")->toolTip(), u"http://127.0.0.1:1/galleries/my-gallery/"_qs);
        // Success leaves the sheet open so that the address can be used; Done closes it.
        QCOMPARE(rig.closed, 0);
        rig.child<QPushButton>("done")->click();
        QCOMPARE(rig.closed, 1);
    }

    void workingViewWhilePublishing()
    {
        PublishRig rig;
        rig.engineRuns(u"https://x.example.test/"_qs, std::chrono::milliseconds(400));
        rig.type("subdomain", u"trip"_qs);
        QTest::keyClick(rig.child<QLineEdit>("subdomain"), Qt::Key_Return);
        // The page changes within the key press itself, while the engine still holds its answer
        // back for 400 ms.
        QCOMPARE(rig.sheet->page(), PublishSheet::Page::working);
        QVERIFY(rig.child<QWidget>("working")->isVisible());
        rig.sheet->reject(); // Escape does not close the working view
        QCOMPARE(rig.closed, 0);
        QVERIFY(eventually([&] { return rig.sheet->page() == PublishSheet::Page::published; }));
        QCOMPARE(rig.fake.count("POST", publishRoute), 1);
    }

    void returnWhileDisabledDoesNothing()
    {
        PublishRig rig;
        rig.type("subdomain", u"-bad"_qs);
        QTest::keyClick(rig.child<QLineEdit>("subdomain"), Qt::Key_Return);
        // A started publish would show the working page at once, so no wait is needed to see that
        // Return was ignored.
        QCOMPARE(rig.sheet->page(), PublishSheet::Page::form);
        QCOMPARE(rig.closed, 0);
    }

    void nothingCameBackCloses()
    {
        PublishRig rig(noIDs);
        rig.type("subdomain", u"trip"_qs);
        rig.publishButton()->click();
        QVERIFY(eventually([&] { return rig.closed == 1; }));
        // An empty ID list ends the publish before anything is posted: the sheet closes and the
        // reason is left as the store's message.
        QCOMPARE(rig.store->lastMessage(), std::optional(u"Nothing to publish."_qs));
        QCOMPARE(rig.fake.count("POST", publishRoute), 0);
    }

    void cancelCloses()
    {
        PublishRig rig;
        rig.child<QPushButton>("cancel")->click();
        QCOMPARE(rig.closed, 1);
        rig.sheet->reject();
        QCOMPARE(rig.closed, 2);
    }

    void copyAndOpen_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("web page") << u"https://trip.example.test/"_qs << true;
        QTest::newRow("local gallery") << u"http://127.0.0.1:8765/galleries/trip/"_qs << true;
        // Rows that do not open still reach the published page and can be copied. The file address
        // below parses as a URL, so it is turned down for its scheme.
        QTest::newRow("not an address") << u"not a valid url ::"_qs << false;
        QTest::newRow("another scheme") << u"file:///etc/passwd"_qs << false;
    }
    void copyAndOpen()
    {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        PublishRig rig;
        rig.engineRuns(address);
        rig.type("subdomain", u"trip"_qs);
        rig.publishButton()->click();
        QVERIFY(eventually([&] { return rig.sheet->page() == PublishSheet::Page::published; }));
        // A known text first, so that the comparison cannot pass on what an earlier row left in
        // the clipboard.
        QGuiApplication::clipboard()->setText(u"before"_qs);
        rig.child<QToolButton>("copyLink")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), address);
        rig.child<QPushButton>("openInBrowser")->click();
        QCOMPARE(rig.opened, opens ? QList<QUrl>{QUrl(address)} : QList<QUrl>{});
    }
};

KORIMBEL_TEST_MAIN(PublishSheetTest)
#include "tst_publishsheet.moc"
