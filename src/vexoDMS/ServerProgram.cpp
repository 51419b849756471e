#include "vexoDMS/ServerProgram.h"

#include "vexoDMS/Bootstrap.h"
#include "vexoDMS/ServerStop.h"
#include "vexoDMS/UnixSignalWatcher.h"

#include <QApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spdlog/spdlog.h>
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
} // namespace

int ServerProgram::run(int argc, char* argv[])
{
    chooseOffscreenWithoutDisplay();
    int exitCode = 0;
    bool allStopped = true;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);

        UnixSignalWatcher signalWatcher({SIGTERM, SIGINT});
        QObject::connect(&signalWatcher, &UnixSignalWatcher::signalReceived,
                         [](int signalNumber)
                         { ServerStop::request(signalNumber == SIGTERM ? "SIGTERM" : "SIGINT"); });

        QTimer::singleShot(0, [] { Bootstrap::init(); });
        exitCode = app.exec();
        allStopped = ServerStop::runSteps();
    }
    spdlog::shutdown();
    if (!allStopped)
    {
        // A service that did not stop in time would block the destructors
        // of the remaining statics: end without them.
        std::fflush(nullptr);
        ::_exit(exitCode);
    }
    return exitCode;
}
} // namespace Corvane
