#pragma once
// Thread base of the pipeline manager and the consumer manager: a thread of
// its own with the recursive mutex that guards the derived manager's map.
// Each manager is a process-wide singleton (SpSingleton) whose thread the
// media server starts at start-up.
#include "vexoCore/VexoThreadBase.h"

#include <mutex>

namespace VexoStreamer
{
class ManagerBase : public VexoCore::VexoThreadBase
{
    Q_OBJECT
public:
    ManagerBase();
    ~ManagerBase() override;

protected:
    // Emits initStarted; the derived body connects its handlers, emits
    // initFinished and runs the event loop.
    void run() override;

    mutable std::recursive_mutex m_mapMutex;
};
} // namespace VexoStreamer
