// Entry of the media server: the application object, start-up from inside
// the event loop, and the orderly stop once the loop has ended.
#include "Bootstrap.h"
#include "ServerStop.h"
#include "UnixSignalWatcher.h"

#include <QApplication>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <spdlog/spdlog.h>
#include <unistd.h>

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

int main(int argc, char* argv[])
{
    chooseOffscreenWithoutDisplay();
    int exitCode = 0;
    bool allStopped = true;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);

        Corvane::UnixSignalWatcher signalWatcher({SIGTERM, SIGINT});
        QObject::connect(&signalWatcher, &Corvane::UnixSignalWatcher::signalReceived,
                         [](int signalNumber)
                         { Corvane::ServerStop::request(signalNumber == SIGTERM ? "SIGTERM" : "SIGINT"); });

        QTimer::singleShot(0, [] { Corvane::Bootstrap::init(); });
        exitCode = app.exec();
        allStopped = Corvane::ServerStop::runSteps();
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
