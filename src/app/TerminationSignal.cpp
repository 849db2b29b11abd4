/*
 * Carries SIGTERM out of the signal handler and into the event loop over a socket pair.
 * onTermination writes to m_sockets[0], the notifier watching m_sockets[1] calls readSignal, and
 * that emits received(). The constructor publishes the writing end before it installs the handler,
 * and the destructor restores the old handler before it withdraws and closes the sockets.
 */
#include "app/TerminationSignal.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The one socket the handler writes to: a handler can reach nothing else.
std::atomic<int> signalSocket{-1};

void onTermination(int)
{
    // write() may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const char byte = 1;
    const int socket = signalSocket.load();
    if (socket >= 0) {
        [[maybe_unused]] const auto written = ::write(socket, &byte, 1);
    }
    errno = saved;
}

} // namespace

TerminationSignal::TerminationSignal(QObject *parent) : QObject(parent)
{
    // Without a socket pair no handler is installed, so SIGTERM keeps its earlier effect.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_sockets) != 0)
        return;
    m_notifier = new QSocketNotifier(m_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignal::readSignal);
    signalSocket.store(m_sockets[0]);
    struct sigaction action{};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_installed = ::sigaction(SIGTERM, &action, &m_previous) == 0;
}

TerminationSignal::~TerminationSignal()
{
    if (m_installed)
        ::sigaction(SIGTERM, &m_previous, nullptr);
    int expected = m_sockets[0];
    // Clears the shared descriptor only while it is still this object's.
    signalSocket.compare_exchange_strong(expected, -1);
    delete m_notifier;
    for (const int socket : m_sockets) {
        if (socket >= 0)
            ::close(socket);
    }
}

void TerminationSignal::readSignal()
{
    char bytes[16];
    bool any = false;
    // Reads until the non-blocking socket is empty, so several signals waiting together give one
    // received().
    while (::read(m_sockets[1], bytes, sizeof bytes) > 0)
        any = true;
    if (any)
        emit received();
}

#include "moc_TerminationSignal.cpp"
