#pragma once

#include "engine/models/Job.h"

#include <QList>

#include <coroutine>
#include <memory>
#include <optional>

// The actions waiting on the store's one poll loop over the engine's queue, for one library.
// However many follow, each cycle reads the queue once; a read counts for the followers that had
// joined before it started. Followers are resumed from the event loop, never from inside the loop's
// own cycle, so a resumed action may start following again at once.
class JobFollowLoop {
public:
    // How a follower's wait ended: at an idle cycle (with its report to give), or because the
    // library was left or the store went (nothing to report).
    enum class Ending { idle, left };

    class Follower {
    public:
        const std::optional<qint64> &focus() const { return m_focus; }
        // The focus job as last seen in a read that counted for this follower.
        const std::optional<Job> &focusCopy() const { return m_focusCopy; }

    private:
        friend class JobFollowLoop;
        friend struct Ended;
        Follower(std::optional<qint64> focus, quint64 firstRead) : m_focus(focus), m_firstRead(firstRead) {}
        void end(Ending ending);

        std::optional<qint64> m_focus;
        quint64 m_firstRead;
        std::optional<Job> m_focusCopy;
        std::optional<Ending> m_ending;
        std::coroutine_handle<> m_waiting;
    };

    // Suspends the awaiting coroutine until the loop ends the follower. Awaiters may be copied:
    // they share the follower.
    struct Ended {
        std::shared_ptr<Follower> follower;
        bool await_ready() const noexcept { return follower->m_ending.has_value(); }
        void await_suspend(std::coroutine_handle<> waiting) const noexcept { follower->m_waiting = waiting; }
        Ending await_resume() const noexcept { return *follower->m_ending; }
    };
    static Ended ended(std::shared_ptr<Follower> follower) { return Ended{std::move(follower)}; }

    explicit JobFollowLoop(quint64 generation) : m_generation(generation) {}

    // The connect generation of the library this loop follows.
    quint64 generation() const { return m_generation; }
    // False once the loop has ended; a new follower then needs a new loop.
    bool isRunning() const { return m_running; }
    bool hasFollowers() const { return !m_followers.isEmpty(); }

    // A new follower; the next read that starts is its first.
    std::shared_ptr<Follower> join(std::optional<qint64> focus);
    // A queue read starts: it counts for every follower there now.
    void beginRead() { ++m_reads; }
    // Updates the focus copy of every follower the current read counts for.
    void see(const QList<Job> &jobs);
    // The queue was idle at the current read: its followers end with their reports.
    void finishCounted();
    // The library was left or the store went: every follower ends silently and the loop stops.
    void endSilently();
    void stop() { m_running = false; }

private:
    bool counts(const Follower &follower) const { return follower.m_firstRead <= m_reads; }

    quint64 m_generation;
    bool m_running = true;
    quint64 m_reads = 0;
    QList<std::shared_ptr<Follower>> m_followers;
};
