/*
 * Stops the manager's thread on destruction and forwards run to VexoThreadBase.
 */
#include "vexoRestreamer/ManagerBase.h"

namespace VexoStreamer
{
ManagerBase::ManagerBase() = default;

ManagerBase::~ManagerBase()
{
    quitAndWait();
}

void ManagerBase::run()
{
    VexoThreadBase::run();
}
} // namespace VexoStreamer
