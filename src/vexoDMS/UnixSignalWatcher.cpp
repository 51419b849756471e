#include "UnixSignalWatcher.h"

#include "vexoCore/Location.h"

#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace Corvane
{
namespace
{
int g_fds[2] = {-1, -1};
std::atomic<int> g_pending{0};
std::atomic<bool> g_immediate{false};
} // namespace

UnixSignalWatcher::UnixSignalWatcher(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        VEXO_THROW(QString("Failed to create the signal socket pair"));
    ::fcntl(g_fds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_fds[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::onReadable);

    for (int signalNumber : signalNumbers)
    {
        struct sigaction action = {};
        action.sa_handler = &UnixSignalWatcher::handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    m_notifier->setEnabled(false);
    // Signals after this point take their default action.
    for (int signalNumber : {SIGTERM, SIGINT})
        ::signal(signalNumber, SIG_DFL);
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

void UnixSignalWatcher::handler(int signalNumber)
{
    // Async-signal-safe only: an atomic, signal(), raise() and write().
    if (g_pending.exchange(signalNumber) != 0 || g_immediate.load())
    {
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
        return;
    }
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const auto written = ::write(g_fds[0], &byte, 1);
}

void UnixSignalWatcher::setImmediate(bool immediate)
{
    g_immediate.store(immediate);
}

void UnixSignalWatcher::onReadable()
{
    char byte = 0;
    while (::read(g_fds[1], &byte, 1) == 1)
        emit signalReceived(static_cast<unsigned char>(byte));
}
} // namespace Corvane
