// The media server exactly as corvane runs it, with one more stop step, run
// last, that never returns (a service whose end waits for good) after it has
// changed a setting, which the process's end then writes: the hung-disks
// suite starts it in place of corvane to see the stop's watch end the
// process within its bound, also when the settings file's disk does not
// answer.
#include "vexoCore/SettingsSimple.h"
#include "vexoCore/singleton/SpSingleton.h"
#include "vexoDMS/ServerProgram.h"
#include "vexoDMS/ServerStop.h"

#include <QDateTime>
#include <future>

int main(int argc, char* argv[])
{
    // Registered before start-up registers its own: run after them.
    Corvane::ServerStop::addStep("a step that never returns",
                                 [](std::chrono::milliseconds)
                                 {
                                     SpSingleton<VexoCore::SettingsSimple>::instance()->setValue(
                                         "test/changedDuringTheStop", QDateTime::currentMSecsSinceEpoch());
                                     std::promise<void> never;
                                     never.get_future().wait();
                                     return true;
                                 });
    return Corvane::ServerProgram::run(argc, argv);
}
