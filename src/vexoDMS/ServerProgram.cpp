#include "vexoDMS/ServerProgram.h"

#include "vexoCore/HeapTuning.h"
#include "vexoCore/Log.h"
#include "vexoCore/db/SqliteTuning.h"
#include "vexoDMS/Bootstrap.h"
#include "vexoDMS/ServerStop.h"
#include "vexoDMS/UnixSignalWatcher.h"

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spdlog/spdlog.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Corvane
{
namespace
{
// The server has no window; without a display (a headless machine) it runs
// on Qt's off-screen platform, where it simply has no tray icon.
void chooseOffscreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Every client connection costs open files: the soft limit goes up to the
// hard one, and the bounds on connections keep a reserve of it for the
// database, the recordings and the logs.
void raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Ends the process without the destructors of the statics, the logs and
// standard streams written out first.
[[noreturn]] void endWithoutStatics(int exitCode)
{
    spdlog::shutdown();
    std::fflush(nullptr);
    ::_exit(exitCode);
}

// Set once the event loop has returned: the process then ends by the
// orderly path below.
std::atomic<bool> loopReturned{false};
QtMessageHandler previousMessageHandler = nullptr;

// Qt ends the process with exit(1) right after this warning when the display
// connection breaks (the desktop session's X server went away). The statics'
// destructors would then run beside the service threads, which still use
// some of them (a lazily made one is gone before an exit handler would run).
// The warning comes first: the services are stopped there, as after a stop
// request, and the process ends without those destructors.
void stopWhenTheDisplayIsLost(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (previousMessageHandler)
        previousMessageHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    static std::atomic<bool> entered{false};
    if (!text.startsWith(QLatin1String("The X11 connection broke")) || loopReturned || entered.exchange(true))
        return;
    try
    {
        VexoCore::Log::error("main", "The display connection broke: stopping the services");
    }
    catch (...)
    {
    }
    ServerStop::runSteps();
    endWithoutStatics(1);
}
} // namespace

int ServerProgram::run(int argc, char* argv[])
{
    VexoCore::HeapTuning::apply();
    VexoCore::SqliteTuning::apply();
    chooseOffscreenWithoutDisplay();
    raiseOpenFileLimit();
    int exitCode = 0;
    bool allStopped = true;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);

        // A hang-up (the terminal closed, or the kernel's for a process
        // group left without its parent) stops the server in order too:
        // its recordings end and are written, and the log says who sent it.
        UnixSignalWatcher signalWatcher({SIGTERM, SIGINT, SIGHUP});
        QObject::connect(&signalWatcher, &UnixSignalWatcher::signalReceived,
                         [](int signalNumber, qint64 senderPid, bool fromKernel)
                         {
                             const QString name = signalNumber == SIGTERM  ? "SIGTERM"
                                                  : signalNumber == SIGINT ? "SIGINT"
                                                                           : "SIGHUP";
                             VexoCore::Log::info("main", QString("%1 was sent by %2")
                                                             .arg(name, UnixSignalWatcher::senderText(
                                                                            senderPid, fromKernel)));
                             ServerStop::request(name);
                         });

        previousMessageHandler = qInstallMessageHandler(stopWhenTheDisplayIsLost);
        QTimer::singleShot(0, [] { Bootstrap::init(); });
        exitCode = app.exec();
        loopReturned = true;
        allStopped = ServerStop::runSteps();
    }
    // A service that did not stop in time would block the destructors of
    // the remaining statics: end without them.
    if (!allStopped)
        endWithoutStatics(exitCode);
    spdlog::shutdown();
    return exitCode;
}
} // namespace Corvane
