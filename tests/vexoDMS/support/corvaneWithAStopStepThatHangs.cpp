// The media server exactly as corvane runs it, with one more stop step, run
// last, that never returns (a service whose end waits for good) after it has
// changed a setting, which the process's end then writes: the hung-disks
// suite starts it in place of corvane to see the stop's watch end the
// process within its bound, also when the settings file's disk does not
// answer. With --main-thread-waits its main thread, once start-up has
// completed, waits for good (as on a disk that does not answer), after the
// log line "The main thread waits for good".
//   corvaneWithAStopStepThatHangs [--main-thread-waits] [corvane's own arguments]
#include "vexoCore/Log.h"
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoDMS/ServerProgram.h"
#include "vexoDMS/ServerStop.h"

#include <QCoreApplication>
#include <QDateTime>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace
{
[[noreturn]] void waitForGood()
{
    std::promise<void> never;
    never.get_future().wait();
    std::abort();
}

// Once start-up has completed (it writes the first-run flag last), a call
// that never returns is queued to the main thread.
void holdTheMainThreadOnceStarted()
{
    std::thread(
        []
        {
            for (;;)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                auto* app = QCoreApplication::instance();
                const auto settings = SpSingleton<VexoCore::SettingsSimple>::handle();
                if (!app || settings.isNull() || settings->value("server/isFirstRun").toBool())
                    continue;
                QMetaObject::invokeMethod(
                    app,
                    []
                    {
                        VexoCore::Log::info("main", "The main thread waits for good");
                        waitForGood();
                    },
                    Qt::QueuedConnection);
                return;
            }
        })
        .detach();
}
} // namespace

int main(int argc, char* argv[])
{
    std::vector<char*> serverArguments{argv[0]};
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--main-thread-waits") == 0)
            holdTheMainThreadOnceStarted();
        else
            serverArguments.push_back(argv[i]);
    }
    // Registered before start-up registers its own: run after them.
    Corvane::ServerStop::addStep("a step that never returns",
                                 [](std::chrono::milliseconds) -> bool
                                 {
                                     SpSingleton<VexoCore::SettingsSimple>::instance()->setValue(
                                         "test/changedDuringTheStop", QDateTime::currentMSecsSinceEpoch());
                                     waitForGood();
                                 });
    int serverArgc = static_cast<int>(serverArguments.size());
    serverArguments.push_back(nullptr);
    return Corvane::ServerProgram::run(serverArgc, serverArguments.data());
}
