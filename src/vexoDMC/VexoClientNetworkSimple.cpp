#include "vexoDMC/VexoClientNetworkSimple.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

namespace VexoDesktopMediaClient
{
VexoClientNetworkSimple::VexoClientNetworkSimple()
{
    setPingIntervalMs(20000);
    setPongTimeoutMs(18000);
}

VexoClientNetworkSimple::~VexoClientNetworkSimple()
{
    quitAndWait();
}

void VexoClientNetworkSimple::run()
{
    try
    {
        ClientNetworkSimple::run();
        emit initFinished();
        exec();
    }
    catch (const std::exception& e)
    {
        VexoCore::Log::exception(logName(), VEXO_LOCATION, e);
    }
    catch (...)
    {
        VexoCore::Log::undefinedException(VEXO_LOCATION);
    }
}

void VexoClientNetworkSimple::sendPing()
{
    if (paramsValue("use_ping").toBool())
        ClientNetworkSimple::sendPing();
}
} // namespace VexoDesktopMediaClient
