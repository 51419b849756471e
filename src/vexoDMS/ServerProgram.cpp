#include "vexoDMS/ServerProgram.h"

#include "vexoCore/HeapTuning.h"
#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/db/SqliteTuning.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoDMS/Bootstrap.h"
#include "vexoDMS/RowWriteJournal.h"
#include "vexoDMS/ServerStop.h"
#include "vexoDMS/UnixSignalWatcher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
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

// Ends the process once the stop steps are over, or the stop has overrun its
// bound: the steps have stopped every service, so the destructors of the
// statics and of the application object would only wait for what did not
// end (a connection's or a pipeline's thread) and are left out. Before, the
// settings file and the row journal are made final (a save under way is
// finished, none begins after), within ServerStop::endWait() together: a
// disk that does not answer holds the end no longer (the settings' write
// goes on alone past it); then the logs and standard streams are written
// out.
[[noreturn]] void endWithoutStatics(int exitCode)
{
    try
    {
        QElapsedTimer spent;
        spent.start();
        const auto wait = ServerStop::endWait();
        const auto settings = SpSingleton<VexoCore::SettingsSimple>::handle();
        if (!settings.isNull())
            ServerStop::runWithin("The settings file's write", wait, [settings] { settings->sync(); });
        const auto left =
            std::max(std::chrono::milliseconds(0), wait - std::chrono::milliseconds(spent.elapsed()));
        if (!RowWriteJournal::closeForExit(left))
            VexoCore::Log::error("main", QString("A save of the row journal did not end within %1 ms: the "
                                                 "next start settles what it left")
                                             .arg(left.count()));
        int last = 0;
        if (const int late = UnixSignalWatcher::lateSignals(&last))
            VexoCore::Log::info("main", QString("%1 more stop signals came while the server stopped (the "
                                                "last: %2); the stop went on")
                                            .arg(late)
                                            .arg(UnixSignalWatcher::signalName(last)));
        VexoCore::Log::info("main", QString("The process ends with exit code %1").arg(exitCode));
    }
    catch (...)
    {
    }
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
    ServerStop::endProcess(1);
    endWithoutStatics(1);
}
} // namespace

int ServerProgram::run(int argc, char* argv[])
{
    VexoCore::HeapTuning::apply();
    VexoCore::SqliteTuning::apply();
    chooseOffscreenWithoutDisplay();
    raiseOpenFileLimit();
    ServerStop::setProcessEnd([](int exitCode) { endWithoutStatics(exitCode); });
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);

        // A hang-up (the terminal closed, or the kernel's for a process
        // group left without its parent) stops the server in order too:
        // its recordings end and are written, and the log says who sent it.
        UnixSignalWatcher signalWatcher({SIGTERM, SIGINT, SIGHUP});
        // Runs on the watcher's own thread: the signal is logged, and the
        // stop and its watch begin, whatever the main thread waits for.
        QObject::connect(&signalWatcher, &UnixSignalWatcher::signalReceived,
                         [](int signalNumber, qint64 senderPid, bool fromKernel)
                         {
                             const QString name = UnixSignalWatcher::signalName(signalNumber);
                             VexoCore::Log::info("main", QString("%1 was sent by %2")
                                                             .arg(name, UnixSignalWatcher::senderText(
                                                                            senderPid, fromKernel)));
                             ServerStop::request(name);
                         });

        previousMessageHandler = qInstallMessageHandler(stopWhenTheDisplayIsLost);
        QTimer::singleShot(0, [] { Bootstrap::init(); });
        const int exitCode = app.exec();
        loopReturned = true;
        ServerStop::runSteps();
        ServerStop::endProcess(exitCode);
    }
    return 1; // endProcess does not return
}
} // namespace Corvane
