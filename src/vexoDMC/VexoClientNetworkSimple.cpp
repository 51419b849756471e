#include "vexoDMC/VexoClientNetworkSimple.h"

#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QMetaObject>

namespace VexoDesktopMediaClient
{
void VexoClientNetworkSimple::setRelayKeepAliveMs(int ms)
{
    QMetaObject::invokeMethod(
        this,
        [this, ms]
        {
            if (m_relayKeepAlive)
                m_relayKeepAlive->start(ms);
        },
        Qt::QueuedConnection);
}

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
        m_relayKeepAlive.reset(new QTimer());
        connect(m_relayKeepAlive.data(), &QTimer::timeout, this, &VexoClientNetworkSimple::keepRelayAlive);
        m_relayKeepAlive->start(RelayKeepAliveMs);
        emit initFinished();
        exec();
        m_relayKeepAlive.reset();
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

void VexoClientNetworkSimple::keepRelayAlive()
{
    // The media server ends a connection that stays silent for minutes
    // (direct) and a relayed client's live views when its sign falls silent.
    // Wrapped only while requests go through the relay: the media server
    // itself knows no relay controller.
    if (!isConnected())
        return;
    sendMessageSlot(VexoCore::DTO::makeShared(VexoCore::DTO{{"FN", "userSession_trPing"}}), false,
                    isWrapMessageForP2P());
}
} // namespace VexoDesktopMediaClient
