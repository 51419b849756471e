// The media server exactly as corvane runs it, but running the old-file
// clean-up every given number of milliseconds instead of every 30 minutes,
// and believing a step of the system clock forward after the given hold
// instead of an hour: the clean-up suite starts it in place of corvane.
//   corvaneWithCleanupEvery --cleanup-ms <ms> [--clock-hold-ms <ms>] [corvane's own arguments]
#include "vexoDMS/ArchiveCleanup.h"
#include "vexoDMS/ServerProgram.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char* argv[])
{
    std::vector<char*> serverArguments{argv[0]};
    int intervalMs = 0;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--cleanup-ms") == 0 && i + 1 < argc)
            intervalMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--clock-hold-ms") == 0 && i + 1 < argc)
            Corvane::ArchiveCleanup::setClockHoldMs(std::atoll(argv[++i]));
        else
            serverArguments.push_back(argv[i]);
    }
    if (intervalMs <= 0)
    {
        std::fprintf(stderr, "usage: %s --cleanup-ms <ms> [--clock-hold-ms <ms>] [server arguments]\n",
                     argv[0]);
        return 2;
    }
    Corvane::ArchiveCleanup::setIntervalMs(intervalMs);
    int serverArgc = static_cast<int>(serverArguments.size());
    serverArguments.push_back(nullptr);
    return Corvane::ServerProgram::run(serverArgc, serverArguments.data());
}
