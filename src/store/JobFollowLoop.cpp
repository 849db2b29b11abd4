#include "store/JobFollowLoop.h"

#include <QCoreApplication>
#include <QMetaObject>

void JobFollowLoop::Follower::end(Ending ending)
{
    if (m_ending)
        return;
    m_ending = ending;
    if (!m_waiting)
        return; // not suspended yet: await_ready lets it through
    const std::coroutine_handle<> waiting = m_waiting;
    m_waiting = {};
    // From the event loop: the resumed action may follow again, which must not happen inside the
    // cycle that is ending it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
}

std::shared_ptr<JobFollowLoop::Follower> JobFollowLoop::join(std::optional<qint64> focus)
{
    std::shared_ptr<Follower> follower(new Follower(focus, m_reads + 1));
    m_followers.append(follower);
    return follower;
}

void JobFollowLoop::see(const QList<Job> &jobs)
{
    for (const std::shared_ptr<Follower> &follower : std::as_const(m_followers)) {
        if (!follower->m_focus || !counts(*follower))
            continue;
        for (const Job &job : jobs) {
            if (job.id == *follower->m_focus) {
                follower->m_focusCopy = job;
                break;
            }
        }
    }
}

void JobFollowLoop::finishCounted()
{
    const QList<std::shared_ptr<Follower>> followers = m_followers;
    m_followers.clear();
    for (const std::shared_ptr<Follower> &follower : followers) {
        if (counts(*follower))
            follower->end(Ending::idle);
        else
            m_followers.append(follower); // joined during this cycle: its own read is still to come
    }
}

void JobFollowLoop::endSilently()
{
    m_running = false;
    const QList<std::shared_ptr<Follower>> followers = m_followers;
    m_followers.clear();
    for (const std::shared_ptr<Follower> &follower : followers)
        follower->end(Ending::left);
}
