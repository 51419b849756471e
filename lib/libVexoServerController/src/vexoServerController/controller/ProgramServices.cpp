/*
 * Holds the one process-wide services pointer behind a mutex; reading hands out a copy made under
 * the lock, so a caller goes on using its object while another thread replaces the pointer.
 */
#include "vexoServerController/controller/ProgramServices.h"

#include <mutex>

namespace ServerController
{
namespace
{
std::mutex servicesMutex;

VexoCore::SharedPointerEx<ProgramServices>& current()
{
    // Touched only with servicesMutex held.
    static VexoCore::SharedPointerEx<ProgramServices> services;
    return services;
}
} // namespace

VexoCore::SharedPointerEx<ProgramServices> ProgramServices::installed()
{
    const std::lock_guard<std::mutex> lock(servicesMutex);
    return current();
}

void ProgramServices::install(VexoCore::SharedPointerEx<ProgramServices> services)
{
    const std::lock_guard<std::mutex> lock(servicesMutex);
    current() = std::move(services);
}
} // namespace ServerController
