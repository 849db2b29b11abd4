#pragma once

// A duplicate review over a store of its own that talks to a fake engine, shown offscreen.

#include "store/DuplicateGroups.h"
#include "store/StoreFixture.h"

#include "platform/PhotoLibrary.h"
#include "support/FakeEngine.h"
#include "views/duplicates/DuplicateGroupCard.h"
#include "views/duplicates/DuplicateMemberTile.h"
#include "views/duplicates/DuplicateResultList.h"
#include "views/duplicates/DuplicateResultModel.h"
#include "views/duplicates/DuplicateReviewView.h"
#include "views/duplicates/DuplicateSummaryPanel.h"

#include <QtTest>

namespace testing {

// A copy with everything the card shows.
inline DupMember shownMember(qint64 fileID, const QString &path, qint64 size = 2000, qint64 width = 4000,
                             qint64 height = 3000, std::optional<qint64> captureAt = qint64(1700000000))
{
    DupMember m = dupMember(fileID, 1, QStringLiteral("keep"), path);
    m.size = size;
    m.width = width;
    m.height = height;
    m.captureAt = captureAt;
    m.reason = QStringLiteral("largest file");
    return m;
}

struct ReviewRig {
    FakeEngine engine;
    StoreFixture fixture{&engine};
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<DuplicateReviewView> view;

    // No scan has run: the engine has no report.
    ReviewRig()
    {
        store = fixture.makeStore();
        engine.setFallback(FakeResponse::json(QJsonObject{}));
        engine.on("GET", QStringLiteral("api/dedup/report"), FakeResponse::error(QStringLiteral("no report"), 404));
        engine.on("GET", QStringLiteral("api/dedup/groups"), FakeResponse::json(dupGroupsReply({})));
        show();
        engine.waitForQuiet();
    }
    // The engine serves these groups and a report that counts them; the review shows them.
    // With a Trasher and a photo library of the test's own when given.
    explicit ReviewRig(const QList<DupGroup> &groups, std::shared_ptr<const Trasher> trasher = nullptr,
                       std::shared_ptr<PhotoLibrary> library = nullptr)
    {
        LibraryStore::Services services = fixture.services();
        if (trasher)
            services.trasher = trasher;
        services.photoLibrary = library;
        store = std::make_unique<LibraryStore>(services);
        engine.setFallback(FakeResponse::json(QJsonObject{}));
        serveDuplicates(engine, groups, reportOf(groups));
        show();
        QVERIFY(eventually([&] { return store->dupReport() && store->dupGroups() == groups; }));
        engine.waitForQuiet();
    }
    ~ReviewRig()
    {
        view.reset();
        engine.waitForQuiet(200);
        QTest::qWait(100);
        engine.waitForQuiet(100);
    }

    void show()
    {
        view = std::make_unique<DuplicateReviewView>(store.get());
        view->resize(1100, 800);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    static DupReport reportOf(const QList<DupGroup> &groups)
    {
        DupReport report;
        for (const DupGroup &g : groups)
            (g.kind == u"exact" ? report.exactGroups : report.opticalGroups) += 1;
        return report;
    }
    // The store holds these groups and a report that counts them.
    void load(const QList<DupGroup> &groups)
    {
        store->setDupReport(reportOf(groups));
        store->setDupGroups(groups);
    }

    DuplicateResultList &list() const { return *view->resultList(); }
    DuplicateSummaryPanel &summary() const { return *view->summaryPanel(); }
};

} // namespace testing
