/*
 * Carries signals out of the handler into ordinary code. The handler stores the sender in atomics
 * and writes one byte to a socket pair; a reader thread blocks on the other end and emits
 * signalReceived. This state is file-wide because a signal handler receives no object pointer, so
 * the code needs one watcher at a time. The destructor ends the reader with a zero byte before it
 * closes the pair.
 */
#include "UnixSignalWatcher.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QFile>
#include <atomic>
#include <cerrno>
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
// Zero until the first signal; nothing here sets it back, so each later one counts as late.
std::atomic<int> g_pending{0};
std::atomic<bool> g_immediate{false};
// The signals after the first, and the last of them.
std::atomic<int> g_late{0};
std::atomic<int> g_lastLate{0};
// The newest signal's sender.
std::atomic<int> g_senderPid{0};
std::atomic<bool> g_fromKernel{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler may touch only lock-free atomics");
} // namespace

UnixSignalWatcher::UnixSignalWatcher(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent), m_signalNumbers(signalNumbers)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        VEXO_THROW(QString("Failed to create the signal socket pair"));
    // The handler never waits; the reader does.
    ::fcntl(g_fds[0], F_SETFL, O_NONBLOCK);
    // The pair and the reader come before the handlers, so the first signal already finds an open
    // descriptor.
    m_reader = std::thread([this] { readSignals(); });

    for (int signalNumber : signalNumbers)
    {
        struct sigaction action = {};
        action.sa_sigaction = &UnixSignalWatcher::handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_SIGINFO;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    // Signals after this point take their default action.
    for (int signalNumber : m_signalNumbers)
        ::signal(signalNumber, SIG_DFL);
    // A zero byte ends the reader.
    const char end = 0;
    [[maybe_unused]] const auto written = ::write(g_fds[0], &end, 1);
    // The reader still emits the signals queued ahead of the zero byte, so the join also waits for
    // their direct receivers.
    if (m_reader.joinable())
        m_reader.join();
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

void UnixSignalWatcher::handler(int signalNumber, siginfo_t* info, void*)
{
    // Async-signal-safe only: an atomic, signal(), raise() and write().
    if (g_immediate.load())
    {
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
        // The raised signal is blocked while its own handler runs, so the default action strikes
        // once the handler has returned.
        return;
    }
    // With SIGHUP (1) and then SIGTERM (15), the first exchange returns 0 and the second 1, so
    // g_late becomes 1 and g_lastLate 15.
    if (g_pending.exchange(signalNumber) != 0)
    {
        g_late.fetch_add(1);
        g_lastLate.store(signalNumber);
    }
    // SI_USER, SI_QUEUE and SI_TKILL name the process that sent it; the
    // kernel's own (a hang-up of the terminal or of an orphaned process
    // group) says SI_KERNEL.
    const bool fromProcess = info && info->si_code <= 0 && info->si_code != SI_KERNEL;
    // Stored before the byte is written, so the reader finds a sender in place when it wakes.
    g_senderPid.store(fromProcess ? int(info->si_pid) : 0);
    g_fromKernel.store(!fromProcess);
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const auto written = ::write(g_fds[0], &byte, 1);
}

QString UnixSignalWatcher::signalName(int signalNumber)
{
    switch (signalNumber)
    {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return QString("signal %1").arg(signalNumber);
    }
}

int UnixSignalWatcher::lateSignals(int* lastSignalNumber)
{
    if (lastSignalNumber)
        *lastSignalNumber = g_lastLate.load();
    return g_late.load();
}

void UnixSignalWatcher::setImmediate(bool immediate)
{
    g_immediate.store(immediate);
}

void UnixSignalWatcher::readSignals()
{
    for (;;)
    {
        char byte = 0;
        const auto n = ::read(g_fds[1], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1 || byte == 0)
            return;
        try
        {
            emit signalReceived(static_cast<unsigned char>(byte), g_senderPid.load(), g_fromKernel.load());
        }
        // A throwing direct receiver must not end the reader: an exception leaving the thread
        // would terminate the process.
        VEXO_CATCH_ALL("main")
    }
}

QString UnixSignalWatcher::senderText(qint64 senderPid, bool fromKernel)
{
    if (fromKernel || senderPid <= 0)
        return "the kernel";
    QFile comm(QString("/proc/%1/comm").arg(senderPid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString("a process that has ended (%1)").arg(senderPid);
    // The kernel ends comm with a newline, which trimmed() removes.
    return QString("process %1 (%2)").arg(senderPid).arg(QString::fromUtf8(comm.readAll()).trimmed());
}
} // namespace Corvane
