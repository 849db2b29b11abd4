#pragma once

// A sidebar over a store of its own that talks to a fake engine, shown offscreen, with a
// spring-loading timer the test advances itself.

#include "SidebarLists.h"
#include "store/StoreFixture.h"

#include "support/FakeEngine.h"
#include "views/sidebar/FilePicker.h"
#include "views/sidebar/SidebarModel.h"
#include "views/sidebar/SidebarTreeView.h"
#include "views/sidebar/SidebarView.h"
#include "views/sidebar/SpringLoadTimer.h"

#include <QtTest>

namespace testing {

// Runs on a clock of the test's own: advance() moves it on and fires once the delay is reached.
class SteppedSpringTimer : public SpringLoadTimer {
public:
    using SpringLoadTimer::SpringLoadTimer;
    void start() override
    {
        m_pending = true;
        m_elapsed = std::chrono::milliseconds(0);
        ++starts;
    }
    void cancel() override { m_pending = false; }
    bool isPending() const override { return m_pending; }
    void advance(std::chrono::milliseconds step)
    {
        if (!m_pending)
            return;
        m_elapsed += step;
        if (m_elapsed >= delay) {
            m_pending = false;
            emit fired();
        }
    }
    int starts = 0;

private:
    bool m_pending = false;
    std::chrono::milliseconds m_elapsed{0};
};

// Answers the folder panel as the test says and remembers what it was asked.
class ScriptedFilePicker : public FilePicker {
public:
    std::optional<QString> answer;
    QString prompt;
    QString message;
    QString directory;
    bool canCreateFolders = false;
    int asked = 0;
    std::optional<QString> chooseFolder(QWidget *, const QString &p, const QString &m, const QString &d = {},
                                        bool create = false) override
    {
        ++asked;
        prompt = p;
        message = m;
        directory = d;
        canCreateFolders = create;
        return answer;
    }
};

struct SidebarRig {
    FakeEngine engine;
    StoreFixture fixture{&engine};
    std::unique_ptr<LibraryStore> store = fixture.makeStore();
    QList<SmartCollection> applied;
    int saves = 0;
    std::unique_ptr<SidebarView> view;
    SteppedSpringTimer *spring = nullptr;
    std::shared_ptr<ScriptedFilePicker> picker = std::make_shared<ScriptedFilePicker>();

    SidebarRig()
    {
        // Scope changes reload photos; an empty library answers them.
        engine.setFallback(FakeResponse::json(QJsonObject{}));
        view = std::make_unique<SidebarView>(
            store.get(), [this](const SmartCollection &s) { applied.append(s); }, [this] { ++saves; });
        spring = new SteppedSpringTimer(view->list());
        view->list()->setSpringLoadTimer(spring);
        view->list()->setAnimated(false); // an opening row's animation would swallow the next click
        view->setFilePicker(picker);
        view->resize(300, 700);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    ~SidebarRig()
    {
        view.reset();
        // The store calls a drop or a menu started (a move, then a reload) end before the store
        // goes: their last reply may still be on its way when the engine falls quiet.
        engine.waitForQuiet(200);
        QTest::qWait(300);
        engine.waitForQuiet(100);
    }

    SidebarModel &model() const { return *view->model(); }
    SidebarTreeView &list() const { return *view->list(); }
    QPoint centre(const QModelIndex &index) const { return list().visualRect(index).center(); }
    void click(const QModelIndex &index) const
    {
        list().scrollTo(index);
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, centre(index));
    }
};

} // namespace testing
